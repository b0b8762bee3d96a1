// The device handler thread on the scripted radio: links made by index and by MAC come up
// and are recorded, refused and dropped links take the failure path, and each of the
// wrapper's events 2-6 reaches its window or record. Windows are real, on threads of their own.
#include "TrayTestSupport.h"

#include "DebugCapture.h"
#include "MacText.h"
#include "Trace.h"
#include "TrayMessages.h"
#include "UiThread.h"
#include "WifiDevHdlrThrd.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <cstring>

namespace {

std::wstring ItemText(HWND list, int index)
{
    wchar_t text[64] = {};
    LVITEMW item = {};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, index, (LPARAM)&item);
    return text;
}

// A finished link includes twenty address look-ups, which a loaded machine makes slowly.
const DWORD kLinkDoneMs = 90000;

DWORD InjectPeerState(const BYTE mac[6], DWORD state)
{
    LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE change = {};
    memcpy(change.PeerMac, mac, 6);
    change.State = state;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&change);
    return zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE,
                          std::vector<BYTE>(bytes, bytes + sizeof(change)));
}

} // namespace

class DevHdlrTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(nullptr, wizard.List()) << "the wizard stand-in has no window";
        lm->RegisterWizardPage(wizard.Page(), wizard.List());
    }
    // After the radio's set-up: the fixture's barrier waits on event 5, which the handler takes.
    void StartHandler() { ASSERT_TRUE(lm->StartDevHdlrThrd()); }
    void TearDown() override
    {
        lm->UnregisterWizardPage(wizard.Page());
        LinkTest::TearDown();
    }
    int NextPresses() const { return wizard.Count(PSM_PRESSBUTTON); }
    bool Recorded(const BYTE mac[6]) { return KeyExists(kDevicesPath + L"\\" + MacText(mac)); }

    RecordingWindow wizard{true};
};

// A link with a discovered peer by index and with a remembered one by MAC, push button and
// PIN: it comes up, the progress window is told to close, the device is remembered without
// time limit, the page refreshes its text and the wizard is moved on.
TEST_F(DevHdlrTest, OwnLinksComeUpAndAreRecorded)
{
    struct Case {
        const char* what;
        bool byIndex;
        const wchar_t* localPin;
        DWORD expectedMethod;
    };
    const Case cases[] = {
        {"by index, push button", true, nullptr, LUMBRA_WPS_PUSHBUTTON},
        {"by index, PIN", true, L"12345670", LUMBRA_WPS_DISPLAY},
        {"by MAC, push button", false, nullptr, LUMBRA_WPS_PUSHBUTTON},
        {"by MAC, PIN", false, L"12345670", LUMBRA_WPS_DISPLAY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lm->StopDevHdlrThrd();
        RemoveSettingsKeys();
        zrdsim::Reset();
        zrdsim::SetDelays(5, 5, 5);
        if (c.localPin) SetLocalPinMode(c.localPin);
        Discover({ScriptedPeer(kTvMac, L"TV"), ScriptedPeer(kPhoneMac, L"Phone", LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY)});
        int index = -1;
        for (int i = 0; i < w->GetPeerCount(); ++i) {
            LumbraPeerPtr p;
            if (w->GetPeerAt(i, p) && memcmp(p->DeviceMac, kPhoneMac, 6) == 0) index = i;
        }
        ASSERT_GE(index, 0);
        StartHandler();
        int presses = NextPresses();
        int refreshes = wizard.Count(WM_UPDATE_STATUS_TEXT, true);
        int closes = main.window.Count(WM_CONN_PROGRESS);
        zrdsim::ClearCalls();

        ASSERT_TRUE(c.byIndex ? lm->StartCreatingLink(index, false) : lm->StartCreatingLink(kPhoneMac));
        EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)));
        ASSERT_TRUE(WaitFor([&] { return NextPresses() > presses; }, kLinkDoneMs));
        EXPECT_EQ(PSBTN_NEXT, (int)wizard.LastWParam(PSM_PRESSBUTTON));
        EXPECT_EQ(CLumbraWrapper::StatusConnected, w->GetLocalDeviceConnectionStatus());
        EXPECT_GT(wizard.Count(WM_UPDATE_STATUS_TEXT, true), refreshes);
        EXPECT_GT(main.window.Count(WM_CONN_PROGRESS), closes);
        EXPECT_EQ(0u, main.window.LastWParam(WM_CONN_PROGRESS));

        CWFDConfigData config;
        ASSERT_TRUE(w->QueryWFDProperty(LUMBRA_WFD_PROP_WPS, config));
        EXPECT_EQ(c.expectedMethod, config.WpsConfigMethod);
        const std::wstring path = kDevicesPath + L"\\" + MacText(kPhoneMac);
        EXPECT_EQ(L"Phone", std::wstring(Stored(kPhoneMac).DeviceName));
        EXPECT_EQ(0xFFFFFFFFu, ReadDword(path, L"AuthnPeriod"));
        EXPECT_TRUE(ValueExists(path, L"AuthnTime"));
        EXPECT_FALSE(Recorded(kTvMac));
        LumbraPeerPtr phone;
        ASSERT_TRUE(w->FindPeerByMAC(kPhoneMac, phone));
        EXPECT_EQ(1, phone->Connected);
        EXPECT_EQ(1, lm->Target().OwnLink);
        auto balloons = main.Balloons();
        ASSERT_FALSE(balloons.empty());
        EXPECT_EQ((DWORD)CLumbraWrapper::StatusConnected, balloons.back());
    }
}

// A stored period is kept: only a device never given one is made unlimited.
TEST_F(DevHdlrTest, StoredPeriodIsKept)
{
    SetDword(kDevicesPath + L"\\" + MacText(kPhoneMac), L"AuthnPeriod", 30);
    Discover({ScriptedPeer(kPhoneMac, L"Phone")});
    StartHandler();
    int presses = NextPresses();
    ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] { return NextPresses() > presses; }, kLinkDoneMs));
    EXPECT_EQ(30u, ReadDword(kDevicesPath + L"\\" + MacText(kPhoneMac), L"AuthnPeriod"));
}

// A link with a device whose name is not known takes the remembered device's details.
TEST_F(DevHdlrTest, NamelessTargetTakesTheRememberedDetails)
{
    const std::wstring path = kDevicesPath + L"\\" + MacText(kPhoneMac);
    auto stored = PeerRecord(kPhoneMac, L"Stored Phone");
    stored->DeviceRole = 2;
    ASSERT_TRUE(w->SavePeerDevInRegistry(stored.get()));
    SetDword(path, L"AuthnPeriod", 30);
    Discover({ScriptedPeer(kPhoneMac, L"   ")}); // blanks only: no name once trimmed
    StartHandler();
    int presses = NextPresses();
    ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] { return NextPresses() > presses; }, kLinkDoneMs));
    CLUMBRA_WFD_PEER_INFO target = lm->Target();
    EXPECT_EQ(L"Stored Phone", target.DisplayName);
    EXPECT_EQ(2u, target.DeviceRole);
    EXPECT_EQ(MacText(stored->InterfaceMac), MacText(target.InterfaceMac));
    EXPECT_EQ(L"Stored Phone", std::wstring(Stored(kPhoneMac).DeviceName));
}

// A refused link: status 1 from a link event presses Next (the wizard's failure path) and the
// device is not remembered. A dropped link shows the available balloon.
TEST_F(DevHdlrTest, RefusedAndDroppedLinksTakeTheFailurePath)
{
    zrdsim::SimPeer refusing = ScriptedPeer(kTvMac, L"TV");
    refusing.acceptLinks = false;
    Discover({refusing, ScriptedPeer(kPhoneMac, L"Phone")});
    StartHandler();

    int presses = NextPresses();
    ASSERT_TRUE(lm->StartCreatingLink(kTvMac));
    ASSERT_TRUE(WaitFor([&] { return NextPresses() > presses; }, kLinkDoneMs));
    EXPECT_EQ(CLumbraWrapper::StatusAvailable, w->GetLocalDeviceConnectionStatus());
    EXPECT_FALSE(Recorded(kTvMac));

    presses = NextPresses();
    ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] { return NextPresses() > presses; }, kLinkDoneMs));
    ASSERT_EQ(CLumbraWrapper::StatusConnected, w->GetLocalDeviceConnectionStatus());
    presses = NextPresses();
    size_t balloons = main.Balloons().size();
    // A drop is not a link event's answer: the user sees the status balloon, no page moves.
    ASSERT_EQ(0u, zrdsim::DropLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] {
        auto b = main.Balloons();
        return b.size() > balloons && b.back() == (DWORD)CLumbraWrapper::StatusAvailable;
    }));
    EXPECT_EQ(CLumbraWrapper::StatusAvailable, w->GetLocalDeviceConnectionStatus());
    EXPECT_EQ(presses, NextPresses());
}

// Event 2: the registered list shows the unconnected peers that have a name.
TEST_F(DevHdlrTest, PeerListIsRefilledIntoTheRegisteredList)
{
    LVITEMW stale = {};
    stale.mask = LVIF_TEXT;
    stale.pszText = const_cast<wchar_t*>(L"stale");
    SendMessageW(wizard.List(), LVM_INSERTITEMW, 0, (LPARAM)&stale);
    auto linked = PeerRecord(kCamMac, L"Cam");
    linked->Connected = 1;
    w->AddPeerRecord(linked);
    w->AddPeerRecord(PeerRecord(kPhoneMac, L""));
    w->AddPeerRecord(PeerRecord(kTvMac, L"TV"));
    StartHandler();
    lm->SignalDeviceListEvent();
    ASSERT_TRUE(WaitFor([&] { return ItemText(wizard.List(), 0) == L"TV"; }));
    EXPECT_EQ(1, (int)SendMessageW(wizard.List(), LVM_GETITEMCOUNT, 0, 0));

    // With no list registered, the refill still runs and touches nothing.
    lm->UnregisterWizardPage(wizard.Page());
    EXPECT_FALSE(lm->DeviceList().IsSet());
    DebugCapture capture;
    lm->SignalDeviceListEvent();
    ASSERT_TRUE(WaitFor([&] { return capture.Contains(L"item being inserted into display: 2,TV"); }));
    EXPECT_EQ(1, (int)SendMessageW(wizard.List(), LVM_GETITEMCOUNT, 0, 0));
}

// Event 4: two requests queued before the thread looks are handed over one per pass, in order.
TEST_F(DevHdlrTest, IncomingRequestsAreHandedToTheMainWindow)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV")));
    StartHandler();
    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kTvMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
    ASSERT_TRUE(WaitFor([&] { return main.Requests().size() == 2; }));
    EXPECT_EQ(MacText(kPhoneMac), main.Requests()[0]);
    EXPECT_EQ(MacText(kTvMac), main.Requests()[1]);
    EXPECT_EQ(0, w->GetIncomingConnReqCount());
    ASSERT_TRUE(WaitFor([&] { return w->WaitDeviceEvents(std::vector<DWORD>{4}.data(), 1, 0) != 0; }));
}

// Event 5 forgets the target; event 6 follows the group owner's peers.
TEST_F(DevHdlrTest, ReasonElevenClearsTheTargetAndPeerStatesFollowTheGroup)
{
    auto phone = PeerRecord(kPhoneMac, L"Phone");
    w->AddPeerRecord(phone);
    ASSERT_TRUE(w->SavePeerDevInRegistry(phone.get()));
    CLUMBRA_WFD_PEER_INFO target = *phone;
    memset(target.InterfaceMac, 0, 6);
    lm->SetTarget(target);
    StartHandler();
    ASSERT_EQ(0u, InjectPeerState(phone->InterfaceMac, LUMBRA_GO_PEER_JOINED));
    ASSERT_TRUE(WaitFor([&] { return phone->Connected == 1; }));
    EXPECT_EQ(MacText(phone->InterfaceMac), MacText(lm->Target().InterfaceMac));
    ASSERT_EQ(0u, InjectPeerState(phone->InterfaceMac, LUMBRA_GO_PEER_LEFT));
    ASSERT_TRUE(WaitFor([&] { return phone->Connected == 0; }));

    // Reason 11: the handler clears the target.
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE failed = {};
    failed.Reason = LUMBRA_CONN_REASON_FAILED;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&failed);
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO,
                                 std::vector<BYTE>(bytes, bytes + sizeof(failed))));
    ASSERT_TRUE(WaitFor([&] { return MacText(lm->Target().DeviceMac) == L"00:00:00:00:00:00"; }));
}

// A status change with no page and no main window registered is handled without a crash.
TEST_F(DevHdlrTest, StatusChangeWithNothingRegistered)
{
    lm->UnregisterWizardPage(wizard.Page());
    lm->SetMainWindow(nullptr);
    wizard.Destroy();
    StartHandler();
    int before = main.window.Count(WM_CONN_PROGRESS);
    DebugCapture capture;
    w->SetConnectionStatus(CLumbraWrapper::StatusAvailable, true);
    ASSERT_TRUE(WaitFor([&] { return capture.Contains(L"HandleEvents() event received : 1"); }));
    EXPECT_EQ(before, main.window.Count(WM_CONN_PROGRESS));
    EXPECT_TRUE(lm->StopDevHdlrThrd());
}

// The thread ends by its stop event and a join, within the time limit, and is not terminated.
TEST_F(DevHdlrTest, StopsByItsEventAndJoin)
{
    StartHandler();
    DebugCapture capture;
    EXPECT_TRUE(lm->StopDevHdlrThrd());
    EXPECT_FALSE(lm->IsDevHdlrStarted());
    EXPECT_TRUE(capture.Contains(L"HandleEvents-Exiting WifiDevHdlr Thread"));
    // Also in the middle of a link's address look-ups, which are long.
    Discover({ScriptedPeer(kPhoneMac, L"Phone")});
    StartHandler();
    capture.Clear();
    ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
    ASSERT_TRUE(WaitFor([&] { return capture.Contains(L"Failed to obtain remote IP Address in loop:0"); }, kLinkDoneMs));
    EXPECT_TRUE(lm->StopDevHdlrThrd());
    EXPECT_FALSE(capture.Contains(L"did not end in time"));
    EXPECT_FALSE(capture.Contains(L"Posting PSBTN_NEXT"));
}

// The thread object on its own: stopped before the adapter wait ends, its exit code is Run's.
TEST(UiThreadTest, StopBeforeStartAndExitCode)
{
    struct Counting : UiThread {
        std::atomic<int> runs{0};
        DWORD Run() override
        {
            ++runs;
            return UiThread::Run() + 7;
        }
        ~Counting() override { Stop(INFINITE); }
    } thread;
    EXPECT_TRUE(thread.Stop(0)); // never created
    ASSERT_TRUE(thread.Create());
    EXPECT_FALSE(thread.Create());
    ASSERT_TRUE(thread.Resume());
    ASSERT_TRUE(WaitFor([&] { return thread.runs == 1; }));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.PostQuit());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.ThreadHandle(), 10000));
    EXPECT_EQ(7u, thread.ExitCode());
    EXPECT_TRUE(thread.Stop(1000));
    ASSERT_TRUE(thread.Create());
    ASSERT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Stop(10000));
}

// Posting through a registration of a window that is gone fails harmlessly, and a late clear
// by an old owner keeps its successor's registration.
TEST(WindowRefTest, GoneWindowsAndLateClears)
{
    WindowRef ref;
    EXPECT_FALSE(ref.Post(WM_USER));
    LRESULT result = 5;
    EXPECT_FALSE(ref.Send(WM_USER, 0, 0, &result));
    EXPECT_EQ(0, result);
    HWND gone = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ref.Set(gone);
    DestroyWindow(gone);
    EXPECT_FALSE(ref.Post(WM_USER));
    EXPECT_FALSE(ref.PostToParent(WM_USER));
    HWND next = CreateWindowExW(0, L"Static", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ref.Set(next);
    ref.ClearIf(gone);
    EXPECT_EQ(next, ref.Get());
    EXPECT_TRUE(ref.Post(WM_USER));
    ref.ClearIf(next);
    EXPECT_FALSE(ref.IsSet());
    DestroyWindow(next);
}
