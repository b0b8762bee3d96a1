// The received-file records, the size texts and the move to the chosen folder, on real folders.
#include "FileItem.h"
#include "FileRecvList.h"
#include "ReceivedFileMove.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Tests the path of a received file from its record to the folder the user chose. The first tests
// check size texts, the name list and folder comparison without touching the disk. The fixture
// tests then write files into a private receive folder, call MoveReceivedFiles and compare the
// results with what is really on disk. Each fixture test starts from an emptied root folder, so
// none depends on files left by another.
struct SizeCase {
    uint64_t bytes;
    const wchar_t* text;
};

TEST(FileRecvListSize, TextIsKilobytesWithOneDecimal)
{
    // Sizes are divided by 1024 and rounded: 100 / 1024 is 0.098, shown as "0.1 KB". Zero gives no
    // text at all, and large sizes stay in KB.
    const SizeCase cases[] = {
        {0, L""}, {100, L"0.1 KB"}, {1024, L"1.0 KB"}, {1536, L"1.5 KB"}, {1048576, L"1024.0 KB"},
        {5ull * 1024 * 1024 * 1024, L"5242880.0 KB"}, // beyond 32 bits
    };
    for (auto& c : cases) EXPECT_EQ(CFileRecvList::SizeText(c.bytes), c.text) << c.bytes;
}

TEST(FileItemList, KeepsEachNameOnceInCompletionOrderAndSkipsEmptyFiles)
{
    CFileItemList list;
    EXPECT_TRUE(list.AddFileItem(L"b.txt", 10));
    EXPECT_TRUE(list.AddFileItem(L"a.txt", 20));
    EXPECT_FALSE(list.AddFileItem(L"b.txt", 30)); // same name again
    EXPECT_TRUE(list.AddFileItem(L"B.txt", 30));  // names compare exactly
    EXPECT_FALSE(list.AddFileItem(L"empty.txt", 0));
    EXPECT_FALSE(list.AddFileItem(L"", 5));
    // Six adds leave three names: the refused ones must neither appear nor disturb the order.
    EXPECT_EQ(list.CollectReceivedFiles(), (std::vector<std::wstring>{L"b.txt", L"a.txt", L"B.txt"}));
    list.FreeFileItems();
    EXPECT_TRUE(list.CollectReceivedFiles().empty());
}

struct FolderCase {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
};

TEST(ReceivedFileMoveFolders, SameFolderIgnoresCaseSlashAndBlanks)
{
    // Paths are compared after ".." is resolved, so "C:\a\..\b" equals "C:\b\". A subfolder is a
    // different folder.
    const FolderCase cases[] = {
        {L"C:\\Users\\x\\Downloads\\", L"C:\\Users\\x\\Downloads", true},
        {L"C:\\Users\\x\\Downloads\\", L"c:\\users\\X\\downloads\\", true},
        {L"C:\\Users\\x\\Downloads\\", L"  C:\\Users\\x\\Downloads  ", true},
        {L"C:\\Users\\x\\Downloads\\", L"C:\\Users\\x\\Downloads\\sub", false},
        {L"C:\\a\\..\\b", L"C:\\b\\", true},
    };
    for (auto& c : cases) EXPECT_EQ(SameFolder(c.a, c.b), c.same) << c.a << L" | " << c.b;
    EXPECT_EQ(FolderWithSlash(L" D:\\x "), L"D:\\x\\");
    EXPECT_EQ(FolderWithSlash(L"D:\\x\\"), L"D:\\x\\");
    // Blank input must stay empty: a lone "\" would mean the root of the current drive.
    EXPECT_EQ(FolderWithSlash(L"   "), L"");
}

// A receive folder with files in it and an empty place for destinations, under the prefix's temp.
class MoveFixture : public ::testing::Test {
protected:
    // The process id in the root's name keeps parallel runs apart, and the removal clears what an
    // earlier process with the same id left. Both folder members end in "\", because the tests
    // append file names to them directly.
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        m_root = std::wstring(temp) + L"recvmove" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        RemoveTree(m_root);
        ::CreateDirectoryW(m_root.c_str(), nullptr);
        m_receive = m_root + L"Downloads\\";
        ::CreateDirectoryW(m_receive.c_str(), nullptr);
    }
    void TearDown() override
    {
        RemoveTree(m_root);
        // These folders lie outside the root, so removing the root does not reach them.
        for (auto& extra : m_extra) RemoveTree(extra);
        ::CoUninitialize();
    }
    static void Write(const std::wstring& path, const std::string& content)
    {
        // The temporary stream closes at the end of the statement, so the file is complete and no
        // longer open when the move starts.
        std::ofstream(path.c_str(), std::ios::binary) << content;
    }
    static std::string Read(const std::wstring& path)
    {
        std::ifstream in(path.c_str(), std::ios::binary);
        // Differs from the contents the tests write, so a missing file fails a comparison instead
        // of passing as an empty one.
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    static void RemoveTree(const std::wstring& folder)
    {
        std::wstring from = folder;
        while (!from.empty() && from.back() == L'\\') from.pop_back();
        // The shell expects a list of names closed by an extra null. This adds one, and c_str
        // supplies the other.
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        // No prompt or error box may stop an unattended run; a folder that does not exist is
        // passed over silently.
        op.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&op);
    }
    // Content unique to a name, so a swapped or overwritten file shows.
    static std::string ContentOf(const std::wstring& name) { return "data of " + std::to_string(name.size()) + "/" + std::to_string(name[0]) + std::string(name.size() * 1000, 'x'); }
    void Receive(const std::vector<std::wstring>& names)
    {
        for (auto& n : names) Write(m_receive + n, ContentOf(n));
    }

    std::wstring m_root, m_receive;
    std::vector<std::wstring> m_extra;
};

TEST_F(MoveFixture, MovesEveryFileToANewFolderAndLeavesNoneBehind)
{
    std::vector<std::wstring> names{L"first.txt", L"holiday photo \u00e9t\u00e9 \u00fc.jpg", L"third"};
    Receive(names);
    // Two levels are absent, so the move has to create the parent as well.
    std::wstring dest = m_root + L"New Folder\\deeper"; // missing, and given without "\"
    auto results = MoveReceivedFiles(true, m_receive, dest, names);
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(results[i].moved) << names[i];
        EXPECT_EQ(results[i].listedPath, dest + L"\\" + names[i]);
        EXPECT_EQ(Read(dest + L"\\" + names[i]), ContentOf(names[i]));
        EXPECT_FALSE(Exists(m_receive + names[i]));
    }
}

struct ClashCase {
    const wchar_t* name;
    std::vector<const wchar_t*> taken; // already in the destination
    const wchar_t* movedAs;
};

TEST_F(MoveFixture, AClashIsRenamedAsACopyAndNothingIsReplaced)
{
    // The number goes before the last dot and counts up from 2 to the first free name. A leading
    // dot does not begin an extension, so ".profile" gets its number at the end.
    const ClashCase cases[] = {
        {L"report.pdf", {L"report.pdf"}, L"report (2).pdf"},
        {L"report.pdf", {L"report.pdf", L"report (2).pdf"}, L"report (3).pdf"},
        {L"archive.tar.gz", {L"archive.tar.gz"}, L"archive.tar (2).gz"},
        {L".profile", {L".profile"}, L".profile (2)"},
        {L"README", {L"README"}, L"README (2)"},
    };
    for (auto& c : cases) {
        // The case's index names its folder, dest0 to dest4, so one case's files cannot cause a
        // clash in another.
        std::wstring dest = m_root + L"dest" + std::to_wstring(&c - cases) + L"\\";
        ::CreateDirectoryW(dest.c_str(), nullptr);
        for (auto* t : c.taken) Write(dest + t, "user's own file");
        // Written anew for each case, since the case before moved its file away.
        Receive({c.name});
        auto results = MoveReceivedFiles(true, m_receive, dest, {c.name});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].moved) << c.name;
        EXPECT_EQ(results[0].listedPath, dest + c.movedAs);
        EXPECT_EQ(Read(dest + c.movedAs), ContentOf(c.name)) << c.name;
        for (auto* t : c.taken) EXPECT_EQ(Read(dest + t), "user's own file") << t;
    }
}

TEST_F(MoveFixture, AFileGoneFromDownloadsFailsAloneAndTheOthersStillMove)
{
    Receive({L"a.txt", L"c.txt"});
    std::wstring dest = m_root + L"dest\\";
    // Results keep the order of the names, one for each, even for a file that fails.
    auto results = MoveReceivedFiles(true, m_receive, dest, {L"a.txt", L"deleted.txt", L"c.txt"});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].moved);
    EXPECT_FALSE(results[1].moved);
    EXPECT_TRUE(results[2].moved);
    EXPECT_FALSE(Exists(dest + L"deleted.txt"));
    // Both names have five characters, so only the first letter's code, 97 or 99, tells their
    // contents apart.
    EXPECT_EQ(Read(dest + L"c.txt"), ContentOf(L"c.txt"));
}

TEST_F(MoveFixture, ADestinationThatCannotTakeFilesLeavesThemInDownloads)
{
    Receive({L"a.txt"});
    std::wstring blocker = m_root + L"not a folder";
    Write(blocker, "a file where the folder should be");
    // Two ways to fail: the destination is itself a file, or its parent is one and the folder
    // cannot be created. The second pass needs a.txt still in place after the first.
    for (const std::wstring& dest : {blocker, blocker + L"\\sub"}) {
        auto results = MoveReceivedFiles(true, m_receive, dest, {L"a.txt"});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].moved) << dest;
        EXPECT_EQ(Read(m_receive + L"a.txt"), ContentOf(L"a.txt"));
    }
    EXPECT_EQ(Read(blocker), "a file where the folder should be");
}

TEST_F(MoveFixture, MovesToAnotherDrive)
{
    // Wine's Z: is the Linux root, another volume than the prefix's C:.
    std::wstring dest = L"Z:\\tmp\\recvmove-other-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    if (!Exists(L"Z:\\tmp\\")) GTEST_SKIP() << "no second drive with a temp folder";
    // Registered before the move, so TearDown removes the folder even when an assertion ends the
    // test early.
    m_extra.push_back(dest);
    Receive({L"big.bin"});
    auto results = MoveReceivedFiles(true, m_receive, dest, {L"big.bin"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].moved);
    // A rename cannot cross volumes, so the data has to be copied and the source deleted; this
    // line and the next check both halves.
    EXPECT_EQ(Read(dest + L"big.bin"), ContentOf(L"big.bin"));
    EXPECT_FALSE(Exists(m_receive + L"big.bin"));
}

TEST_F(MoveFixture, WithoutMovingThePathsAreOnlyListedTheSameWithOrWithoutSlash)
{
    Receive({L"a.txt"});
    auto plain = MoveReceivedFiles(false, m_receive, m_root + L"dest", {L"a.txt"});
    auto slash = MoveReceivedFiles(false, m_receive, m_root + L"dest\\", {L"a.txt"});
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(slash.size(), 1u);
    EXPECT_EQ(plain[0].listedPath, slash[0].listedPath);
    // Without a move, false is the normal result and not a failure; listedPath is filled all the
    // same.
    EXPECT_FALSE(plain[0].moved);
    EXPECT_TRUE(Exists(m_receive + L"a.txt"));
}

} // namespace
