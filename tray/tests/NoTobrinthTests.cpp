// The link manager in a program with no resource library beside it: no texts and no boxes,
// nothing hangs, and a link still comes up and is recorded.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "SettingsSheet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

class NoTobrinthTest : public LinkTest {};

TEST_F(NoTobrinthTest, NoTextsNoBoxesAndTheLinkStillWorks)
{
    HINSTANCE own = GetResourceHandle();
    EXPECT_FALSE(lm->LoadResourceLibrary());
    EXPECT_EQ(own, GetResourceHandle());
    // Neither box can have a text, so neither is shown (a shown box would never return here).
    lm->ShowConnectionFailedBox();
    ASSERT_EQ(0u, zrdsim::SetNextResult(L"LumbraWFDDiscoverStart", ERROR_INVALID_STATE, 0));
    EXPECT_FALSE(lm->StartListen());
    EXPECT_EQ(0, main.listenTimerStarts.load());

    Discover({ScriptedPeer(kPhoneMac, L"Phone")});
    ASSERT_TRUE(lm->StartDevHdlrThrd());
    ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] { return traces.Contains(L"Entering LocalGO logic"); }, 90000));
    EXPECT_EQ(CLumbraWrapper::StatusConnected, w->GetLocalDeviceConnectionStatus());
    EXPECT_EQ(0xFFFFFFFFu, ReadDword(kDevicesPath + L"\\" + MacText(kPhoneMac), L"AuthnPeriod"));
    EXPECT_EQ(own, GetResourceHandle());
}

// Without texts the settings sheet is not shown at all.
TEST_F(NoTobrinthTest, SettingsSheetIsNotShown)
{
    std::atomic<bool> done{false};
    std::atomic<DWORD> threadId{0};
    INT_PTR result = 0;
    std::thread sheet([&] {
        threadId = GetCurrentThreadId();
        result = RunSettingsSheet();
        done = true;
    });
    bool returned = WaitFor([&] { return done.load(); });
    if (!returned) {
        // A sheet was shown after all: closed, so that the failure ends the test.
        EnumThreadWindows(threadId, [](HWND hwnd, LPARAM) {
            PropertySheet::PressButton(hwnd, PSBTN_CANCEL);
            return TRUE;
        }, 0);
    }
    sheet.join();
    EXPECT_TRUE(returned) << "a sheet without texts was shown";
    EXPECT_EQ(-1, result);
}
