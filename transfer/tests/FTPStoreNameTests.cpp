// Names of stored files, unique names against real files, file replies and listing lines.
#include "FTPReceivedFiles.h"
#include "FTPStrUtils.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using S = CFTPStrUtils;

// One command line as it arrives, CR LF included, with the name SetStoreFileName must leave in
// FileName. A null pointer stands for a refusal, where the method must return false and leave
// FileName empty.
struct NameCase {
    std::string line;
    const wchar_t* stored; // nullptr: refused
};

TEST(FTPStoreName, LineGivesStoredNameOrRefusal)
{
    // 304 characters after the command word. The row with 201 characters tests the edge of the
    // limit, and this one tests a name far beyond it whose extension is otherwise ordinary.
    const std::string tooLong = "STOR " + std::string(300, 'a') + ".txt\r\n";
    // The first seven rows are accepted, the rest refused. Blanks around the name go while those
    // inside stay. Device names count by the part before the first dot, in either case and with
    // trailing blanks ignored, so com1.tar.gz and "Con .txt" fail but COM10.txt and console.log
    // pass. The superscript one in the COM row counts as a digit too. The NUL row passes its
    // length, 14, because the string would otherwise end at the NUL.
    const NameCase cases[] = {
        {"STOR photo.jpg\r\n", L"photo.jpg"},
        {"STOR   my holiday photo.jpg  \r\n", L"my holiday photo.jpg"},
        {"STOR .bashrc\r\n", L".bashrc"},
        {"STOR M\xc3\xbcnchen \xe6\x9d\xb1\xe4\xba\xac.jpg\r\n", L"M\u00fcnchen \u6771\u4eac.jpg"},
        {"STOR \xf0\x9f\x93\xb7.png\r\n", L"\U0001F4F7.png"},
        {"STOR COM10.txt\r\n", L"COM10.txt"},
        {"STOR console.log\r\n", L"console.log"},
        {"STOR " + std::string(201, 'b') + "\r\n", nullptr}, // one past the limit
        {"STOR ..\\x\r\n", nullptr},
        {"STOR ../x\r\n", nullptr},
        {"STOR C:x\r\n", nullptr},
        {"STOR a:b\r\n", nullptr},
        {"STOR C:\\Windows\\win.ini\r\n", nullptr},
        {"STOR \\\\host\\share\\x\r\n", nullptr},
        {"STOR .\r\n", nullptr},
        {"STOR ..\r\n", nullptr},
        {"STOR ...\r\n", nullptr},
        {std::string("STOR a\0b.jpg\r\n", 14), nullptr},
        {"STOR nul.jpg\r\n", nullptr},
        {"STOR NUL\r\n", nullptr},
        {"STOR COM1\r\n", nullptr},
        {"STOR com1.tar.gz\r\n", nullptr},
        {"STOR lpt9.doc\r\n", nullptr},
        {"STOR con.txt\r\n", nullptr},
        {"STOR Con .txt\r\n", nullptr},
        {"STOR aux\r\n", nullptr},
        {"STOR prn.doc\r\n", nullptr},
        {"STOR conin$\r\n", nullptr},
        {"STOR COM\xc2\xb9.txt\r\n", nullptr},
        {"STOR name.\r\n", nullptr},
        {"STOR name. \r\n", nullptr},
        {"STOR name .\r\n", nullptr},
        {tooLong, nullptr},
        {"STOR a<b.txt\r\n", nullptr},
        {"STOR a>b.txt\r\n", nullptr},
        {"STOR a\"b.txt\r\n", nullptr},
        {"STOR a|b.txt\r\n", nullptr},
        {"STOR a?b.txt\r\n", nullptr},
        {"STOR a*b.txt\r\n", nullptr},
        {"STOR a\tb.txt\r\n", nullptr},
        {"STOR a\x1b" "b.txt\r\n", nullptr},
        {"STOR \xc3(.jpg\r\n", nullptr}, // not UTF-8
        {"STOR\r\n", nullptr},
        {"STOR   \r\n", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh object per row, with an old name planted in FileName. A refusal that merely
        // returned false would leave "old" behind, and a later store could then write under the
        // name of an earlier file.
        S s;
        s.FileName = L"old";
        bool stored = s.SetStoreFileName(c.line);
        EXPECT_EQ(c.stored != nullptr, stored) << c.line.substr(0, 60);
        // A null expectation is turned into an empty string here, so the same check also proves
        // that a refusal clears the name.
        EXPECT_EQ(c.stored ? c.stored : L"", s.FileName) << c.line.substr(0, 60);
    }
}

// A receive folder of its own under the temp folder, removed afterwards.
class FTPFolder : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes that run side by side apart. Tests
    // within one process share the name, so each depends on TearDown having removed the folder,
    // because CreateDirectoryW fails when it already exists.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
        // The trailing backslash is part of the folder value: the helpers here append file names
        // to it directly.
        m_folder = std::wstring(temp) + L"ftptext-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
        s.Folder = m_folder;
        s.Received = &received;
        // The sender number ties stored files to one connection. Tests pass the same number to
        // received.Add to make a file count as this sender's own, or a new number to make it
        // someone else's.
        s.Sender = received.NewSender();
    }
    void TearDown() override
    {
        // Clears one level only, which is enough because the tests create nothing inside
        // subfolders. RemoveDirectoryW takes only empty folders, so the contents have to go before
        // the folder itself.
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((m_folder + L"*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::wstring path = m_folder + entry.cFileName;
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
                else DeleteFileW(path.c_str());
            } while (FindNextFileW(find, &entry));
            // The search handle keeps the folder open, so it must be closed before the folder can
            // disappear.
            FindClose(find);
        }
        RemoveDirectoryW(m_folder.c_str());
    }
    // CREATE_NEW makes a name that already exists a test failure instead of silently reusing the
    // file. The assertion leaves only this helper, not the calling test. With zero bytes the write
    // is skipped and an empty file remains.
    void Make(const std::wstring& name, size_t bytes = 3)
    {
        HANDLE h = CreateFileW((m_folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << "making " << std::string(name.begin(), name.end());
        std::string data(bytes, 'x');
        DWORD written = 0;
        if (bytes) WriteFile(h, data.data(), (DWORD)bytes, &written, nullptr);
        CloseHandle(h);
    }
    // Runs one line through parsing and reply building as a logged-in client, so that the login
    // gate does not hide the file replies under test.
    std::string Reply(const std::string& line)
    {
        std::string bytes;
        s.BuildGatedResponse(s.ParseCommand(line), line, true, bytes);
        return bytes;
    }

    std::wstring m_folder;
    // Declared before s, which holds a pointer to it: members are destroyed in reverse order, so
    // the list outlives its user.
    CFTPReceivedFiles received;
    S s;
};

// The counter goes before the last dot and rises until no entry has that name: photo.jpg and
// photo_1.jpg exist, so photo_2.jpg is the first free one. Nothing is added to the received list
// here, so the answers must come from the folder itself.
TEST_F(FTPFolder, UniqueNamesAgainstRealFiles)
{
    Make(L"photo.jpg");
    Make(L"photo_1.jpg");
    Make(L"README");
    Make(L".bashrc");
    Make(L"archive.tar.gz");
    ASSERT_TRUE(CreateDirectoryW((m_folder + L"folder").c_str(), nullptr));
    struct Case {
        const wchar_t* name;
        const wchar_t* unique;
    };
    const Case cases[] = {
        {L"photo.jpg", L"photo_2.jpg"},
        {L"PHOTO.JPG", L"PHOTO_2.JPG"},       // the file system ignores case
        {L"README", L"README_1"},
        {L".bashrc", L".bashrc_1"},           // a leading dot starts no extension
        {L"archive.tar.gz", L"archive.tar_1.gz"},
        {L"folder", L"folder_1"},             // a folder takes its name too
        {L"new.txt", L"new.txt"},
    };
    // Asking for a name does not take it: photo.jpg yields photo_2.jpg, and PHOTO.JPG in the next
    // row still gets number 2, not 3.
    for (const auto& c : cases) {
        s.FileName = c.name;
        EXPECT_TRUE(s.MakeUniqueFileName());
        EXPECT_EQ(c.unique, s.FileName);
    }
    // A free name that would grow past the length limit is no name at all.
    std::wstring longest(S::MaxStoreNameChars, L'z');
    // The name is exactly as long as allowed and already taken. Adding "_1" would make it two
    // characters too long, so the call must fail and clear FileName rather than shorten the name.
    Make(longest);
    s.FileName = longest;
    EXPECT_FALSE(s.MakeUniqueFileName());
    EXPECT_TRUE(s.FileName.empty());
}

// Whether STOR keeps a name depends on who stored the existing file, not just on whether it
// exists. Only a file recorded for the same sender may be overwritten, and other taken names get a
// counter.
TEST_F(FTPFolder, StorNeverReplacesAFileOfSomeoneElse)
{
    Make(L"report.pdf");  // the user's own file
    Make(L"sent.pdf");    // one that this sender stored
    received.Add(L"sent.pdf", s.Sender);
    Make(L"theirs.pdf");  // one that another sender of this receive process stored
    received.Add(L"theirs.pdf", received.NewSender());
    struct Case {
        std::string line;
        bool stored;
        const wchar_t* name;
    };
    // The rows share one object and one received list, so their order matters. Storing theirs.pdf
    // ends up as theirs_1.pdf and records that name for this sender, which is why the next row may
    // use theirs_1.pdf again without a further counter.
    const Case cases[] = {
        {"STOR report.pdf\r\n", true, L"report_1.pdf"},
        {"STOR sent.pdf\r\n", true, L"sent.pdf"},     // its own file it may replace
        {"STOU sent.pdf\r\n", true, L"sent_1.pdf"},   // STOU never replaces
        {"STOR other.pdf\r\n", true, L"other.pdf"},
        {"STOR theirs.pdf\r\n", true, L"theirs_1.pdf"},
        {"STOR theirs_1.pdf\r\n", true, L"theirs_1.pdf"}, // claimed by the store before
        {"STOR nul.pdf\r\n", false, L""},
    };
    for (const auto& c : cases) {
        std::wstring reply;
        // An accepted store leaves the reply text empty at this stage; only the refused device
        // name produces a 550 line.
        EXPECT_EQ(c.stored, s.BuildResponse(s.ParseCommand(c.line), c.line, reply)) << c.line;
        EXPECT_EQ(c.name, s.FileName) << c.line;
        EXPECT_EQ(c.stored ? L"" : L"550 Requested action aborted. Local error in processing\r\n", reply);
    }
    s.FileName = L"other.pdf";
    EXPECT_EQ(L"\\\\?\\" + m_folder + L"other.pdf", s.TargetPath());
}

// private.txt exists with 10 bytes but is not in the received list, so the reply must be the same
// as for a file that is not there. An empty received file is refused by SIZE as well. The blank in
// "got it.txt" shows that the argument is the rest of the line and not just its next token.
TEST_F(FTPFolder, FileRepliesSeeOnlyReceivedFiles)
{
    Make(L"private.txt", 10);
    Make(L"got it.txt", 12);
    Make(L"empty.txt", 0);
    received.Add(L"got it.txt", s.Sender);
    received.Add(L"empty.txt", s.Sender);
    const std::pair<std::string, std::string> cases[] = {
        {"SIZE got it.txt\r\n", "213 12\r\n"},
        {"STAT got it.txt\r\n", "211-Status for got it.txt\r\nRetrieved 12 bytes\r\n211 End of Status\r\n"},
        {"SIZE private.txt\r\n", "450 Cannot access file\r\n"},
        {"STAT private.txt\r\n", "450 Cannot access file\r\n"},
        {"MDTM private.txt\r\n", "550 Cannot access file\r\n"},
        {"SIZE empty.txt\r\n", "450 Cannot access file\r\n"},
        {"SIZE ..\\private.txt\r\n", "450 Cannot access file\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, Reply(c.first)) << c.first;
    // The time depends on when the test runs, so only the shape is checked: 4 characters of code
    // and blank, 4 of year, 5 times 3 for comma and two digits, and 2 for CR LF make 25. The first
    // comma therefore sits at index 8.
    std::string mdtm = Reply("MDTM got it.txt\r\n");
    ASSERT_EQ(25u, mdtm.size()) << mdtm;  // "213 YYYY,MM,DD,HH,MM,SS" CR LF
    EXPECT_EQ("213 ", mdtm.substr(0, 4));
    EXPECT_EQ(',', mdtm[8]);
}

TEST_F(FTPFolder, ListingShowsDotsAndReceivedFilesOnly)
{
    Make(L"private.txt");
    Make(L"got.txt", 5);
    received.Add(L"got.txt", s.Sender);
    std::wstring text;
    ASSERT_TRUE(s.BuildListing(text));
    // The blank before the name and the CR LF after it pin down the whole name, so a longer name
    // ending in got.txt would not match.
    EXPECT_NE(std::wstring::npos, text.find(L" got.txt\r\n"));
    EXPECT_EQ(std::wstring::npos, text.find(L"private"));
    EXPECT_NE(std::wstring::npos, text.find(L" .\r\n"));
    std::string bytes;
    EXPECT_TRUE(S::EncodeListing(text, bytes));
    // The text still holds the listing from above, so the failing call must also empty it.
    S none;
    EXPECT_FALSE(none.BuildListing(text));   // no folder
    EXPECT_TRUE(text.empty());
}

// Builds a directory entry without touching the disk. The size is split into two 32-bit halves as
// Windows delivers it: 4831838208 becomes high 1 and low 536870912. Only the creation time is
// filled in, so the listed date must come from there.
WIN32_FIND_DATAW Entry(const wchar_t* name, DWORD attributes, uint64_t size, WORD year, WORD month, WORD day)
{
    WIN32_FIND_DATAW entry = {};
    entry.dwFileAttributes = attributes;
    entry.nFileSizeHigh = (DWORD)(size >> 32);
    entry.nFileSizeLow = (DWORD)size;
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = 7;
    st.wMinute = 5;
    // The conversion applies no time zone. The expected 07:05 therefore holds on any machine only
    // while ListingLine does not shift to local time.
    SystemTimeToFileTime(&st, &entry.ftCreationTime);
    wcscpy_s(entry.cFileName, name);
    return entry;
}

TEST(FTPListingLine, AttributesSizeAndDate)
{
    struct Case {
        WIN32_FIND_DATAW entry;
        const wchar_t* line;
    };
    // A date in the current year shows the time, one from another year shows the year after two
    // blanks. Read-only removes the w from the last three rights, and hidden leaves only the w
    // there. The size is not padded to a column: the same run of blanks precedes 0 and 4831838208.
    const Case cases[] = {
        {Entry(L"a.txt", FILE_ATTRIBUTE_NORMAL, 1234, 2026, 3, 9),
         L"-r-xr-xrwx   1 owner group            1234 Mar 09 07:05 a.txt\r\n"},
        {Entry(L"old.txt", FILE_ATTRIBUTE_ARCHIVE, 0, 2019, 12, 31),
         L"-r-xr-xrwx   1 owner group            0 Dec 31  2019 old.txt\r\n"},
        {Entry(L".", FILE_ATTRIBUTE_DIRECTORY, 0, 2026, 1, 1),
         L"dr-xr-xrwx   1 owner group            0 Jan 01 07:05 .\r\n"},
        {Entry(L"ro.txt", FILE_ATTRIBUTE_READONLY, 1, 2026, 6, 15),
         L"-r-xr-xr-x   1 owner group            1 Jun 15 07:05 ro.txt\r\n"},
        {Entry(L"h.txt", FILE_ATTRIBUTE_HIDDEN, 1, 2026, 6, 15),
         L"-r-xr-x-w-   1 owner group            1 Jun 15 07:05 h.txt\r\n"},
        {Entry(L"big.iso", 0, 4831838208ull, 2026, 7, 1),     // 4.5 GiB: no 32-bit wrap
         L"-r-xr-xrwx   1 owner group            4831838208 Jul 01 07:05 big.iso\r\n"},
        {Entry(L"M\u00fcnchen.jpg", 0, 2, 2026, 2, 28),
         L"-r-xr-xrwx   1 owner group            2 Feb 28 07:05 M\u00fcnchen.jpg\r\n"},
    };
    // The current year is passed in as 2026, so the results do not change with the clock.
    for (const auto& c : cases) EXPECT_EQ(c.line, S::ListingLine(c.entry, 2026));
}

// The limit of 16383 counts encoded bytes, not characters: 8193 letters of two bytes each need
// 16386 and fail although they are far fewer than 16383. A failure also clears the bytes left from
// the success before it.
TEST(FTPListingLine, EncodedListingFitsOneBlock)
{
    std::string bytes;
    EXPECT_FALSE(S::EncodeListing(L"", bytes));
    EXPECT_TRUE(S::EncodeListing(std::wstring(16383, L'a'), bytes));
    EXPECT_FALSE(S::EncodeListing(std::wstring(16384, L'a'), bytes));
    EXPECT_FALSE(S::EncodeListing(std::wstring(8193, L'\u00e9'), bytes)); // 16386 bytes
    EXPECT_TRUE(bytes.empty());
}

// An empty Folder is filled with a path ending in a backslash, so that names can be appended. A
// folder that is already set stays as it is.
TEST(FTPDownloadsFolder, SetOnceAndNeverReplaced)
{
    S s;
    s.SetDownloadsFolder();
    ASSERT_FALSE(s.Folder.empty());
    EXPECT_EQ(L'\\', s.Folder.back());
    S t;
    t.Folder = L"D:\\in\\";
    t.SetDownloadsFolder();
    EXPECT_EQ(L"D:\\in\\", t.Folder);
}

} // namespace
