// The hidden main window: start-up and clean-up, commands, timers and private messages.
#include <winsock2.h> // before <windows.h>, as Winsock asks
#include "MainWindow.h"

#include "HalcyxRes.h"
#include "LumbraWrapper.h"
#include "MessageBoxId.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayCommands.h"
#include "TrayMessages.h"
#include "TrayPolicy.h"
#include "WifiCfg.h"
#include "WifiWrapperInterface.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {

// Ties the tray icon, the menu commands, the timers and the background worker to one hidden
// window. Create makes the window and loads the icons, then InitMainWindow starts the library, the
// worker and the pipe servers, in that order. Menu commands mostly become events set on the
// worker, so the long work stays off the window's thread, while timers refresh the icon and end a
// listen that has run too long. Flags such as m_started, m_pipesStarted and m_lumbraInitialised
// record what was really started, and CleanUpMainWindow undoes just that.
constexpr wchar_t kClassName[] = L"HalcyxMainWindowClass";
constexpr wchar_t kDeviceFolder[] = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-08002B30309D}"
                                    L"\\::{EB426932-E80C-48EF-BC3D-ECF1C8EAC935}";

CWifiWrapperInterface& LinkManager()
{
    return *CWifiWrapperInterface::GetInstance();
}

} // namespace

WFDMainWindow::WFDMainWindow(WorkerCommands commands, std::unique_ptr<ITrayPipeServers> pipes)
    : m_commands(std::move(commands)), m_pipes(std::move(pipes))
{
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LINK_CLASS};
    InitCommonControlsEx(&icc);
    WSADATA data;
    // Remembers whether start-up succeeded, because WSACleanup must be called only to match a
    // successful WSAStartup.
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WFDMainWindow::~WFDMainWindow()
{
    CleanUpMainWindow();
    if (m_context.BackgroundBrush) DeleteObject(m_context.BackgroundBrush);
    m_context.BackgroundBrush = nullptr;
}

bool WFDMainWindow::Create()
{
    // A hidden top-level popup, not a child of the desktop: only such a window gets the
    // "TaskbarCreated" broadcast and may come to the foreground for the menu.
    if (!RegisterWindowClass(kClassName) || !::Window::Create(kClassName, kTitle, WS_POPUP, 0, nullptr,
                                                              reinterpret_cast<HMENU>(0))) {
        TraceError(L"ERROR: CMainWindow::Create CWnd::Create failed.\n");
        return false;
    }
    // The order matters: SetIcons below takes them by position as available, connected,
    // unavailable.
    const UINT ids[3] = {IDI_AVAILABLE, IDI_CONNECTED, IDI_UNAVAILABLE};
    for (int i = 0; i < 3; ++i) m_icons[i].Reset(LoadIconW(ProgramModule(), MAKEINTRESOURCEW(ids[i])));
    m_icon.SetWindow(m_hwnd);
    m_icon.SetIcons(m_icons[0].Get(), m_icons[1].Get(), m_icons[2].Get());
    return true;
}

void WFDMainWindow::InitMainWindow()
{
    m_listenTimer = 0;
    // Set before the policy check, so the status is polled even when no worker is started.
    m_statusTimer = SetTimer(m_hwnd, TIMER_STATUS_FIRST, TimingMs(Timing::TrayStatusFirstPoll), nullptr);
    m_context.OwnerWindow = m_hwnd;
    m_context.BackgroundBrush = CreateSolidBrush(RGB(255, 255, 255));
    if (TrayPolicyOff() || m_worker) return;
    // Set ahead of the steps that can fail, so that clean-up runs StopRadioWork even after a
    // partial start, for example when the worker cannot be created.
    m_started = true;
    Sleep(TimingMs(Timing::TrayStartupDelay));
    UpdateTrayIcon(CLumbraWrapper::StatusUnavailable, false);
    if (LumbraInitialize(0) != 0)
        TraceError(L"Unable to initialize lumbra library\n");
    else
        m_lumbraInitialised = true;
    // The link manager learns of this window before the worker and the pipe servers run.
    LinkManager().SetMainWindow(this);
    auto worker = std::make_unique<CWFDMainWindowThrd>(this, &m_context, m_commands);
    if (!worker->Create()) return;
    // The member is filled before Resume, so the worker is already reachable through m_worker when
    // its thread begins to run.
    m_worker = std::move(worker);
    m_worker->Resume();
    if (m_pipes && !m_pipesStarted) {
        m_pipes->Start(m_hwnd);
        m_pipesStarted = true;
    }
}

void WFDMainWindow::CleanUpMainWindow()
{
    // Clean-up can be repeated: each flag, timer id and handle it depends on is cleared or tested,
    // so a later call from the destructor does not stop the same things again.
    m_icon.Remove();
    if (m_started) StopRadioWork();
    m_started = false;
    if (m_winsock) WSACleanup();
    m_winsock = false;
    m_app = nullptr;
    if (m_hwnd) {
        KillTimer(m_hwnd, m_statusTimer);
        KillTimer(m_hwnd, TIMER_LISTEN);
    }
    m_statusTimer = 0;
    m_listenTimer = 0;
    CAutoLock lock(m_queueLock);
    m_queue.clear();
}

void WFDMainWindow::StopRadioWork()
{
    CWifiWrapperInterface& lm = LinkManager();
    // Stops come in order: discovery, the pipe servers, the worker, then the device handler, and
    // the library only after all of them.
    if (lm.Wrapper().IsListenDiscoveryRunning() || lm.Wrapper().IsDiscoveryRunning()) lm.StopDiscovery();
    if (m_pipes && m_pipesStarted) m_pipes->Stop();
    m_pipesStarted = false;
    if (m_worker && !m_worker->Shutdown(TimingMs(Timing::TrayWorkerExitWait))) {
        // Still inside something that would not end: it is left to the end of the process
        // rather than terminated holding a lock.
        TraceError(L"WFDMainWindow: the worker thread did not end\n");
        // Giving up ownership keeps the unique_ptr from destroying an object its thread is still
        // using; the reset below then does nothing.
        m_worker.release();
    }
    m_worker.reset();
    // The device handler calls into this window: it ends before the window is forgotten.
    lm.StopDevHdlrThrd();
    lm.SetMainWindow(nullptr);
    m_icon.Remove(); // the device handler may have put it back meanwhile
    if (m_lumbraInitialised && LumbraUninitialize(0) != 0) TraceError(L"Unable to uninitialize lumbra library\n");
    m_lumbraInitialised = false;
}

// ---- Messages ----

LRESULT WFDMainWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TRAY_NOTIFY:
        OnTrayNotification((UINT)wParam, (UINT)lParam);
        return 0;
    case WM_CONN_PROGRESS:
        OnShowConnProgress(wParam, lParam);
        return 1;
    case WM_CONN_FAILED:
        LinkManager().ShowConnectionFailedBox();
        return 1;
    case WM_CANCEL_CONNECT:
        // Posted by the progress window's Cancel; the event passes the request to the worker's
        // thread.
        if (m_worker) m_worker->SetEvent(CWFDMainWindowThrd::Cancel);
        return 1;
    case WM_SENDTO_LINK_READY:
        if (m_pipes) m_pipes->SignalSendToLinkReady();
        return 1;
    default:
        return ::Window::OnMessage(msg, wParam, lParam);
    }
}

bool WFDMainWindow::OnRegisteredMessage(UINT msg, WPARAM, LPARAM, LRESULT& result)
{
    // Explorer broadcasts this message when it creates the taskbar anew, which has lost the icons
    // added before. The icon is put back with the status read now.
    if (msg != TaskbarCreatedMessage()) return false;
    UpdateTrayIcon(LinkManager().Wrapper().GetLocalDeviceConnectionStatus(), true);
    result = 0;
    return true;
}

bool WFDMainWindow::OnClose()
{
    TraceInfo(L"WFDMainWindow::OnClose\n");
    // Closing only leaves a trace here; the message loop ends through OnDestroy, which posts the
    // quit message.
    return false;
}

void WFDMainWindow::OnDestroy()
{
    m_icon.Remove();
    PostQuitMessage(0);
}

bool WFDMainWindow::RefuseWhenBusy(bool& handled)
{
    handled = true;
    if (!m_worker->IsBusy()) return false;
    CWifiWrapperInterface& lm = LinkManager();
    // Without texts there is no box: the refused command goes on to default handling.
    handled = lm.LoadResourceLibrary();
    if (handled) {
        MessageBoxById(m_hwnd, IDS_BUSY, IDS_APP_TITLE, MB_OK | MB_ICONEXCLAMATION);
        lm.FreeResourceLibrary();
    }
    return true;
}

bool WFDMainWindow::OnCommand(WORD id, WORD, HWND)
{
    using T = CWFDMainWindowThrd;
    if (id == ID_SHOW_DEVICES) {
        ShowDevices();
        return true;
    }
    bool stored = id >= ID_STORED_DEVICE_FIRST && id <= ID_STORED_DEVICE_LAST;
    bool ours = id == ID_ADD_DEVICE || id == ID_SETTINGS || id == ID_LISTEN || id == ID_RECEIVE_FILES ||
                id == ID_ADD_DEVICE_SENDTO || id == ID_DISCONNECT;
    if (!ours && !stored) return false;
    if (!m_worker) return true;
    CLumbraWrapper& w = LinkManager().Wrapper();
    bool handled = true;
    auto startUnlessBusy = [&](T::Event event) {
        if (!RefuseWhenBusy(handled)) m_worker->SetEvent(event);
        return handled;
    };
    switch (id) {
    case ID_ADD_DEVICE:
        return startUnlessBusy(T::AddDevice);
    case ID_SETTINGS:
        return startUnlessBusy(T::Settings);
    case ID_ADD_DEVICE_SENDTO:
        return startUnlessBusy(T::AddDeviceSendTo);
    case ID_LISTEN:
        if (RefuseWhenBusy(handled)) return handled;
        if (w.IsListenDiscoveryRunning())
            LinkManager().StopDiscovery();
        else
            m_worker->SetEvent(T::Listen);
        return true;
    case ID_RECEIVE_FILES:
        if (w.GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusAvailable && !w.IsListenDiscoveryRunning())
            m_worker->SetEvent(T::Listen);
        m_worker->SetEvent(T::FileReceive);
        return true;
    case ID_DISCONNECT:
        if (!m_worker->IsBusy()) m_worker->SetEvent(T::Disconnect);
        return true;
    default: // a stored device; a busy worker drops it without a word
        if (!m_worker->IsBusy()) {
            m_worker->SetStoredDeviceCommand(id);
            m_worker->SetEvent(T::StoredDevice);
        }
        return false;
    }
}

void WFDMainWindow::ShowDevices()
{
    HINSTANCE r = ShellExecuteW(nullptr, L"open", kDeviceFolder, nullptr, nullptr, SW_SHOWNORMAL);
    if ((INT_PTR)r < 32)
        TraceError(L"Launching Show Wi-Fi devices failed:%x,%d\n", GetLastError(), (int)(INT_PTR)r);
    else
        TraceInfo(L"Launched Show Wi-Fi devices : %x\n", (unsigned)(INT_PTR)r);
}

// ---- Timers ----

void WFDMainWindow::OnTimer(UINT_PTR id)
{
    if (id == TIMER_STATUS_FIRST || id == TIMER_STATUS_POLL) OnStatusPoll(id);
    if (id == TIMER_LISTEN) OnListenTimeout();
}

void WFDMainWindow::OnStatusPoll(UINT_PTR timer)
{
    DWORD status = LinkManager().Wrapper().GetLocalDeviceConnectionStatus();
    // The first timer keeps its own interval until the status is 1 or 2, then gives way to the
    // regular poll. With status 0, for example, it simply fires again.
    if (timer == TIMER_STATUS_FIRST && (status == 1 || status == 2)) {
        KillTimer(m_hwnd, TIMER_STATUS_FIRST);
        m_statusTimer = SetTimer(m_hwnd, TIMER_STATUS_POLL, TimingMs(Timing::TrayStatusPoll), nullptr);
    }
    UpdateTrayIcon(status, false);
}

void WFDMainWindow::OnListenTimeout()
{
    CWifiWrapperInterface& lm = LinkManager();
    if (lm.Wrapper().IsListenDiscoveryRunning() || lm.Wrapper().IsDiscoveryRunning()) lm.StopDiscovery();
    // The balloon appears only if the status is still available, so a listen that led to a
    // connection gets no time-out notice.
    if (lm.Wrapper().GetLocalDeviceConnectionStatus() == CLumbraWrapper::StatusAvailable)
        ShowBalloon(IDS_LISTEN_TIMEOUT_TEXT, IDS_LISTEN_TIMEOUT_TITLE);
    StopListenTimer();
}

UINT WFDMainWindow::ListenTimeoutMs()
{
    CWifiLocalSettingsCfg settings;
    LONG minutes = 3;
    if (settings.Read() == ERROR_SUCCESS && (LONG)settings.ListenTime > 3) minutes = (LONG)settings.ListenTime;
    // A large ListenTime must not wrap round to a short time-out.
    ULONGLONG ms = (ULONGLONG)minutes * TimingMs(Timing::ListenMinute);
    return ms < USER_TIMER_MAXIMUM ? (UINT)ms : USER_TIMER_MAXIMUM;
}

void WFDMainWindow::StartListenTimer()
{
    if (m_listenTimer) KillTimer(m_hwnd, TIMER_LISTEN);
    m_listenTimer = SetTimer(m_hwnd, TIMER_LISTEN, ListenTimeoutMs(), nullptr);
}

void WFDMainWindow::StopListenTimer()
{
    KillTimer(m_hwnd, TIMER_LISTEN);
    m_listenTimer = 0;
}

// ---- Connection progress ----

void WFDMainWindow::OnShowConnProgress(WPARAM show, LPARAM index)
{
    CWifiWrapperInterface& lm = LinkManager();
    if (show == 1) {
        PeerDevList list;
        // The index refers to a position in this freshly read list. An index out of range or an
        // empty entry leaves the name empty, and the window is still shown.
        lm.Wrapper().GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
        std::wstring name;
        if (index >= 0 && (size_t)index < list.size() && list[index]) {
            const wchar_t* text = list[index]->DeviceName;
            // The length is bounded by NameChars, so a name that fills its field without a
            // terminator is not read past its end.
            name.assign(text, wcsnlen(text, CWifiPeerDev::NameChars));
            size_t first = name.find_first_not_of(L" \t"), last = name.find_last_not_of(L" \t");
            // Cuts blanks and tabs at both ends: with two leading blanks, "TV" and one trailing
            // blank, first is 2 and last is 3, so substr(2, 2) keeps "TV". A name of blanks alone
            // becomes empty.
            name = first == std::wstring::npos ? std::wstring() : name.substr(first, last - first + 1);
        }
        // The name was copied above, so the list can be freed before it is used.
        lm.FreePeerRegDevList(list);
        lm.ShowConnProgress(name);
        return;
    }
    HWND progress = lm.ProgressWindow().Get();
    if (progress && IsWindow(progress)) {
        // IDOK rather than IDCANCEL, because the dialog's OnCancel would also ask for the
        // connection to be cancelled.
        PostMessageW(progress, WM_COMMAND, IDOK, 0);
        Sleep(TimingMs(Timing::ProgressClosePause));
    }
    lm.ForgetProgressWindow(progress);
}
