// Per-call trace form and the narrow traces of the shell code: the registry is read on
// every call, so each case sets the flags and traces at once.
#include "DebugCapture.h"
#include "RegistryPaths.h"
#include "RegistryFixture.h"
#include "Trace.h"

#include <gtest/gtest.h>

namespace {
const std::wstring kDebug = kWfdDebugSettingsKey;
}

class PerCallTrace : public RegistryTest {
protected:
    // Starts from removed keys so that no value of an earlier case remains. The parameters are
    // wider than a DWORD because -1 stands for an absent value, while 0xFFFFFFFF is a real one; as
    // DWORDs the two would be equal.
    void SetFlags(long long halcyx, long long corvix)
    {
        RemoveSettingsKeys();
        if (halcyx != -1) SetDword(kDebug, L"HalcyxTraceFlag", (DWORD)halcyx);
        if (corvix != -1) SetDword(kDebug, L"CorvixTraceFlag", (DWORD)corvix);
    }
};

TEST_F(PerCallTrace, FlagChangeTakesEffectAtOnce)
{
    DebugCapture capture;
    TraceInfo(L"hidden\n");
    TraceError(L"shown %s\n", L"always");
    // The capture goes on across the change, so the same object holds lines from before and after
    // it.
    SetFlags(1, -1);
    TraceInfo(L"now %s\n", L"visible");
    EXPECT_FALSE(capture.Contains(L"hidden"));
    EXPECT_TRUE(capture.Contains(L"shown always\n"));
    EXPECT_TRUE(capture.Contains(L"now visible\n"));
}

TEST_F(PerCallTrace, WfdTraceTable)
{
    struct Case {
        long long halcyx, corvix; // -1: absent
        bool error;
        const wchar_t* expected; // nullptr: nothing written
    };
    // The rows with 0 and 1 show that the value of HalcyxTraceFlag does not matter here, only its
    // presence. 0xFFFFFFFF is -1 when read as a signed number.
    const Case cases[] = {
        {-1, -1, false, nullptr},
        {-1, -1, true, L"WFD:***** broke 7\n"},
        {-1, 1, false, nullptr}, // CorvixTraceFlag counts only with HalcyxTraceFlag present
        {-1, 1, true, L"WFD:***** broke 7\n"},
        {0, 1, false, L"WFD:broke 7\n"},
        {0, 2, false, L"WFD:broke 7\n"},
        {0, 0, false, nullptr},
        {1, 0xFFFFFFFFLL, false, nullptr}, // negative switches it off
        {1, 0xFFFFFFFFLL, true, L"WFD:***** broke 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.halcyx << "/" << c.corvix << "/" << c.error);
        SetFlags(c.halcyx, c.corvix);
        // A new capture for each row, so that the line count covers this row's call alone.
        DebugCapture capture;
        WFDTrace(c.error, "broke %d\n", 7);
        if (!c.expected) {
            EXPECT_TRUE(capture.Lines().empty());
        } else {
            ASSERT_EQ(1u, capture.Lines().size());
            EXPECT_EQ(std::wstring(c.expected), capture.Lines()[0]);
        }
    }
}

TEST_F(PerCallTrace, LongMessagesAreCut)
{
    std::string narrow(9000, 'n');
    std::wstring wide(9000, L'w');
    DebugCapture capture;
    WFDTrace(true, "%s", narrow.c_str());
    TraceError(L"%s", wide.c_str());
    auto lines = capture.Lines();
    ASSERT_EQ(2u, lines.size());
    // The prefix counts towards the limit: its 10 characters leave room for 4084 of the 9000
    // letters. The wide form below keeps one character more.
    EXPECT_EQ(4094u, lines[0].size());
    EXPECT_EQ(0u, lines[0].find(L"WFD:***** nnn"));
    EXPECT_EQ(4095u, lines[1].size());
}
