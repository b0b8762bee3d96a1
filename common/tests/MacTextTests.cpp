/*
 * Pins down text-to-bytes and bytes-to-text conversion of six-byte MAC addresses. A table drives
 * the parser through tolerant and rejected input, further tests cover empty and long text, and the
 * last ones check formatting and a full round trip.
 */
#include "MacText.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const wchar_t* text;
    bool ok;
    // Compared even when ok is false: five parts leave the fifth byte 0, not 0x44.
    BYTE mac[6];
};

const ParseCase kParseCases[] = {
    {L"AA:bb:0c:1:2:3", true, {0xAA, 0xBB, 0x0C, 0x01, 0x02, 0x03}},
    {L"  00:11:22:aa:bb:cc \t", true, {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}},
    {L"00::22:33:44:55", true, {0x00, 0x00, 0x22, 0x33, 0x44, 0x55}},
    {L"00:11:22:33:44", false, {0x00, 0x11, 0x22, 0x33, 0x00, 0x00}},
    {L"001122334455", false, {0, 0, 0, 0, 0, 0}},
    {L"zz:11:22:33:44:55", true, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
    // Overlong parts and extra colons keep the low byte; nothing past the six bytes is touched.
    {L"1234:5:6:7:8:9:10:11", true, {0x34, 0x05, 0x06, 0x07, 0x08, 0x09}},
    {L"fffffffffffffffffffff:1:2:3:4:5", true, {0xFF, 0x01, 0x02, 0x03, 0x04, 0x05}},
};

} // namespace

TEST(MacText, ParseTable)
{
    for (const auto& c : kParseCases) {
        // The index comes from the element's address, so c must stay a reference.
        SCOPED_TRACE(testing::Message() << "case " << (&c - kParseCases));
        // The 9s reveal bytes the parser fails to write; the two 0xEE guards catch writes past the
        // sixth.
        BYTE out[8] = {9, 9, 9, 9, 9, 9, 0xEE, 0xEE};
        EXPECT_EQ(c.ok, ParseMacText(c.text, out));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(c.mac[i], out[i]) << "byte " << i;
        EXPECT_EQ(0xEE, out[6]);
        EXPECT_EQ(0xEE, out[7]);
    }
}

TEST(MacText, EmptyTextLeavesOutputUntouched)
{
    BYTE out[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(ParseMacText(L"", out));
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(6, out[5]);
}

TEST(MacText, ParseNeverOverrunsOnArbitraryText)
{
    std::wstring text;
    for (int len = 0; len < 3000; len += 7) {
        text.assign(len, L':');
        // Every third colon becomes a character from '0' to 'W', mixing digits, letters and empty
        // parts.
        for (int i = 0; i < len; i += 3) text[i] = (wchar_t)(L'0' + (i % 40));
        BYTE out[7] = {0, 0, 0, 0, 0, 0, 0x5A};
        ParseMacText(text, out);
        ASSERT_EQ(0x5A, out[6]) << "length " << len;
    }
}

TEST(MacText, Format)
{
    std::wstring text;
    const BYTE mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
    EXPECT_TRUE(FormatMacText(mac, text));
    EXPECT_EQ(L"00:11:22:aa:bb:cc", text);

    const BYTE zero[6] = {};
    // An all-zero address returns false, yet the text is still written.
    EXPECT_FALSE(FormatMacText(zero, text));
    EXPECT_EQ(L"00:00:00:00:00:00", text);
}

TEST(MacText, RoundTrip)
{
    const BYTE mac[6] = {0xDE, 0xAD, 0x01, 0x7F, 0x80, 0xFE};
    std::wstring text;
    ASSERT_TRUE(FormatMacText(mac, text));
    BYTE back[6] = {};
    ASSERT_TRUE(ParseMacText(text, back));
    EXPECT_EQ(0, memcmp(mac, back, 6));
}
