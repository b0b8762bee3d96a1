// The main window on a UI thread of its own, driven by the messages the menu, the pipes and
// the shell send: busy refusals, incoming requests and the status poll.
#include "HalcyxProbe.h"
#include "MainWindowTest.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "TrayCommands.h"
#include "TrayDialogIds.h"
#include "TrayMessages.h"
#include "TrayTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST_F(WindowTest, StartsWithTheIconOfTheStatusAndAWorker)
{
    EXPECT_EQ(hwnd, FindWindowW(nullptr, L"CHalcyxMainWindow"));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ASSERT_NE(nullptr, window->Worker());
    // Unavailable at first, then the first poll finds the adapter.
    EXPECT_TRUE(WaitFor([&] { return window->TrayIconId() == 101; }));
    EXPECT_EQ(101u, ShownTrayIcon(hwnd));
    // A restarted shell gets the icon again.
    EXPECT_EQ(0, SendMessageW(hwnd, ::Window::TaskbarCreatedMessage(), 0, 0));
    EXPECT_EQ(101u, ShownTrayIcon(hwnd));
}

TEST_F(WindowTest, SecondCommandWhileBusyShowsTheBusyBoxOrIsDroppedSilently)
{
    commands.Hold();
    Command(ID_SETTINGS);
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 1; }));
    for (WORD id : {ID_ADD_DEVICE, ID_SETTINGS, ID_LISTEN}) {
        SCOPED_TRACE(id);
        Command(id);
        EXPECT_EQ(Text(IDS_BUSY), TakeBox());
    }
    // The pipes' disconnect and stored-device commands are dropped without a word.
    SendCommand(ID_DISCONNECT);
    SendCommand(ID_STORED_DEVICE_FIRST);
    EXPECT_FALSE(window->Worker()->IsSet(CWFDMainWindowThrd::Disconnect));
    EXPECT_FALSE(window->Worker()->IsSet(CWFDMainWindowThrd::StoredDevice));
    // Receive files is never refused: it waits behind the running command.
    Command(ID_RECEIVE_FILES);
    commands.Release();
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 2 && !window->Worker()->IsBusy(); }));
    Command(ID_ADD_DEVICE);
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 3; }));
    const std::vector<std::wstring> expected = {L"settings", L"receive", L"add device 0"};
    EXPECT_EQ(expected, commands.Seen());
}

// Ids outside the table, unknown tray codes and a stored-device index past the list act on
// nothing.
TEST_F(WindowTest, UnknownIdsAndCodesDoNothing)
{
    for (WORD id : {(WORD)103, (WORD)105, (WORD)499, (WORD)601, (WORD)0xFFFF}) SendCommand(id);
    Tray(0x0999);
    Tray(WM_LBUTTONDOWN, 7777); // not one of our icons
    Tray(NIN_BALLOONUSERCLICK); // nothing queued
    SendCommand(ID_STORED_DEVICE_FIRST + 5); // no stored device there
    ASSERT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy(); }));
    EXPECT_TRUE(commands.Seen().empty());
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart"));
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, RememberedDeviceIsAcceptedUnknownOneWaitsForTheBalloon)
{
    ASSERT_TRUE(w->SavePeerDevInRegistry(PeerRecord(kPhoneMac, L"Phone").get()));
    ASSERT_EQ(ERROR_SUCCESS, CWifiPeerDevCfg(MacText(kPhoneMac).c_str()).SetAuthnTime(CWifiPeerDevCfg::kUnlimitedPeriod));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV")));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kCamMac, L"Cam")));
    ASSERT_TRUE(lm->StartDevHdlrThrd());

    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
    EXPECT_TRUE(WaitFor([&] { return CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" accept"); }));
    EXPECT_EQ(0u, window->QueuedRequests());

    ASSERT_EQ(0u, zrdsim::PeerRequest(kTvMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
    ASSERT_TRUE(WaitFor([&] { return window->QueuedRequests() == 1; }));
    EXPECT_FALSE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kTvMac)));
    Tray(NIN_BALLOONUSERCLICK);
    ASSERT_TRUE(WaitFor([&] { return commands.Seen().size() == 1; }));
    EXPECT_EQ(L"request " + MacText(kTvMac), commands.Seen()[0]);
    EXPECT_EQ(0u, window->QueuedRequests());

    // A balloon that times out drops the oldest request unanswered.
    ASSERT_EQ(0u, zrdsim::PeerRequest(kCamMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
    ASSERT_TRUE(WaitFor([&] { return window->QueuedRequests() == 1; }));
    Tray(NIN_BALLOONTIMEOUT);
    EXPECT_EQ(0u, window->QueuedRequests());
    Tray(NIN_BALLOONUSERCLICK);
    EXPECT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy(); }));
    EXPECT_EQ(1u, commands.Seen().size());
}

// The worker's real windows: the request dialog of a balloon click.
class RequestDialogTest : public WindowTest {
protected:
    WorkerCommands Commands() override { return DefaultWorkerCommands(); }
    HWND RequestDialog()
    {
        struct Search {
            std::wstring caption;
            HWND found;
        } search = {Text(IDS_REQUEST_CAPTION), nullptr};
        WaitFor([&] {
            EnumWindows(
                [](HWND hwnd, LPARAM param) {
                    auto* s = reinterpret_cast<Search*>(param);
                    wchar_t text[128] = {};
                    GetWindowTextW(hwnd, text, 128);
                    if (s->caption != text || !IsWindowVisible(hwnd)) return TRUE;
                    s->found = hwnd;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        });
        return search.found;
    }
    size_t Accepts(const BYTE mac[6])
    {
        const std::wstring accept = L"LumbraWFDAcceptRejectCreateLink " + MacText(mac) + L" accept";
        size_t n = 0;
        for (const auto& call : Calls()) n += call.compare(0, accept.size(), accept) == 0;
        return n;
    }
};

// A device accepted without "remember" is asked about again on its next request; once
// remembered, it is accepted without a question. Each time a period still runs, too.
TEST_F(RequestDialogTest, OnlyARememberedDeviceIsAcceptedWithoutAQuestion)
{
    ASSERT_EQ(0u, zrdsim::SetDelays(5, 60000, 5)); // an accepted link waits: the phone can ask again
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_TRUE(lm->StartDevHdlrThrd());
    const std::wstring key = kDevicesPath + L"\\" + MacText(kPhoneMac);
    struct Round {
        const char* what;
        __int64 agoSeconds; // > 0: the stored authorisation was given this long ago, for 10 minutes
        bool asked;
        bool remember;
        DWORD period; // stored after the answer
    } rounds[] = {
        {"unknown device: asked, accepted without remember", 0, true, false, 0},
        {"accepted before without remember: asked again", 0, true, true, 0xFFFFFFFF},
        {"remembered: accepted without a question", 0, false, false, 0xFFFFFFFF},
        {"for 10 minutes, 11 minutes ago: asked", 11 * 60, true, false, 0},
        {"for 10 minutes, 1 minute ago: accepted without a question", 60, false, false, 10},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.agoSeconds) {
            ASSERT_EQ(ERROR_SUCCESS, CWifiPeerDevCfg(MacText(kPhoneMac).c_str()).SetAuthnTime(10, _time64(nullptr) - r.agoSeconds));
        }
        size_t before = Accepts(kPhoneMac);
        ASSERT_TRUE(WaitFor([&] {
            return zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L"") == 0;
        }));
        if (r.asked) {
            ASSERT_TRUE(WaitFor([&] { return window->QueuedRequests() == 1; }));
            EXPECT_EQ(before, Accepts(kPhoneMac));
            Tray(NIN_BALLOONUSERCLICK);
            HWND dialog = RequestDialog();
            ASSERT_NE(nullptr, dialog);
            if (r.remember) SendDlgItemMessageW(dialog, IDC_ACCREJ_REMEMBER, BM_SETCHECK, BST_CHECKED, 0);
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(dialog); }));
        }
        ASSERT_TRUE(WaitFor([&] { return Accepts(kPhoneMac) == before + 1; }));
        EXPECT_EQ(0u, window->QueuedRequests());
        EXPECT_EQ(r.period, ReadDword(key, L"AuthnPeriod"));
        w->StopLink(); // the phone is free to ask again
    }
}

// Listen on goes through the worker; listen off stops at once on the UI thread.
TEST_F(WindowTest, ListenStartsThroughTheWorkerAndStopsAtOnce)
{
    SendCommand(ID_LISTEN);
    ASSERT_TRUE(WaitFor([&] { return w->IsListenDiscoveryRunning() && !window->Worker()->IsBusy(); }));
    SendCommand(ID_LISTEN);
    EXPECT_TRUE(WaitFor([&] { return !w->IsListenDiscoveryRunning(); }));
    EXPECT_FALSE(window->Worker()->IsSet(CWFDMainWindowThrd::Listen));
}

// A Cancel left over from an earlier progress window must not void the next connect.
TEST_F(WindowTest, StoredDeviceConnectStartsTheLinkDespiteAnEarlierCancel)
{
    ASSERT_TRUE(w->SavePeerDevInRegistry(PeerRecord(kTvMac, L"TV").get()));
    ASSERT_TRUE(w->SavePeerDevInRegistry(PeerRecord(kPhoneMac, L"Phone").get()));
    ASSERT_EQ(ERROR_SUCCESS, CWifiPeerDevCfg(MacText(kPhoneMac).c_str()).SetAuthnTime(CWifiPeerDevCfg::kUnlimitedPeriod));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV")));
    PeerDevList stored;
    w->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, stored);
    int phone = -1;
    for (size_t i = 0; i < stored.size(); ++i)
        if (MacText(kPhoneMac) == stored[i]->DeviceMacText) phone = (int)i;
    ASSERT_GE(phone, 0);
    SendMessageW(hwnd, WM_CANCEL_CONNECT, 0, 0);
    SendCommand((WORD)(ID_STORED_DEVICE_FIRST + phone));
    EXPECT_TRUE(WaitFor([&] { return CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)); }));
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kTvMac)));
    EXPECT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy(); }));
}

TEST_F(WindowTest, StatusPollMovesTheIcon)
{
    ASSERT_TRUE(WaitFor([&] { return window->TrayIconId() == 101; }));
    ASSERT_EQ(0u, zrdsim::SetRadio(false));
    EXPECT_TRUE(WaitFor([&] { return window->TrayIconId() == 152; }));
    ASSERT_EQ(0u, zrdsim::SetRadio(true));
    EXPECT_TRUE(WaitFor([&] { return window->TrayIconId() == 101; }));
}

} // namespace
