// Pictures of every page of the wizards and the settings sheet, of the tray's dialogs and of
// its menu, for a person to look at; disabled in the suite, run by tools/screens (nothing here
// asserts on pixels).
#include "TrayTestSupport.h"

#include "AddDeviceWizard.h"
#include "ConnProgDlg.h"
#include "MainWindow.h"
#include "PinModeWizard.h"
#include "ScreenPicture.h"
#include "SettingsSheet.h"
#include "TrayDialogIds.h"
#include "TrayMessages.h"
#include "WFDAccRej.h"
#include "WizardIds.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <prsht.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

// A radio of its own: the pictures may be taken while the suite runs.
const bool kOwnRadio = (zrdsim::UseOwnRadio(L"tray-screens"), true);

void Save(HWND window, const std::wstring& name)
{
    EXPECT_TRUE(SaveScreenPicture(window, name)) << "picture " << name.c_str();
}

// Runs a sheet on its own thread; the sheet is the parent of the registered page, or the
// thread's dialog for the settings sheet.
class SheetRun {
public:
    explicit SheetRun(std::function<void()> body)
        : m_thread([this, body] {
              m_id = GetCurrentThreadId();
              body();
              m_done = true;
          })
    {
    }
    ~SheetRun()
    {
        if (!m_done) PropertySheet::PressButton(Sheet(), PSBTN_CANCEL);
        m_thread.join();
    }
    HWND Sheet()
    {
        HWND found = nullptr;
        WaitFor([&] {
            EnumThreadWindows(m_id, [](HWND w, LPARAM p) -> BOOL {
                if (SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0)) *(HWND*)p = w;
                return TRUE;
            }, (LPARAM)&found);
            return found != nullptr;
        });
        return found;
    }
    HWND Page() { return (HWND)SendMessageW(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0); }
    void Select(int index) { SendMessageW(Sheet(), PSM_SETCURSEL, index, 0); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<DWORD> m_id{0};
    std::thread m_thread;
};

// The visible top-level window of a thread with the given class (the thread may own others,
// such as Wine's IME window).
HWND ShownWindowOf(DWORD threadId, const wchar_t* className)
{
    struct Look {
        const wchar_t* name;
        HWND found;
    } look = {className, nullptr};
    WaitFor([&] {
        EnumThreadWindows(threadId, [](HWND w, LPARAM p) -> BOOL {
            auto* l = reinterpret_cast<Look*>(p);
            wchar_t cls[32] = {};
            GetClassNameW(w, cls, 32);
            if (!IsWindowVisible(w) || wcscmp(cls, l->name) != 0) return TRUE;
            l->found = w;
            return FALSE;
        }, reinterpret_cast<LPARAM>(&look));
        return look.found != nullptr;
    });
    return look.found;
}

// A queued push-button request of a peer, as the device handler hands it on.
LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE QueuedRequest(CLumbraWrapper* w, const wchar_t* name, DWORD method)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = {};
    EXPECT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, name, method)));
    EXPECT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, method, method == LUMBRA_WPS_DISPLAY ? L"12345670" : L""));
    DWORD event = CLumbraWrapper::EventIncomingRequest;
    EXPECT_EQ(0u, w->WaitDeviceEvents(&event, 1, 10000));
    LumbraConnInfoPtr queued;
    if (w->GetIncomingConnReqAt(0, queued)) request = *queued;
    return request;
}

} // namespace

class Screens : public LinkTest {
protected:
    WizardPageContext context;
};

TEST_F(Screens, DISABLED_AddDeviceWizard)
{
    zrdsim::SetDelays(5, 5, 600000);
    // The phone's answer is held: the link waits at the PIN view while its picture is taken
    // (a PIN it does not know alone fails the link before that).
    zrdsim::SimPeer phone = ScriptedPeer(kPhoneMac, L"Phone", LUMBRA_WPS_PUSHBUTTON | LUMBRA_WPS_DISPLAY);
    phone.pin = L"00000000";
    phone.acceptLinks = true;
    ASSERT_EQ(0u, zrdsim::AddPeer(phone));
    ASSERT_EQ(0u, zrdsim::HoldLinkAnswer(kPhoneMac, true));
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"A television with a name that fills its field")));
    SetLocalPinMode(L"12345670");
    context.OwnerWindow = main.window.Window();
    SheetRun run([&] { RunAddDeviceWizard(&context, false); });
    HWND list = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (list = GetDlgItem(run.Page(), IDC_DEVICE_LIST)) && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) >= 2; }));
    LVITEMW state = {};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, (LPARAM)&state);
    Save(run.Sheet(), L"add-devices");
    PropertySheet::PressButton(run.Sheet(), PSBTN_NEXT);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_LOCAL_PIN_LINE)) != 0; }));
    Save(run.Sheet(), L"add-local-pin");
    run.Select(1);
    Save(run.Sheet(), L"add-success");
    run.Select(2);
    Save(run.Sheet(), L"add-failure");
}

TEST_F(Screens, DISABLED_AddDeviceTryAgain)
{
    zrdsim::SetRadio(false);
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    SheetRun run([&] { RunAddDeviceWizard(&context, false); });
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(run.Page(), IDC_TRY_AGAIN_TEXT)) != 0; }));
    Save(run.Sheet(), L"add-try-again");
}

TEST_F(Screens, DISABLED_PinModeWizard)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = QueuedRequest(w, L"Asking Phone", LUMBRA_WPS_DISPLAY);
    ASSERT_FALSE(HasFailure());
    SheetRun run([&] { RunPinModeWizard(&context, main.window.Window(), &request); });
    Save(run.Sheet(), L"pin-entry");
    run.Select(1);
    Save(run.Sheet(), L"pin-success");
    run.Select(2);
    Save(run.Sheet(), L"pin-failure");
}

TEST_F(Screens, DISABLED_SettingsSheet)
{
    SheetRun run([] { RunSettingsSheet(); });
    Save(run.Sheet(), L"settings-adapter");
    run.Select(1);
    Save(run.Sheet(), L"settings-mode");
}

TEST_F(Screens, DISABLED_IncomingRequest)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = QueuedRequest(w, L"A phone with a long name\\x", LUMBRA_WPS_PUSHBUTTON);
    ASSERT_FALSE(HasFailure());
    std::atomic<DWORD> threadId{0};
    std::thread ui([&] {
        threadId = GetCurrentThreadId();
        CWFDAccRej dialog(*lm, request);
        dialog.DoModal(main.Window());
    });
    WaitFor([&] { return threadId != 0; });
    HWND dialog = ShownWindowOf(threadId, L"#32770");
    if (dialog) Save(dialog, L"tray-incoming-request");
    EXPECT_NE(nullptr, dialog);
    // Rejected, or the thread ends with the request once the dialog could not be made.
    if (dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ui.join();
}

// Run on its own at a timing scale that leaves the bar some seconds to run (tools/screens).
TEST_F(Screens, DISABLED_ConnectionProgress)
{
    lm->SetProgressWindowFactory([this](const std::wstring& name, HWND owner) {
        return CConnProgDlg::CreateFor(*lm, name, owner);
    });
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> threadId{0};
    std::atomic<bool> started{false};
    std::thread ui([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        threadId = GetCurrentThreadId();
        if (lm->ShowConnProgress(L"Living Room TV")) window = lm->ProgressWindow().Get();
        started = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
    WaitFor([&] { return started.load(); });
    HWND shown = window;
    // A bar part-way along: a tenth of its steps.
    EXPECT_TRUE(WaitFor([&] {
        return shown && SendDlgItemMessageW(shown, IDC_PROGRESS_BAR, PBM_GETPOS, 0, 0) >= CConnProgDlg::kTicks / 10;
    }, 60000));
    if (shown) Save(shown, L"tray-connection-progress");
    EXPECT_TRUE(IsWindow(shown)) << "the window timed out before its picture";
    if (IsWindow(shown)) PostMessageW(shown, WM_COMMAND, IDOK, 0);
    PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    ui.join();
    lm->SetProgressWindowFactory(nullptr);
}

// The real main window opens its menu on a click of the icon; the picture is taken while the
// menu is tracked, with the submenu of remembered devices open.
TEST_F(Screens, DISABLED_TrayMenu)
{
    for (const auto& device : {std::make_pair(kPhoneMac, L"Phone"), std::make_pair(kTvMac, L"Living Room TV")}) {
        std::wstring key = kDevicesPath + L"\\" + MacText(device.first);
        SetRaw(key, L"DeviceName", REG_SZ, device.second, DWORD(wcslen(device.second) + 1) * sizeof(wchar_t));
        SetDword(key, L"AuthnPeriod", CWifiPeerDevCfg::kUnlimitedPeriod);
    }
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> threadId{0};
    UINT iconId = 0;
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread ui([&] {
        auto main = std::make_unique<WFDMainWindow>(WorkerCommands{}, nullptr);
        if (main->Create()) {
            main->InitMainWindow();
            iconId = main->TrayIconId();
            window = main->Window();
        }
        threadId = GetCurrentThreadId();
        SetEvent(ready.Get());
        MSG msg;
        while (window && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.Get(), 30000));
    HWND hwnd = window;
    if (hwnd) {
        // Posted: the menu is tracked inside the handler.
        PostMessageW(hwnd, WM_TRAY_NOTIFY, iconId, WM_RBUTTONDOWN);
        HWND menu = ShownWindowOf(threadId, L"#32768");
        EXPECT_NE(nullptr, menu);
        if (menu) {
            Save(menu, L"tray-menu");
            // The menu loop takes keys from the thread's queue: up to the last item, the
            // remembered devices, and open it.
            for (WPARAM key : {WPARAM(VK_UP), WPARAM(VK_RIGHT)}) PostMessageW(hwnd, WM_KEYDOWN, key, 0);
            HWND sub = nullptr;
            WaitFor([&] {
                HWND found = FindWindowExW(nullptr, nullptr, L"#32768", nullptr);
                for (; found; found = FindWindowExW(nullptr, found, L"#32768", nullptr))
                    if (found != menu && IsWindowVisible(found)) sub = found;
                return sub != nullptr;
            });
            EXPECT_NE(nullptr, sub);
            RECT both = {}, one = {}, two = {};
            if (sub && GetWindowRect(menu, &one) && GetWindowRect(sub, &two) && UnionRect(&both, &one, &two)) {
                EXPECT_TRUE(SaveScreenPicture(both, L"tray-menu-devices"));
            }
            for (int i = 0; i < 2; ++i) PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
            EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(menu); }));
        }
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    ui.join();
    LumbraInitialize(0); // the window's end uninitialised the library, as at the program's end
}
