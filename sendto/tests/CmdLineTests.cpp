// Mistrel's argument grammar and its "@" list files, read from real files.
#include "SendToCmdLineInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::wstring>;

// A folder of its own under %TEMP%, with files written byte for byte.
class TempFolder {
public:
    // The process id keeps parallel test runs apart, and the serial keeps the folders of one run
    // apart, so a test can make a new TempFolder per case and reuse the same file name.
    // GetTempPathW returns a path that already ends in a backslash, which is why none is added.
    TempFolder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_path = std::wstring(temp) + L"sendcli-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++s_serial);
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    // RemoveDirectoryW removes a folder only when it is empty, so the files go first. A file put
    // there by other means than Write would keep the folder on disk.
    ~TempFolder()
    {
        for (const auto& f : m_files) DeleteFileW(f.c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    // Binary mode matters: text mode would turn each \n byte into \r\n and so corrupt both the
    // UTF-16 data and the lone line feeds that the tests rely on. The path is remembered for the
    // destructor.
    std::wstring Write(const std::wstring& name, const std::string& bytes)
    {
        std::wstring path = m_path + L"\\" + name;
        FILE* f = _wfopen(path.c_str(), L"wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        m_files.push_back(path);
        return path;
    }
    const std::wstring& Path() const { return m_path; }

private:
    static int s_serial;
    std::wstring m_path;
    Strings m_files;
};
int TempFolder::s_serial = 0;

// Puts the low byte of each character first, so \x00e9 becomes the bytes E9 00. With bom false the
// parser has to recognise the encoding without a mark.
std::string Utf16(const std::wstring& text, bool bom)
{
    std::string bytes = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (wchar_t c : text) {
        bytes.push_back((char)(c & 0xFF));
        bytes.push_back((char)(c >> 8));
    }
    return bytes;
}

// The first conversion call measures and the second fills. Passing the text's length instead of -1
// keeps a terminating zero out of the bytes.
std::string Utf8Bom(const std::wstring& text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], n, nullptr, nullptr);
    return "\xEF\xBB\xBF" + bytes;
}

// Takes the arguments by value because it adds the program name and hands out writable pointers
// into the strings.
CSendToCmdLineInfo Parse(Strings args)
{
    // This must come before the pointers are collected, since inserting moves the strings and
    // would leave the pointers dangling. An empty argument still gets a valid pointer, to its
    // terminating zero.
    args.insert(args.begin(), L"Mistrel.exe");
    std::vector<wchar_t*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    CSendToCmdLineInfo info;
    ParseCommandLine(info, (int)argv.size(), argv.data());
    return info;
}

} // namespace

TEST(SendToCmdLine, ArgumentsSetFlagsPeerFieldsAndPathsInOrder)
{
    struct Case {
        const char* what;
        Strings args;
        bool install, uninstall;
        std::wstring address, name;
        Strings files;
    };
    // The "space first" row fixes the order of the replacements. In 0x20x2D the two codes share a
    // zero: replacing 0x20 first leaves " x2D", where no 0x2D remains, while replacing 0x2D first
    // would give "0x2-".
    const Case cases[] = {
        {"no arguments", {}, false, false, L"", L"", {}},
        {"install slash", {L"/Install"}, true, false, L"", L"", {}},
        {"install dash any case", {L"-iNSTALL"}, true, false, L"", L"", {}},
        {"uninstall", {L"/UNINSTALL"}, false, true, L"", L"", {}},
        {"both flags", {L"/Uninstall", L"/Install"}, true, true, L"", L"", {}},
        {"word without slash is a path", {L"Install"}, false, false, L"", L"", {L"Install"}},
        {"unknown flag ignored", {L"/Send", L"a.txt"}, false, false, L"", L"", {L"a.txt"}},
        {"ip key", {L"/IP_ADDR=192.168.137.2", L"a"}, false, false, L"192.168.137.2", L"", {L"a"}},
        {"value keeps later equals", {L"-IP_ADDR=1=2"}, false, false, L"1=2", L"", {}},
        {"key is case-sensitive", {L"/ip_addr=1.2.3.4", L"/dev_name=x"}, false, false, L"", L"", {}},
        {"dev name replacement", {L"/DEV_NAME=My0x20Phone0x2DA"}, false, false, L"", L"My Phone-A", {}},
        {"dev name lower hex kept", {L"/DEV_NAME=a0x2db"}, false, false, L"", L"a0x2db", {}},
        {"dev name order: space first", {L"/DEV_NAME=0x20x2D"}, false, false, L"", L" x2D", {}},
        {"trailing quote removed once", {L"C:\\dir with space\"", L"b\"\""}, false, false, L"", L"",
            {L"C:\\dir with space", L"b\""}},
        {"key only with equals on a non-flag is a path", {L"IP_ADDR=1.2.3.4"}, false, false, L"", L"",
            {L"IP_ADDR=1.2.3.4"}},
        {"empty and lone-quote arguments name nothing", {L"", L"\"", L"x"}, false, false, L"", L"", {L"x"}},
        {"duplicates and missing paths kept", {L"Z:\\no\\such", L"Z:\\no\\such"}, false, false, L"", L"",
            {L"Z:\\no\\such", L"Z:\\no\\such"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSendToCmdLineInfo info = Parse(c.args);
        EXPECT_EQ(c.install, info.InstallFlag);
        EXPECT_EQ(c.uninstall, info.UninstallFlag);
        EXPECT_EQ(c.address, info.PeerAddress);
        EXPECT_EQ(c.name, info.PeerDeviceName);
        EXPECT_EQ(c.files, info.SendFiles);
        EXPECT_EQ(0, info.PeerFtpPort);
        EXPECT_FALSE(info.PeerDetailsKnown()); // no argument sets the port
    }
}

TEST(SendToCmdLine, ListFileLinesInEachEncoding)
{
    // Mixes the line ends on purpose: \r\n, an empty line, a lone \n and a last line with none.
    // The accented letters are encoded differently in UTF-8 and UTF-16, so a wrongly guessed
    // encoding shows up.
    const std::wstring body = L"C:\\a b\\one.txt\r\n\r\nD:\\\x00e9t\x00e9\\two.bin\nlast";
    // The empty line is kept as an empty entry, unlike an empty command-line argument, which adds
    // nothing.
    const Strings lines = {L"C:\\a b\\one.txt", L"", L"D:\\\x00e9t\x00e9\\two.bin", L"last"};
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-16LE with BOM", Utf16(body, true)},
        {"UTF-16LE without BOM", Utf16(body, false)},
        {"UTF-8 with BOM", Utf8Bom(body)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring list = folder.Write(L"list.txt", c.bytes);
        EXPECT_EQ(lines, Parse({L"@" + list}).SendFiles);
    }
}

TEST(SendToCmdLine, ListFileEdgeCases)
{
    // 600 characters split into pieces of 519 and 81. A line of exactly 519 fills a piece by
    // itself, so its line feed comes as the next piece and is stripped to an empty entry.
    std::wstring longLine(600, L'x');
    std::wstring exact(519, L'y');
    struct Case {
        const char* what;
        std::string bytes;
        Strings lines;
    };
    // The row with the zero character passes a length of 7, because a string built from the bare
    // literal would stop at the zero. There "cd" is lost, but reading goes on with "e" after the
    // line feed.
    const Case cases[] = {
        {"over-long line arrives in 519-character pieces", Utf16(longLine + L"\r\nz", true),
            {longLine.substr(0, 519), longLine.substr(519), L"z"}},
        {"a line of exactly 519 leaves its line end as a piece", Utf16(exact + L"\n", true), {exact, L""}},
        {"trailing CR and LF all removed", Utf16(L"a\r\r\n\nb\r", true), {L"a", L"", L"b"}},
        {"empty file", std::string(), {}},
        {"BOM only", std::string("\xFF\xFE", 2), {}},
        {"a zero character ends the line's text", Utf16(std::wstring(L"ab\0cd\ne", 7), true), {L"ab", L"e"}},
        {"odd final byte dropped", Utf16(L"ab", true) + "c", {L"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::wstring list = folder.Write(L"list.txt", c.bytes);
        EXPECT_EQ(c.lines, Parse({L"@" + list}).SendFiles);
    }
}

TEST(SendToCmdLine, ListFileLinesGoWhereTheirArgumentStood)
{
    TempFolder folder;
    std::wstring first = folder.Write(L"first.lst", Utf16(L"l1\r\nl2\r\n", true));
    std::wstring second = folder.Write(L"second.lst", Utf8Bom(L"m1"));
    // Covers the ways a list could disturb its neighbours: two encodings in one command line, a
    // flag between paths, a missing list that adds nothing, and a list name with a trailing quote
    // that must be removed before the file is opened.
    CSendToCmdLineInfo info =
        Parse({L"p1", L"@" + first, L"/IP_ADDR=192.168.137.2", L"p2", L"@" + folder.Path() + L"\\missing.lst",
            L"@" + second + L"\"", L"p3"});
    EXPECT_EQ((Strings{L"p1", L"l1", L"l2", L"p2", L"m1", L"p3"}), info.SendFiles);
    EXPECT_EQ(L"192.168.137.2", info.PeerAddress);
}

TEST(SendToCmdLine, BadListFilesAddNothingOrBoundedPieces)
{
    TempFolder folder;
    // Binary garbage: no line end for 64 KiB; it is cut into bounded pieces, never one huge entry.
    std::string garbage(65536, '\0');
    // (i * 37) % 23 runs from 0 to 22, so the bytes lie between 0x41 and 0x57. No zero, CR or LF
    // occurs, whether they are read singly or in pairs.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = (char)(0x41 + (i * 37) % 23);
    std::wstring noise = folder.Write(L"garbage.bin", garbage);
    CSendToCmdLineInfo info = Parse({L"@" + noise});
    ASSERT_FALSE(info.SendFiles.empty());
    for (const auto& piece : info.SendFiles) EXPECT_LE(piece.size(), 519u);

    EXPECT_TRUE(Parse({L"@" + folder.Path()}).SendFiles.empty()) << "a folder is no list file";
    EXPECT_TRUE(Parse({L"@"}).SendFiles.empty()) << "no name at all";
}

TEST(SendToCmdLine, ThousandPathsInOneListFileStayInOrder)
{
    TempFolder folder;
    std::wstring body;
    Strings expected;
    // The list comes to 20,890 characters, far more than one 519-character piece, so paths lost or
    // joined between reads would show. The final \r\n must not add an empty entry.
    for (int i = 0; i < 1000; ++i) {
        expected.push_back(L"C:\\data\\file" + std::to_wstring(i) + L".txt");
        body += expected.back() + L"\r\n";
    }
    std::wstring list = folder.Write(L"many.lst", Utf16(body, true));
    EXPECT_EQ(expected, Parse({L"@" + list}).SendFiles);
}
