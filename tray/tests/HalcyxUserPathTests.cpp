// The paths a user takes through the running tray: the real menu, the listen time-out, the
// window an incoming request opens, and the boxes of a remembered-device connect.
#include "MainWindowTest.h"

#include "MacText.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "TrayCommands.h"
#include "TrayDialogIds.h"
#include "TrayMessages.h"
#include "WizardIds.h"

#include <gtest/gtest.h>
#include <prsht.h>

namespace {

const std::wstring kPolicyPath = L"SOFTWARE\\Policies\\Quintrel\\WFDP2P";

// One popup menu item as the user sees it.
struct MenuItem {
    UINT id;
    bool checked;
    bool grey;
};

BOOL CALLBACK OurPopup(HWND window, LPARAM param)
{
    wchar_t cls[16] = {};
    DWORD pid = 0;
    GetClassNameW(window, cls, 16);
    GetWindowThreadProcessId(window, &pid);
    if (wcscmp(cls, L"#32768") != 0 || pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

// The items of the menu the tray shows; empty when none opened.
std::vector<MenuItem> ReadOpenMenu(HWND popup)
{
    std::vector<MenuItem> items;
    HMENU menu = (HMENU)SendMessageW(popup, MN_GETHMENU, 0, 0);
    int n = menu ? GetMenuItemCount(menu) : -1;
    for (int i = 0; i < n; ++i) {
        MENUITEMINFOW info{sizeof(info)};
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, i, TRUE, &info)) return {};
        if (!(info.fType & MFT_SEPARATOR))
            items.push_back({info.wID, (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_GRAYED) != 0});
    }
    return items;
}

const MenuItem* Item(const std::vector<MenuItem>& items, UINT id)
{
    for (const MenuItem& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

class TrayPathTest : public WindowTest {
protected:
    // A click on the icon, as the shell posts it; the menu it opens is read and closed with
    // Escape. A menu that another program's window closed before it was read (it takes the
    // focus), or a click that came while the last menu's loop was still ending, shows nothing
    // to read: the click is made again.
    std::vector<MenuItem> ClickMenu()
    {
        for (int clicks = 0; clicks < 5; ++clicks) {
            PostMessageW(hwnd, WM_TRAY_NOTIFY, window->TrayIconId(), WM_RBUTTONDOWN);
            HWND popup = nullptr;
            WaitFor([&] {
                EnumWindows(OurPopup, reinterpret_cast<LPARAM>(&popup));
                return popup != nullptr;
            });
            if (!popup) continue;
            std::vector<MenuItem> items = ReadOpenMenu(popup);
            PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
            WaitFor([&] { return !IsWindowVisible(popup); });
            if (!items.empty()) return items;
        }
        return {};
    }
};

// (listening, FileSendReceive under the policy key) -> the listen tick and item 106.
TEST_F(TrayPathTest, MenuFollowsTheListenStateAndTheFileTransferPolicy)
{
    ASSERT_TRUE(WaitFor([&] { return window->TrayIconId() == 101; }));
    struct Case {
        const char* what;
        bool listen;
        int fileSendReceive; // -1: no value
        bool receiveItem;
    };
    const Case cases[] = {
        {"idle, no policy", false, -1, true},
        {"listening, transfer allowed", true, 1, true},
        {"transfer switched off", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileSendReceive >= 0) {
            SetDword(kPolicyPath, L"P2PAppEnabled", 1); // without it the policy keeps its defaults
            SetDword(kPolicyPath, L"FileSendReceive", (DWORD)c.fileSendReceive);
        }
        if (c.listen) {
            SendCommand(ID_LISTEN);
            ASSERT_TRUE(WaitFor([&] { return w->IsListenDiscoveryRunning() && !window->Worker()->IsBusy(); }));
        }
        std::vector<MenuItem> items = ClickMenu();
        ASSERT_FALSE(items.empty()) << "no menu opened";
        const MenuItem* listen = Item(items, ID_LISTEN);
        ASSERT_NE(nullptr, listen);
        EXPECT_EQ(c.listen, listen->checked);
        EXPECT_FALSE(listen->grey);
        EXPECT_EQ(c.receiveItem, Item(items, ID_RECEIVE_FILES) != nullptr);
        if (c.listen) {
            SendCommand(ID_LISTEN);
            ASSERT_TRUE(WaitFor([&] { return !w->IsListenDiscoveryRunning(); }));
        }
    }
}

// The policy switched off while the tray runs: the next click ends the program, no menu.
TEST_F(TrayPathTest, ClickWithThePolicyOffQuits)
{
    SetDword(kPolicyPath, L"P2PAppEnabled", 0);
    PostMessageW(hwnd, WM_TRAY_NOTIFY, window->TrayIconId(), WM_LBUTTONDOWN);
    EXPECT_TRUE(WaitFor([&] { return UiThreadEnded(); }));
}

class ListenTimeoutTest : public RegistryTest {};

// ListenTime is read in minutes, 3 at least, 3 when the settings cannot be read.
TEST_F(ListenTimeoutTest, MinutesFromLocalSettings)
{
    struct Case {
        const char* what;
        bool key;
        DWORD listenTime; // 0xDEAD: value missing
        ULONGLONG minutes;
    };
    const Case cases[] = {
        {"no settings", false, 0, 3},      {"value missing", true, 0xDEAD, 5}, {"zero", true, 0, 3},
        {"two", true, 2, 3},               {"three", true, 3, 3},              {"ten", true, 10, 10},
        {"negative", true, 0xFFFFFFF6, 3},
    };
    const std::wstring path = L"Software\\Quintrel\\802.11\\WFD\\LocalSettings";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        if (c.key && c.listenTime == 0xDEAD) SetDword(path, L"NetworkOwnerIntent", 7);
        if (c.key && c.listenTime != 0xDEAD) SetDword(path, L"ListenTime", c.listenTime);
        EXPECT_EQ(c.minutes * TimingMs(Timing::ListenMinute), (ULONGLONG)WFDMainWindow::ListenTimeoutMs());
    }
    // Days of listening do not wrap round to a short time-out.
    SetDword(path, L"ListenTime", 0x7FFFFFFF);
    EXPECT_EQ((UINT)USER_TIMER_MAXIMUM, WFDMainWindow::ListenTimeoutMs());
    RemoveSettingsKeys();
}

// Listening ends by itself at its time-out, with the balloon that says so; the computer is
// not left visible to others.
TEST_F(TrayPathTest, ListenTimeoutEndsListeningWithItsBalloon)
{
    SetDword(kLocalSettingsPath, L"ListenTime", 1); // the least: 3 minutes
    traces.Clear();
    SendCommand(ID_LISTEN);
    ASSERT_TRUE(WaitFor([&] { return w->IsListenDiscoveryRunning() && !window->Worker()->IsBusy(); }));
    zrdsim::ClearCalls();
    const DWORD limit = WFDMainWindow::ListenTimeoutMs() * 10 + 30000;
    EXPECT_TRUE(WaitFor([&] { return !w->IsListenDiscoveryRunning(); }, limit));
    EXPECT_TRUE(CallSeen(L"LumbraWFDDiscoverStop"));
    EXPECT_TRUE(WaitFor([&] { return traces.Contains(L"Displaying bubble logic"); }));
}

// ---- With the worker's real windows ----

class RealPathTest : public RealWindowTest {
protected:
    // The scripted peer asks to link; the device handler hands the request to the window.
    void Ask(const BYTE mac[6], DWORD method, const wchar_t* pin = L"12345670")
    {
        zrdsim::SimPeer peer = ScriptedPeer(mac, L"Asking Phone", method);
        peer.pin = pin;
        ASSERT_EQ(0u, zrdsim::AddPeer(peer));
        ASSERT_TRUE(lm->StartDevHdlrThrd());
        ASSERT_EQ(0u, zrdsim::PeerRequest(mac, zrdsim::RequestConnect, method, pin));
    }
    std::wstring Answer(const BYTE mac[6]) const { return L"LumbraWFDAcceptRejectCreateLink " + MacText(mac); }
    // Remembered without limit, as "Remember this device" stores it.
    void RememberForEver(const BYTE mac[6], const wchar_t* name)
    {
        ASSERT_TRUE(w->SavePeerDevInRegistry(PeerRecord(mac, name).get()));
        SetDword(kDevicesPath + L"\\" + MacText(mac), L"AuthnPeriod", 0xFFFFFFFF);
    }
};

// An unknown device: the balloon's click opens the PIN wizard for a PIN method, the accept
// dialog for push button; closing either turns the request down.
TEST_F(RealPathTest, BalloonClickOpensTheWindowOfTheMethod)
{
    struct Case {
        const char* what;
        DWORD method;
        int control; // on the dialog or the wizard's page
    };
    const Case cases[] = {
        {"push button", LUMBRA_WPS_PUSHBUTTON, IDC_ACCREJ_QUESTION},
        {"display", LUMBRA_WPS_DISPLAY, IDC_PIN_EDIT},
        {"keypad", LUMBRA_WPS_KEYPAD, IDC_PIN_EDIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zrdsim::ClearCalls();
        Ask(kPhoneMac, c.method);
        ASSERT_TRUE(WaitFor([&] { return window->QueuedRequests() == 1; }));
        Tray(NIN_BALLOONUSERCLICK);
        HWND shown = WaitDialog(WorkerThreadId());
        ASSERT_NE(nullptr, shown);
        const bool wizard = c.control == IDC_PIN_EDIT;
        HWND page = wizard ? (HWND)SendMessageW(shown, PSM_GETCURRENTPAGEHWND, 0, 0) : shown;
        EXPECT_NE(nullptr, GetDlgItem(page, c.control));
        EXPECT_EQ(nullptr, GetDlgItem(page, wizard ? IDC_ACCREJ_QUESTION : IDC_PIN_EDIT));
        if (wizard)
            PostMessageW(shown, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        else
            PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(WaitFor([&] { return CallSeen(Answer(kPhoneMac) + L" reject"); }));
        ASSERT_TRUE(WaitFor([&] { return !IsWindow(shown) && !window->Worker()->IsBusy(); }));
        EXPECT_FALSE(CallSeen(Answer(kPhoneMac) + L" accept"));
        ASSERT_EQ(0u, zrdsim::RemovePeer(kPhoneMac));
    }
}

// A device remembered without limit is accepted without a question: push button as it is,
// a PIN method with the PIN stored for it (the peer checks it: the link comes up).
TEST_F(RealPathTest, DeviceRememberedWithoutLimitIsAcceptedWithoutAsking)
{
    struct Case {
        const char* what;
        DWORD method;
        const wchar_t* answer;
    };
    const Case cases[] = {
        {"push button", LUMBRA_WPS_PUSHBUTTON, L" accept nopin"},
        {"display, stored PIN", LUMBRA_WPS_DISPLAY, L" accept pin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        RememberForEver(kPhoneMac, L"Phone");
        bool invalid = false;
        if (c.method != LUMBRA_WPS_PUSHBUTTON) {
            ASSERT_TRUE(w->WritePIN(false, invalid, MacText(kPhoneMac).c_str(), L"12345670", false));
        }
        zrdsim::ClearCalls();
        Ask(kPhoneMac, c.method, c.method == LUMBRA_WPS_PUSHBUTTON ? L"" : L"12345670");
        ASSERT_TRUE(WaitFor([&] { return CallSeen(Answer(kPhoneMac) + c.answer); }));
        EXPECT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
        EXPECT_EQ(0u, window->QueuedRequests());
        ASSERT_TRUE(w->StopLink());
        ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
        ASSERT_EQ(0u, zrdsim::RemovePeer(kPhoneMac));
    }
}

// A connect to a remembered device that is not in range ends with box 115; one whose peer
// never answers ends at the progress window's time-out with box 145.
TEST_F(RealPathTest, RememberedDeviceConnectFailuresShowTheirBox)
{
    struct Case {
        const char* what;
        bool inRange;
        UINT box;
    };
    const Case cases[] = {
        {"not in range", false, IDS_CONNECT_STORED_FAILED},
        {"never answers", true, IDS_CONNECTION_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        zrdsim::RemovePeer(kPhoneMac);
        RememberForEver(kPhoneMac, L"Phone");
        if (c.inRange) {
            ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
            ASSERT_EQ(0u, zrdsim::HoldLinkAnswer(kPhoneMac, true));
        }
        const int index = StoredIndex(kPhoneMac);
        ASSERT_GE(index, 0);
        zrdsim::ClearCalls();
        SendCommand((WORD)(ID_STORED_DEVICE_FIRST + index));
        // 115 comes from the worker, 145 from the progress window's end on the UI thread.
        const DWORD thread = c.box == IDS_CONNECT_STORED_FAILED ? WorkerThreadId() : 0;
        if (c.inRange) {
            ASSERT_TRUE(WaitFor([&] { return lm->ProgressWindow().IsSet(); }));
            ASSERT_TRUE(WaitFor([&] { return !lm->ProgressWindow().IsSet(); }, 60000)) << "no time-out";
        }
        std::wstring expected = Text(c.box);
        if (expected.find(L"%s") != std::wstring::npos) expected.replace(expected.find(L"%s"), 2, L"Phone");
        EXPECT_EQ(expected, TakeBox(thread));
        EXPECT_EQ(c.inRange, CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kPhoneMac)));
        ASSERT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy() && !lm->ProgressWindow().IsSet(); }));
    }
}

// The link to a remembered device cannot be ended: box 133.
TEST_F(RealPathTest, DisconnectFailureShowsItsBox)
{
    RememberForEver(kPhoneMac, L"Phone");
    Ask(kPhoneMac, LUMBRA_WPS_PUSHBUTTON, L"");
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    ASSERT_EQ(0u, zrdsim::SetNextResult(L"LumbraWFDCreateLinkStop", ERROR_GEN_FAILURE, 0));
    SendCommand(ID_STORED_DEVICE_FIRST);
    EXPECT_EQ(Text(IDS_DISCONNECT_FAILED), TakeBox(WorkerThreadId()));
    EXPECT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy(); }));
}

// Cancel in the progress window while the worker still looks for the device: discovery
// stops, no link is started and no box follows.
TEST_F(RealPathTest, CancelInTheProgressWindowWhileDiscovering)
{
    RememberForEver(kPhoneMac, L"Phone");
    SendCommand((WORD)(ID_STORED_DEVICE_FIRST + StoredIndex(kPhoneMac)));
    const WindowRef& progress = lm->ProgressWindow();
    ASSERT_TRUE(WaitFor([&] { return progress.IsSet() && w->IsDiscoveryRunning(); }));
    PostMessageW(progress.Get(), WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !window->Worker()->IsBusy(); }));
    EXPECT_TRUE(CallSeen(L"LumbraWFDDiscoverStop"));
    EXPECT_FALSE(w->IsDiscoveryRunning());
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart"));
    EXPECT_EQ(nullptr, WaitDialog(WorkerThreadId(), 0)) << "a cancelled connect is no failure";
}

} // namespace
