// The client's reply reader: replies assembled from blocks cut anywhere, and the 227 reply.
#include "FTPReplyReader.h"

#include <gtest/gtest.h>

namespace {

// Takes replies until TakeReply returns false, so a test that looks at the reader afterwards sees
// only what is unfinished. One FTPReplyText is passed to every call, so lines left over from an
// earlier reply would show up as wrong line counts.
std::vector<FTPReplyText> Drain(CFTPReplyReader& reader)
{
    std::vector<FTPReplyText> replies;
    FTPReplyText reply;
    while (reader.TakeReply(reply)) replies.push_back(reply);
    return replies;
}

// Five lines: "230-" opens the reply, three lines without a code belong to it, and "230 " closes
// it although nothing follows the space.
const std::string kLogin =
    "230-Logon successful\r\nWelcome to Wi-Fi Direct FTP Server\r\nThis server runs ONLY IN PASSIVE MODE\r\n"
    "Please connect to PORT 1024 for data transfers IN PASSIVE MODE\r\n230 \r\n";

struct StreamCase {
    const char* what;
    std::string bytes;
    std::vector<int> codes;   // complete replies, in order
    std::vector<size_t> lines; // lines of each
    bool partial;              // bytes of an unfinished reply left
};

// A multi-line reply ends only at its own code followed by a space or the line end. In the 211
// case "211-UTF8", " 211 x" and "226 other" are therefore inner lines, and "211 END" closes a
// reply of five. Outside such a reply, a line without a usable three-digit code is a reply of its
// own with code 0, even an empty one or "999 x".
const StreamCase kStreams[] = {
    {"single line", "220 Welcome\r\n", {220}, {1}, false},
    {"login reply in one block", kLogin, {230}, {5}, false},
    {"greeting, then a multi-line reply", "220 hi\r\n" + kLogin, {220, 230}, {1, 5}, false},
    {"inner lines that look like codes",
     "211-Features:\r\n211-UTF8\r\n 211 x\r\n226 other\r\n211 END\r\n", {211}, {5}, false},
    {"three-line closing reply", "226-a\r\n226-b\r\n226 done\r\n150 next\r\n", {226, 150}, {3, 1}, false},
    {"bare code closes", "230-x\r\n230\r\n", {230}, {2}, false},
    {"bare LF line ends", "331 ok\n230 in\n", {331, 230}, {1, 1}, false},
    {"no CR LF yet", "226 File transfer complete", {}, {}, true},
    {"multi-line not closed yet", "230-Logon successful\r\nWelcome\r\n", {}, {}, true},
    {"garbage lines are replies of code 0", "hello\r\n\x01\xff\r\n999 x\r\n22\r\n2200 x\r\n200 ok\r\n",
     {0, 0, 0, 0, 0, 200}, {1, 1, 1, 1, 1, 1}, false},
    {"empty lines", "\r\n\r\n200 ok\r\n", {0, 0, 200}, {1, 1, 1}, false},
};

TEST(FTPReplyReader, StreamsGiveReplies)
{
    for (const auto& c : kStreams) {
        CFTPReplyReader reader;
        reader.Feed(c.bytes);
        auto replies = Drain(reader);
        // Stops the test on a wrong count, because the loop below uses the index of a reply on the
        // expected vectors too.
        ASSERT_EQ(c.codes.size(), replies.size()) << c.what;
        for (size_t i = 0; i < replies.size(); ++i) {
            EXPECT_EQ(c.codes[i], replies[i].code) << c.what;
            EXPECT_EQ(c.lines[i], replies[i].lines.size()) << c.what;
        }
        EXPECT_EQ(c.partial, reader.HasPartial()) << c.what;
    }
}

// The same stream cut into two blocks at every byte, and fed byte by byte, gives the same.
TEST(FTPReplyReader, SplitAtEveryBytePosition)
{
    for (const auto& c : kStreams) {
        std::vector<size_t> cuts;
        // Both ends are included, so at cut 0 and at the full size one of the two blocks is empty.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) cuts.push_back(cut);
        for (size_t cut : cuts) {
            CFTPReplyReader reader;
            reader.Feed(c.bytes.substr(0, cut));
            // Draining between the blocks checks that taking the finished replies leaves the
            // started one intact for the next Feed.
            auto replies = Drain(reader);
            reader.Feed(c.bytes.substr(cut));
            auto rest = Drain(reader);
            replies.insert(replies.end(), rest.begin(), rest.end());
            ASSERT_EQ(c.codes.size(), replies.size()) << c.what << " cut at " << cut;
            for (size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(c.codes[i], replies[i].code);
        }
        CFTPReplyReader bytewise;
        std::vector<FTPReplyText> replies;
        for (char b : c.bytes) {
            // The view points at the loop's own b, which lasts for one pass only, so the reader
            // must copy what it keeps.
            bytewise.Feed(std::string_view(&b, 1));
            auto got = Drain(bytewise);
            replies.insert(replies.end(), got.begin(), got.end());
        }
        ASSERT_EQ(c.codes.size(), replies.size()) << c.what << " byte by byte";
    }
}

TEST(FTPReplyReader, LinesKeepTheirText)
{
    CFTPReplyReader reader;
    // Stored lines keep the code and separator but lose CR LF, hence the trailing space in "230 "
    // below.
    reader.Feed(kLogin + "227 Entering Passive Mode (192,168,49,2,192,49)\r\n");
    auto replies = Drain(reader);
    ASSERT_EQ(2u, replies.size());
    EXPECT_EQ("230-Logon successful", replies[0].lines.front());
    EXPECT_EQ("230 ", replies[0].lines.back());
    EXPECT_EQ("227 Entering Passive Mode (192,168,49,2,192,49)", replies[1].lines[0]);
}

TEST(FTPReplyReader, HugeRepliesStayBounded)
{
    // 100 KiB of continuation lines, then the close: one reply, text kept up to the limit.
    std::string many = "211-start\r\n";
    while (many.size() < 100 * 1024) many += "211-" + std::string(60, 'x') + "\r\n";
    many += "211 END\r\n200 after\r\n";
    CFTPReplyReader reader;
    // The blocks also cut inside lines: after the 11-byte first line each line takes 66 bytes, so
    // the first block ends 5 bytes into one.
    for (size_t at = 0; at < many.size(); at += 16384) reader.Feed(std::string_view(many).substr(at, 16384));
    auto replies = Drain(reader);
    ASSERT_EQ(2u, replies.size());
    EXPECT_EQ(211, replies[0].code);
    EXPECT_TRUE(replies[0].truncated);
    size_t kept = 0;
    for (const auto& line : replies[0].lines) kept += line.size();
    EXPECT_LE(kept, (size_t)CFTPReplyReader::MaxKeptBytes);
    EXPECT_EQ(200, replies[1].code);

    // One line of 100 KiB without a break, then its end: its start is kept, the rest dropped.
    CFTPReplyReader one;
    std::string line = "550 " + std::string(100 * 1024, 'y');
    one.Feed(line);
    // Dropping text past the limit must not make the line count as finished; only its line end
    // does that.
    EXPECT_TRUE(one.HasPartial());
    one.Feed("\r\n221 bye\r\n");
    auto got = Drain(one);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(550, got[0].code);
    EXPECT_LT(got[0].lines[0].size(), 8192u);
    EXPECT_EQ(221, got[1].code);
}

TEST(FTPReplyReader, RandomBytesNeverHang)
{
    CFTPReplyReader reader;
    unsigned seed = 12345;
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed and wrapping unsigned arithmetic give the same noise on each run. The byte
        // comes from the higher bits because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        noise += (char)(seed >> 16);
    }
    reader.Feed(noise);
    Drain(reader);
    // Ends whatever line the noise broke off in, so that "200 ok" starts on a fresh one.
    reader.Feed("\r\n");
    Drain(reader);
    // Whatever came before, a plain reply after a line end is read.
    reader.Feed("200 ok\r\n");
    auto replies = Drain(reader);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(200, replies.back().code);
}

// The port is the fifth number times 256 plus the sixth: 192,49 gives 49201 and 4,1 gives 1025.
// Too few numbers, a number above 255, port 0 and a value too big for 32 bits are refused.
TEST(FTPPassiveReply, AddressAndPort)
{
    struct Case {
        const char* reply;
        bool ok;
        BYTE address[4];
        WORD port;
    };
    const Case cases[] = {
        {"227 Entering Passive Mode (192,168,49,2,192,49)", true, {192, 168, 49, 2}, 49201},
        {"227 Entering Passive Mode ( 192, 168, 49, 2, 192, 50 ).", true, {192, 168, 49, 2}, 49202},
        {"227 Entering Passive Mode. 127,0,0,1,4,1", true, {127, 0, 0, 1}, 1025}, // no "("
        {"227 =127,0,0,1,0,21", false, {}, 0},
        {"227 Entering Passive Mode (192,168,49,2,192)", false, {}, 0},
        {"227 Entering Passive Mode (192,168,49,256,192,49)", false, {}, 0},
        {"227 Entering Passive Mode (192,168,49,2,300,1)", false, {}, 0},
        {"227 Entering Passive Mode (192,168,49,2,0,0)", false, {}, 0},
        {"227 Entering Passive Mode (a,b,c,d,e,f)", false, {}, 0},
        {"227 Entering Passive Mode (1,2,3,4,99999999999,1)", false, {}, 0},
    };
    for (const auto& c : cases) {
        // Start values that no accepted case expects, so an output that was not written is
        // noticed.
        BYTE address[4] = {9, 9, 9, 9};
        WORD port = 7;
        EXPECT_EQ(c.ok, CFTPReplyReader::ParsePassive(c.reply, address, port)) << c.reply;
        if (c.ok) {
            EXPECT_EQ(0, memcmp(c.address, address, 4)) << c.reply;
            EXPECT_EQ(c.port, port) << c.reply;
        } else {
            // A refused reply must leave the caller's port as it was.
            EXPECT_EQ(7, port) << c.reply;
        }
    }
}

} // namespace
