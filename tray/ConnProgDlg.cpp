// The connection-progress window: device name, a bar that fills in 150 seconds, Cancel.
#include "ConnProgDlg.h"

#include "CmnPageSetup.h"
#include "TobrinthIds.h"
#include "Timing.h"
#include "Trace.h"
#include "TrayDialogIds.h"
#include "TrayMessages.h"
#include "WifiWrapperInterface.h"

#include <commctrl.h>

namespace {

// Runs the small window shown while a connection is being made. CreateFor builds the object and
// its window, then a timer steps the bar until OnOK, OnCancel or the last tick ends it. Outcomes
// go to the owner window as posted messages, while OnCancel also acts on the link manager
// directly. The object belongs to its window: OnFinalMessage deletes it once the window is
// destroyed, so the handlers touch no member after DestroyWindow.
void CentreOverDesktop(HWND hwnd)
{
    RECT desktop, own;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(hwnd, &own);
    // Half of the spare space goes on each side: a desktop 1920 wide and a window 400 wide give x
    // = 760.
    SetWindowPos(hwnd, nullptr, (desktop.right - desktop.left - (own.right - own.left)) / 2,
                 (desktop.bottom - desktop.top - (own.bottom - own.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

CConnProgDlg::CConnProgDlg(CWifiWrapperInterface& linkManager, std::wstring deviceName)
    : Dialog(IDD_CONN_PROGRESS), m_linkManager(linkManager), m_deviceName(std::move(deviceName))
{
}

CConnProgDlg::~CConnProgDlg()
{
    KillTickTimer();
}

HWND CConnProgDlg::CreateFor(CWifiWrapperInterface& linkManager, const std::wstring& deviceName, HWND owner)
{
    auto* dialog = new CConnProgDlg(linkManager, deviceName);
    dialog->SetOwnerWindow(owner);
    if (!dialog->Create(owner)) {
        // Create can fail before the window exists or after it, when the texts are missing. With a
        // window, OnFinalMessage does the delete, and a second one here would free the object
        // twice.
        HWND hwnd = dialog->GetHwnd();
        if (hwnd) {
            DestroyWindow(hwnd); // the object deletes itself with its window
        } else {
            delete dialog;
        }
        return nullptr;
    }
    return dialog->GetHwnd();
}

bool CConnProgDlg::Create(HWND parent)
{
    m_parent = parent;
    // Top-level without an owner, so it shows even while the main window stays hidden.
    if (!CreateModeless(nullptr)) {
        TraceError(L"ERROR: CConnProgDlg::Create - CWnd::Create failed.\n");
        return false;
    }
    m_window = m_hwnd;
    CentreOverDesktop(m_hwnd);
    std::wstring caption, cancel, status;
    {
        PageTexts texts;
        if (!texts.Loaded()) return false;
        caption = texts.Load(IDS_PROGRESS_CAPTION);
        cancel = texts.Load(IDS_CANCEL);
        status = m_deviceName.empty() ? texts.Load(IDS_PROGRESS_CONNECTING)
                                      : FormatWithText(texts.Load(IDS_PROGRESS_CONNECTING_DEVICE), m_deviceName);
    }
    SetWindowTextW(m_hwnd, caption.c_str());
    SetDlgItemTextW(m_hwnd, IDC_PROGRESS_STATUS, status.c_str());
    SetDlgItemTextW(m_hwnd, IDCANCEL, cancel.c_str());
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS_BAR, PBM_SETSTEP, 1, 0);
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, kTicks));
    // Started last, after the failure returns, so a Create that fails leaves no timer behind.
    m_timer = SetTimer(m_hwnd, TIMER_CONN_PROGRESS, TimingMs(Timing::ConnProgressTick), nullptr);
    return true;
}

LRESULT CConnProgDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CONN_PROGRESS_DEVICE) return OnSetDeviceText();
    return Dialog::OnMessage(msg, wParam, lParam);
}

void CConnProgDlg::OnTimer(UINT_PTR id)
{
    if (!m_timer || id != m_timer) return;
    // Ticks 1 to 150 each move the bar one step; tick 151 finds the count at kTicks, posts the
    // failure and closes.
    if (m_ticks == kTicks) {
        if (m_owner) PostMessageW(m_owner, WM_CONN_FAILED, 0, 0);
        OnOK();
        return;
    }
    ++m_ticks;
    SendDlgItemMessageW(m_hwnd, IDC_PROGRESS_BAR, PBM_STEPIT, 0, 0);
}

LRESULT CConnProgDlg::OnSetDeviceText()
{
    const CLUMBRA_WFD_PEER_INFO target = m_linkManager.Target();
    std::wstring format;
    {
        PageTexts texts;
        if (!texts.Loaded()) return 0;
        format = texts.Load(IDS_PROGRESS_CONNECTING_TO);
    }
    const std::wstring& name = target.DisplayName;
    // A target without a display name leaves the status text from Create in place.
    if (!name.empty()) SetDlgItemTextW(m_hwnd, IDC_PROGRESS_STATUS, FormatWithText(format, name).c_str());
    return 1;
}

void CConnProgDlg::KillTickTimer()
{
    if (m_timer && m_hwnd) KillTimer(m_hwnd, m_timer);
    m_timer = 0;
}

void CConnProgDlg::OnOK()
{
    KillTickTimer();
    DestroyWindow(m_hwnd);
}

void CConnProgDlg::OnCancel()
{
    if (m_owner) PostMessageW(m_owner, WM_CANCEL_CONNECT, 0, 0);
    KillTickTimer();
    if (m_linkManager.Wrapper().GetLocalDeviceConnectionStatus() == 1) {
        // The zero timeout only tests the event. When it is signalled, discovery is stopped;
        // otherwise the link itself is, after the parent has been asked with wParam 0 to close the
        // progress display.
        if (WaitForSingleObject(m_linkManager.Wrapper().DiscoveryEvent(), 0) == WAIT_OBJECT_0) {
            m_linkManager.StopDiscovery();
        } else {
            if (m_parent) PostMessageW(m_parent, WM_CONN_PROGRESS, 0, 0);
            m_linkManager.Wrapper().StopLink();
        }
    }
    // Gone at once rather than hidden until the next close; the link manager forgets it with it.
    DestroyWindow(m_hwnd);
}

void CConnProgDlg::OnFinalMessage()
{
    // Uses the copy taken in Create, since the link manager must be given the handle of a window
    // that is already gone.
    m_linkManager.ForgetProgressWindow(m_window);
    delete this;
}
