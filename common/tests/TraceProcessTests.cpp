// Process-wide trace form: the flag is read once, when the program asks for it.
#include "DebugCapture.h"
#include "RegistryPaths.h"
#include "RegistryFixture.h"
#include "Trace.h"

#include <gtest/gtest.h>

namespace {
const std::wstring kDebug = kWfdDebugSettingsKey;
}

class ProcessTrace : public RegistryTest {
protected:
    void TearDown() override
    {
        // The base class finishes with the registry first. Reading the flag before that could
        // carry this test's setting into the next one, since it is held for the whole process.
        RegistryTest::TearDown();
        ReadProcessTraceFlag();
    }
};

TEST_F(ProcessTrace, InfoOnlyWithFlagErrorsAlways)
{
    struct Case {
        long long flag; // -1: absent
        bool infoShown;
    };
    // An absent flag acts like 0, and any other value tried switches the info traces on, even one
    // that is negative as a signed number.
    const Case cases[] = {{-1, false}, {0, false}, {1, true}, {0xFFFFFFFFLL, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        RemoveSettingsKeys();
        if (c.flag != -1) SetDword(kDebug, L"HalcyxTraceFlag", (DWORD)c.flag);
        // Has to follow the registry change, because the traces use the value from the last read
        // and not the registry.
        ReadProcessTraceFlag();
        DebugCapture capture;
        TraceInfo(L"info %s %d\n", L"wide", 5);
        TraceError(L"error %s\n", L"text");
        EXPECT_EQ(c.infoShown, capture.Contains(L"info wide 5\n"));
        EXPECT_TRUE(capture.Contains(L"error text\n"));
    }
}

TEST_F(ProcessTrace, FlagChangeTakesEffectOnlyWhenReadAgain)
{
    // Sets a known start: with no flag stored, this read switches info traces off whatever an
    // earlier test left behind.
    ReadProcessTraceFlag();
    SetDword(kDebug, L"HalcyxTraceFlag", 1);
    DebugCapture capture;
    TraceInfo(L"before\n");
    // Checked before the second read, while the stored 1 must still be without effect.
    EXPECT_FALSE(capture.Contains(L"before"));
    ReadProcessTraceFlag();
    TraceInfo(L"after\n");
    EXPECT_TRUE(capture.Contains(L"after"));
}

TEST_F(ProcessTrace, LongMessageCutAt4095Characters)
{
    std::wstring longText(10000, L'x');
    DebugCapture capture;
    TraceError(L"%s", longText.c_str());
    // One line shows that the rest of the message is dropped, not written as further lines.
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(4095u, capture.Lines()[0].size());
}

TEST_F(ProcessTrace, ManyThreadsTraceWholeLines)
{
    DebugCapture capture;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number travels in the pointer's value itself, so the threads do not read the
        // changing loop variable. The lambda captures nothing, which lets it convert to a plain
        // thread function.
        threads.push_back(CreateThread(nullptr, 0, [](void* p) -> DWORD {
            for (int i = 0; i < 50; ++i) TraceError(L"thread %d line %d\n", (int)(INT_PTR)p, i);
            return 0;
        }, (void*)(INT_PTR)t, 0, nullptr));
    }
    // Waits for all 8 threads, at most 30 seconds, so that the lines are counted once writing is
    // over.
    WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, 30000);
    for (HANDLE h : threads) CloseHandle(h);
    auto lines = capture.Lines();
    // 8 threads with 50 lines each. Messages joined together would lower the count, and a torn one
    // would leave a line with another beginning.
    ASSERT_EQ(400u, lines.size());
    for (const auto& l : lines) EXPECT_EQ(0u, l.find(L"thread ")) << std::string(l.begin(), l.end());
}
