// The link manager in a program with no resource library beside it: no texts and no boxes,
// nothing hangs, and a link still comes up and is recorded.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "ResourceHandle.h"

#include <gtest/gtest.h>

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
