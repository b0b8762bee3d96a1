// Command lines, tokens, replies with the login gate, and ALLO arguments of the FTP dialect.
#include "FTPReplies.h"
#include "FTPStrUtils.h"

#include <gtest/gtest.h>

namespace {

using S = CFTPStrUtils;

// A raw line, the code ParseCommand must return for it, and the word it must leave behind. The
// code and the word are separate results, because an unrecognised line gives a code but does not
// touch the word.
struct ParseCase {
    std::string line;
    int code;
    const wchar_t* word; // CurrentWord afterwards
};

TEST(FTPParseCommand, LineGivesCodeAndWord)
{
    // Aliases are folded into one word, so later code needs to compare only the standard form:
    // XCWD and XCUP both become CWD, while CDUP keeps a code of its own. Lines under three bytes
    // are TooShort, and a bare CR LF is one of them. Anything longer that matches no command is
    // None.
    const ParseCase cases[] = {
        {"USER anonymous\r\n", S::User, L"USER"},
        {"pass x\r\n", S::Pass, L"PASS"},          // lower case, any password
        {"CWD", S::Cwd, L"CWD"},                   // three bytes, no CR LF
        {"XCWD dir\r\n", S::Cwd, L"CWD"},
        {"XCUP\r\n", S::Cwd, L"CWD"},
        {"CDUP\r\n", S::Cdup, L"CDUP"},
        {"BYE\r\n", S::Quit, L"QUIT"},
        {"ABORT\r\n", S::Abor, L"ABOR"},           // only four characters are looked at
        {"XRMD d\r\n", S::Rmd, L"RMD"},
        {"XMKD d\r\n", S::Mkd, L"MKD"},
        {"XPWD\r\n", S::Pwd, L"PWD"},
        {"RETR a\r\n", S::Retr, L"RETR"},
        {"STOR photo.jpg\r\n", S::Stor, L"STOR"},
        {"STOU a\r\n", S::Stou, L"STOU"},
        {"APPE a\r\n", S::Appe, L"APPE"},
        {"ALLO 5\r\n", S::Allo, L"ALLO"},
        {"DELE a\r\n", S::Dele, L"DELE"},
        {"mdtm a\r\n", S::Mdtm, L"MDTM"},
        {"SIZE a\r\n", S::Size, L"SIZE"},
        {"OPTS UTF8 ON\r\n", S::Opts, L"OPTS"},
        {"   NOOP\r\n", S::Noop, L"NOOP"},         // leading blanks go
        {"EPSV\r\n", S::None, L"USER"},            // unknown: the word stays
        {"\xff\xfe\x01\x7f\r\n", S::None, L"USER"},
        {"AB", S::TooShort, L"USER"},
        {"\r\n", S::TooShort, L"USER"},
    };
    for (const auto& c : cases) {
        S s;
        // Planted so that an untouched word can be told from a cleared one in the None and
        // TooShort rows.
        s.CurrentWord = L"USER";
        EXPECT_EQ(c.code, s.ParseCommand(c.line)) << c.line;
        EXPECT_EQ(c.word, s.CurrentWord) << c.line;
    }
}

// The two words act as a one-step history. After ALLO and PASV they hold ALLO and PASV. The
// unknown EPSV then copies PASV into the previous word but has no word of its own to store, so
// both end up as PASV.
TEST(FTPParseCommand, PreviousWordFollowsEveryLineOfThreeBytes)
{
    S s;
    s.ParseCommand("ALLO 10\r\n");
    s.ParseCommand("PASV\r\n");
    EXPECT_EQ(L"ALLO", s.PreviousWord);
    s.ParseCommand("AB");                          // too short: nothing changes
    EXPECT_EQ(L"ALLO", s.PreviousWord);
    EXPECT_EQ(L"PASV", s.CurrentWord);
    s.ParseCommand("EPSV\r\n");                    // unknown: previous moves, current stays
    EXPECT_EQ(L"PASV", s.PreviousWord);
    EXPECT_EQ(L"PASV", s.CurrentWord);
}

// Tokens are numbered from zero with the command word as number 0, so the argument of TYPE is
// number 1. A run of blanks separates just once. A token of 512 bytes is the longest accepted, and
// one byte more makes it missing instead of cut off.
TEST(FTPGetToken, BlankSeparatedWithLimits)
{
    struct Case {
        std::string line;
        int n;
        bool found;
        std::string token;
    };
    // The NUL row gives its length, 10, so that the bytes behind the NUL really are in the string
    // and the token has something to stop at.
    const Case cases[] = {
        {"TYPE I\r\n", 1, true, "I"},
        {"TYPE  I\r\n", 1, true, "I"},
        {"TYPE\r\n", 1, false, ""},
        {"OPTS UTF8 ON\r\n", 2, true, "ON"},
        {"OPTS UTF8\r\n", 2, false, ""},
        {std::string("TYPE A\0B C", 10), 1, true, "A"},   // NUL ends the line
        {"TYPE " + std::string(512, 'x'), 1, true, std::string(512, 'x')},
        {"TYPE " + std::string(513, 'x'), 1, false, ""},
        {"TYPE I\r\n250 Okay\r\n", 1, false, ""},          // a line break never reaches a reply
    };
    for (const auto& c : cases) {
        std::string token;
        EXPECT_EQ(c.found, S::GetToken(c.line, c.n, token)) << c.line.substr(0, 40);
        EXPECT_EQ(c.token, token);
    }
}

// A line, the login state and the exact bytes to be sent. Empty bytes mean that no reply goes out
// at all.
struct ReplyCase {
    std::string line;
    bool loggedIn;
    std::string bytes;
};

// The object is passed by reference, so words and sizes carry over from one call to the next; the
// ALLO sequences below depend on that. Parsing happens first because its code is an argument of
// the reply call.
std::string Reply(S& s, const std::string& line, bool loggedIn)
{
    std::string bytes;
    s.BuildGatedResponse(s.ParseCommand(line), line, loggedIn, bytes);
    return bytes;
}

TEST(FTPReplies, CodeArgumentsAndLoginGiveExactBytes)
{
    // Before login the USER, PASS and HELP rows get their real answers, while the others get 530,
    // even the line that is too short to parse. After login that same line gets 500. TYPE, SIZE,
    // MDTM and OPTS with a missing argument give no bytes. Replies are compared byte for byte,
    // since clients may depend on the exact wording and line ends.
    const ReplyCase cases[] = {
        {"USER anonymous\r\n", false, "331 access allowed, send email name as password\r\n"},
        {"PASS guestuser@\r\n", false,
         "230-Logon successful\r\nWelcome to Wi-Fi Direct FTP Server\r\nThis server runs ONLY IN PASSIVE MODE\r\n"
         "Please connect to PORT 1024 for data transfers IN PASSIVE MODE\r\n230 \r\n"},
        {"HELP\r\n", false,
         "214-The following commands are implemented\r\n     USER  PASS  ACCT  QUIT  PORT  NOOP\r\n"
         "     TYPE  HELP  MODE  STOR  STOU  FEAT\r\n     ALLO  PASV  STAT  SYST  ABORT PWD\r\n"
         "214  HELP command successful\r\n"},
        {"STOR a.txt\r\n", false, "530 Please login with USER and PASS\r\n"},
        {"FEAT\r\n", false, "530 Please login with USER and PASS\r\n"},
        {"AB", false, "530 Please login with USER and PASS\r\n"},
        {"AB", true, "500 Invalid FTP command or FTP command not understood\r\n"},
        {"CWD /x\r\n", true, "250 Okay\r\n"},
        {"XCUP\r\n", true, "250 Okay\r\n"},
        {"CDUP\r\n", true, "502 Command not implemented\r\n"},
        {"QUIT\r\n", true, "221 Goodbye\r\n"},
        {"PORT 1,2,3,4,5,6\r\n", true, "502 Command not implemented. Server running only in PASSIVE (PASV) mode\r\n"},
        {"PASV\r\n", true, "550 PASV failed\r\n"},
        {"TYPE I\r\n", true, "200 Type set to I\r\n"},
        {"TYPE\r\n", true, ""},
        {"ABOR\r\n", true, "226 ABOR command successful\r\n"},
        {"MKD x\r\n", true, "200 Command not implemented\r\n"},
        {"PWD\r\n", true, "257 \"/\" is current directory\r\n"},
        {"SYST\r\n", true, "215 DOS/360-Windows 7 Operating system based FTP Server\r\n"},
        {"STAT\r\n", true, "211-Status details\r\nRetrieved 0 bytes\r\n211 End of Status\r\n"},
        {"STAT a\\b\r\n", true, "450 Cannot access file\r\n"},
        {"SIZE\r\n", true, ""},
        {"SIZE nothere.txt\r\n", true, "450 Cannot access file\r\n"},
        {"MDTM\r\n", true, ""},
        {"MDTM nothere.txt\r\n", true, "550 Cannot access file\r\n"},
        {"AUTH TLS\r\n", true, "503 Unknown security mechanism\r\n"},
        {"FEAT\r\n", true, "211-UTF8 supported\r\nUTF8\r\n211 END\r\n"},
        {"NOOP\r\n", true, "200 NOOP command successful\r\n"},
        {"OPTS UTF8 ON\r\n", true, "200 UTF8 mode always enabled\r\n"},
        {"OPTS UTF8\r\n", true, ""},
        {"EPSV\r\n", true, "502 Command not implemented\r\n"},
        {"RETR a\r\n", true, "502 Command not implemented\r\n"},
        {"DELE a\r\n", true, "502 Command not implemented\r\n"},
        {"ALLO\r\n", true, "202 ALLO response\r\n"},
    };
    for (const auto& c : cases) {
        // A new object per row keeps the words and any size from one command out of the next
        // reply.
        S s;
        EXPECT_EQ(c.bytes, Reply(s, c.line, c.loggedIn)) << c.line << " logged in " << c.loggedIn;
    }
}

// The port travels as two decimal numbers, high byte first: 49201 is 192 * 256 + 49. The second
// port differs by one and changes only the last number, which shows that the low byte is not lost
// or swapped.
TEST(FTPReplies, PassiveNamesAddressAndPort)
{
    const BYTE address[4] = {192, 168, 49, 2};
    EXPECT_EQ(L"227 Entering Passive Mode (192,168,49,2,192,49)\r\n", S::PassiveReply(address, 49201));
    EXPECT_EQ(L"227 Entering Passive Mode (192,168,49,2,192,50)\r\n", S::PassiveReply(address, 49202));
}

// The limit includes the CR LF: 509 letters plus 2 make 511 and pass, 510 plus 2 make 512 and
// fail. It counts bytes after encoding, so 255 two-byte letters plus 2 also come to 512 and fail,
// though they are only 257 characters.
TEST(FTPReplies, NothingLongerThan511BytesGoesOut)
{
    std::string bytes;
    EXPECT_TRUE(S::EncodeReply(std::wstring(509, L'a') + L"\r\n", bytes));
    EXPECT_EQ(511u, bytes.size());
    EXPECT_FALSE(S::EncodeReply(std::wstring(510, L'a') + L"\r\n", bytes));
    // The buffer held 511 bytes from the success before, so a failed call must empty it; otherwise
    // a caller could send the old reply again.
    EXPECT_TRUE(bytes.empty());
    // Two bytes each in UTF-8: 256 of them need 512 bytes.
    EXPECT_FALSE(S::EncodeReply(std::wstring(255, L'\u00e9') + L"\r\n", bytes));
    EXPECT_FALSE(S::EncodeReply(L"", bytes));
    EXPECT_FALSE(S::EncodeReply(L"\xd800", bytes)); // a lone surrogate is no text
}

// The argument is decoded from UTF-8 and encoded again on its way into the reply. A lead byte
// without its second byte cannot be decoded, and then the whole reply is dropped rather than sent
// with a replacement character.
TEST(FTPReplies, TypeArgumentTravelsAsUtf8)
{
    S s;
    EXPECT_EQ("200 Type set to \xc3\xa9\r\n", Reply(s, "TYPE \xc3\xa9\r\n", true));
    EXPECT_EQ("", Reply(s, "TYPE \xc3\r\n", true)); // broken UTF-8 is not echoed
}

// An empty argument also drops the blank, so PASV goes out as the bare word. A line break inside
// an argument would turn one command into two and is refused. The last case comes to 517 bytes
// with the word, the blank and the CR LF.
TEST(FTPClientCommands, WordArgumentAndLineEnd)
{
    std::string bytes;
    EXPECT_TRUE(S::BuildCommand(L"USER", L"anonymous", bytes));
    EXPECT_EQ("USER anonymous\r\n", bytes);
    EXPECT_TRUE(S::BuildCommand(L"PASV", L"", bytes));
    EXPECT_EQ("PASV\r\n", bytes);
    EXPECT_TRUE(S::BuildCommand(L"ALLO", L"4831838208", bytes));
    EXPECT_EQ("ALLO 4831838208\r\n", bytes);
    EXPECT_TRUE(S::BuildCommand(L"STOR", L"M\u00fcnchen 1.jpg", bytes));
    EXPECT_EQ("STOR M\xc3\xbcnchen 1.jpg\r\n", bytes);
    EXPECT_FALSE(S::BuildCommand(L"STOR", L"a\r\nDELE b", bytes));
    EXPECT_FALSE(S::BuildCommand(L"STOR", std::wstring(510, L'a'), bytes));
}

TEST(FTPAllo, ArgumentParsedAsUnsigned64Bits)
{
    using A = S::AlloArgument;
    struct Case {
        std::string text;
        A argument;
        uint64_t size;
    };
    const Case cases[] = {
        {"0", A::Size, 0},
        {"1", A::Size, 1},
        {"007", A::Size, 7},
        {"000000000000000000000001", A::Size, 1}, // leading zeros add nothing
        {"4831838208", A::Size, 4831838208ull},  // 4.5 GiB
        {"18446744073709551615", A::Size, UINT64_MAX},
        {"18446744073709551616", A::TooLarge, 0}, // one past the top
        {"99999999999999999999", A::TooLarge, 0},
        {"-5", A::NotANumber, 0},
        {"+5", A::NotANumber, 0},
        {"12abc", A::NotANumber, 0},              // no size from a number's start
        {"99999999999999999999x", A::NotANumber, 0},
        {"abc", A::NotANumber, 0},
        {"0x10", A::NotANumber, 0},
        {"", A::None, 0},
    };
    for (const auto& c : cases) {
        uint64_t size = 99;
        EXPECT_EQ(c.argument, S::ParseAlloSize(c.text, size)) << c.text;
        EXPECT_EQ(c.size, size) << c.text;
    }
}

TEST(FTPAllo, ReplyByArgumentAndFreeSpace)
{
    using A = S::AlloArgument;
    struct Case {
        A argument;
        uint64_t size;
        bool haveFree;
        uint64_t freeBytes;
        const wchar_t* reply;
    };
    const uint64_t GiB = 1ull << 30;
    const Case cases[] = {
        {A::None, 0, true, GiB, FTPReply::AlloNoSize},
        {A::Size, 0, true, GiB, FTPReply::AlloNoSize},
        {A::NotANumber, 0, true, GiB, FTPReply::AlloNoSize},    // announces no size
        {A::NotANumber, 0, true, 0, FTPReply::AlloNoSize},
        {A::TooLarge, 0, true, GiB, FTPReply::AlloRefused},     // more than any volume
        {A::TooLarge, 0, false, 0, FTPReply::AlloRefused},
        {A::Size, GiB - 1, true, GiB, FTPReply::AlloAccepted},
        {A::Size, GiB, true, GiB, FTPReply::AlloRefused},       // must be below what is free
        {A::Size, 5 * GiB, true, 4 * GiB, FTPReply::AlloRefused},
        {A::Size, 5 * GiB, true, 6 * GiB, FTPReply::AlloAccepted}, // no 32-bit clamp
        {A::Size, 1, true, 0, FTPReply::AlloRefused},           // a full disk refuses
        {A::Size, 5 * GiB, false, 0, FTPReply::AlloAccepted},   // unknown free space
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.reply, S::AlloReply(c.argument, c.size, c.haveFree, c.freeBytes))
            << (int)c.argument << " " << c.size << " free " << c.freeBytes;
}

TEST(FTPAllo, RealVolumeAndTheSizeOfTheNextStore)
{
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
    S s;
    s.Folder = temp;
    EXPECT_EQ("200 ALLO command accepted\r\n", Reply(s, "ALLO 1024\r\n", true));
    EXPECT_EQ(1024u, s.AlloSize);
    EXPECT_EQ("452 ALLO command not accepted\r\n", Reply(s, "ALLO 18446744073709551615\r\n", true));
    EXPECT_EQ("200 ALLO command accepted\r\n", Reply(s, "ALLO 1024\r\n", true));
    EXPECT_EQ("202 ALLO response\r\n", Reply(s, "ALLO -5\r\n", true));
    EXPECT_EQ(0u, s.AlloSize);

    struct Sequence {
        std::vector<std::string> lines;
        uint64_t size;
    };
    const Sequence sequences[] = {
        {{"ALLO 100\r\n", "STOR a\r\n"}, 100},
        {{"ALLO 100\r\n", "PASV\r\n", "STOR a\r\n"}, 100},
        {{"PASV\r\n", "ALLO 100\r\n", "STOR a\r\n"}, 100},
        {{"ALLO 100\r\n", "NOOP\r\n", "STOR a\r\n"}, 0},
        // A later ALLO that names no size takes the earlier size back.
        {{"ALLO 100\r\n", "ALLO 12abc\r\n", "STOR a\r\n"}, 0},
        {{"ALLO 100\r\n", "ALLO\r\n", "STOR a\r\n"}, 0},
        {{"STOR a\r\n"}, 0},
    };
    for (const auto& q : sequences) {
        S t;
        t.Folder = temp;
        for (const auto& line : q.lines) Reply(t, line, true);
        EXPECT_EQ(q.size, t.TakeStoreSize()) << q.lines.size();
    }
    // A size goes with one file: the next PASV, STOR does not inherit it.
    S u;
    u.Folder = temp;
    for (const char* line : {"ALLO 100\r\n", "PASV\r\n", "STOR a\r\n"}) Reply(u, line, true);
    EXPECT_EQ(100u, u.TakeStoreSize());
    for (const char* line : {"PASV\r\n", "STOR b\r\n"}) Reply(u, line, true);
    EXPECT_EQ(0u, u.TakeStoreSize());
}

} // namespace
