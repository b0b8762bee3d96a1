// Reading the words of peer-query replies.
#include "PeerQueryText.h"

#include <gtest/gtest.h>

namespace {

// Checks that PeerQuery::TextAfterWord accepts a reply only when its first word is exactly the
// expected one, and returns the rest without the blanks around it. A table covers whole strings,
// and a second test covers a buffer that has no terminator.
struct ReplyCase {
    const wchar_t* text;
    const wchar_t* word;
    const wchar_t* rest; // nullptr: not a reply of that word
};

TEST(PeerQueryText, ReplyWords)
{
    const ReplyCase cases[] = {
        {L"PORT 21", L"PORT", L"21"},
        {L"  PORT   21  ", L"PORT", L"21"},
        {L"PORT 0", L"PORT", L"0"},
        {L"RSP", L"RSP", L""},
        {L"RSP a\\192.168.49.1\\02:1a:00:00:00:01;b\\192.168.49.2\\02:1a:00:00:00:02", L"RSP",
         L"a\\192.168.49.1\\02:1a:00:00:00:01;b\\192.168.49.2\\02:1a:00:00:00:02"},
        {L"PORTS 21", L"PORT", nullptr},
        {L"xPORT 21", L"PORT", nullptr},
        {L"RSP x", L"PORT", nullptr},
        {L"", L"RSP", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        // Starts non-empty to show that a refused reply clears it: "PORTS 21" must give false and
        // an empty rest.
        std::wstring rest = L"stale";
        std::wstring text(c.text);
        EXPECT_EQ(c.rest != nullptr, PeerQuery::TextAfterWord(text.data(), text.size(), c.word, rest));
        EXPECT_EQ(c.rest ? c.rest : L"", rest);
    }
}

TEST(PeerQueryText, TextWithoutTerminatorIsReadOnlyToItsLength)
{
    const wchar_t block[] = {L'P', L'O', L'R', L'T', L' ', L'2', L'1', L'9', L'9'};
    std::wstring rest;
    // The length 7 covers "PORT 21"; reading past it would give "2199".
    EXPECT_TRUE(PeerQuery::TextAfterWord(block, 7, L"PORT", rest));
    EXPECT_EQ(L"21", rest);
    EXPECT_EQ(L"PORT ?", PeerQuery::Request(PeerQuery::kPort, PeerQuery::kAsk));
}

} // namespace
