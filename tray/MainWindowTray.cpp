// The main window's icon, balloons, popup menu and incoming requests.
#include "MainWindow.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "Trace.h"
#include "TrayCommands.h"
#include "TrayMenu.h"
#include "TrayPolicy.h"
#include "WifiWrapperInterface.h"

#include <cwchar>

std::atomic<bool> WFDMainWindow::s_menuInUse{false};

namespace {

CWifiWrapperInterface& LinkManager()
{
    return *CWifiWrapperInterface::GetInstance();
}

// The texts of one use, loaded inside one acquire and release of the resource library.
class Texts {
public:
    // The outcome is kept so that the destructor releases the library only after a successful
    // load. A copy would release it twice, hence no copying.
    Texts() : m_loaded(LinkManager().LoadResourceLibrary()) {}
    ~Texts()
    {
        if (m_loaded) LinkManager().FreeResourceLibrary();
    }
    Texts(const Texts&) = delete;
    Texts& operator=(const Texts&) = delete;
    bool Loaded() const { return m_loaded; }

private:
    bool m_loaded;
};

// Without an argument the text comes back as it is, so a percent sign in it is not read as a
// format. Otherwise the buffer has room for both texts and 64 more characters: a format of 20 with
// a name of 10 gets 94.
std::wstring Formatted(UINT id, const std::wstring& argument)
{
    std::wstring format = LoadStr(id);
    if (argument.empty()) return format;
    std::wstring text(format.size() + argument.size() + 64, L'\0');
    int n = _snwprintf_s(&text[0], text.size(), _TRUNCATE, format.c_str(), argument.c_str());
    // A negative result means the text was cut; the buffer is still terminated, so its length is
    // counted instead.
    text.resize(n < 0 ? wcslen(text.c_str()) : (size_t)n);
    return text;
}

// For fixed-size name fields that may be filled to the last character without a terminator: the
// count stops at the field's end.
std::wstring Bounded(const wchar_t* text, size_t chars)
{
    return std::wstring(text, wcsnlen(text, chars));
}

} // namespace

bool WFDMainWindow::UpdateTrayIcon(DWORD status, bool reAdd)
{
    Texts texts;
    if (!texts.Loaded()) return false;
    return m_icon.Update(status, reAdd, LoadStr(IDS_APP_TITLE));
}

void WFDMainWindow::ShowBalloon(UINT textId, UINT titleId, const std::wstring& argument)
{
    Texts texts;
    if (texts.Loaded()) m_icon.Balloon(Formatted(textId, argument), LoadStr(titleId));
}

// The icon follows every status passed in, while the balloon needs a connected peer with a name.
void WFDMainWindow::ShowStatusBalloon(DWORD status, const CLUMBRA_WFD_PEER_INFO& peer)
{
    UpdateTrayIcon(status, false);
    if (status == CLumbraWrapper::StatusConnected && !peer.DisplayName.empty())
        ShowBalloon(IDS_CONNECTED_BALLOON_TEXT, IDS_CONNECTED_BALLOON_TITLE, peer.DisplayName);
}

void WFDMainWindow::OnTrayNotification(UINT iconId, UINT event)
{
    if (!IsTrayIconId(iconId)) return;
    switch (event) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (!DisplayMenu()) TraceError(L"ERROR: WFDMainWindow::OnTrayNotification unable to display the menu resource.\n");
        break;
    case NIN_BALLOONUSERCLICK:
        // This thread leaves the queue alone and only signals; the worker takes the head itself
        // and shows nothing if it has gone by then.
        if (QueuedRequests() && m_worker) m_worker->SetEvent(CWFDMainWindowThrd::BalloonClick);
        break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
        m_icon.Balloon(std::wstring(), std::wstring());
        DropHeadNotification();
        break;
    default:
        break;
    }
}

// True means the menu was shown and closed again. The call blocks while the menu is open, but
// messages are still dispatched, so other handlers of this window can run in the middle of it.
bool WFDMainWindow::DisplayMenu()
{
    // The policy is read again at each opening. When it is off, the thread's message loop is told
    // to end instead of showing a menu.
    if (TrayPolicyOff()) {
        s_menuInUse = false;
        PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
        return false;
    }
    // Test and set in one step, since a click dispatched by the open menu can enter here again.
    // The guard below is declared after this test, so a refused call does not clear the flag of
    // the menu still open.
    if (s_menuInUse.exchange(true)) return false;
    struct Clear {
        ~Clear() { s_menuInUse = false; }
    } clear;
    TrayMenuTexts names;
    TrayMenuState state;
    {
        // The inner block gives the library back before the menu opens; the names are copies and
        // outlive it.
        Texts texts;
        if (!texts.Loaded()) return false;
        names = {LoadStr(IDS_MENU_ADD_DEVICE), LoadStr(IDS_MENU_LISTEN), LoadStr(IDS_MENU_SHOW_DEVICES),
                 LoadStr(IDS_MENU_SETTINGS),   LoadStr(IDS_MENU_CONNECT), LoadStr(IDS_MENU_DISCONNECT),
                 LoadStr(IDS_MENU_RECEIVE_FILES)};
    }
    // Taken before the slower status and list calls, so the menu opens where the user clicked even
    // if the mouse has moved on.
    POINT at{};
    GetCursorPos(&at);
    CWifiWrapperInterface& lm = LinkManager();
    CLumbraWrapper& w = lm.Wrapper();
    state.Status = w.GetLocalDeviceConnectionStatus();
    UpdateTrayIcon(state.Status, false);
    state.Listening = w.IsListenDiscoveryRunning();
    state.FileSendReceive = TrayFileSendReceive();
    if (state.Status == CLumbraWrapper::StatusAvailable) {
        PeerDevList list;
        w.GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
        // A missing entry still adds an empty name. Skipping it would shift the later ones, and
        // the worker would use the chosen index on a different device of the list.
        for (auto& dev : list)
            state.StoredDevices.push_back(dev ? Bounded(dev->DeviceName, CWifiPeerDev::NameChars) : std::wstring());
        w.FreePeerRegDevList(list);
    } else if (state.Status == CLumbraWrapper::StatusConnected) {
        std::vector<CLUMBRA_WFD_PEER_INFO> peers;
        w.CopyConnectedPeers(peers);
        // A link without any listed peer still gets one entry, taken from the link manager's
        // current target.
        if (peers.empty()) peers.push_back(lm.Target());
        for (auto& p : peers) state.LinkedPeers.push_back(p.DisplayName);
    }
    UniqueMenu menu = BuildTrayMenu(names, state);
    if (!menu) return false;
    // A popup menu of a window that is not in the foreground stays open when the user clicks
    // elsewhere, so without the foreground no menu is shown.
    if (!SetForegroundWindow(m_hwnd)) {
        TraceError(L"ERROR: WFDMainWindow::DisplayMenu unable to set the foreground window.\n");
        return false;
    }
    if (!TrackPopupMenu(menu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, m_hwnd, nullptr)) {
        TraceError(L"ERROR: WFDMainWindow::DisplayMenu TrackPopupMenu failed.\n");
        return false;
    }
    PostMessageW(m_hwnd, WM_NULL, 0, 0); // the menu closes when the user clicks elsewhere
    // Ownership is released first, so the menu's handle is destroyed here and not a second time at
    // the end of the scope.
    if (!DestroyMenu(menu.Release())) {
        TraceError(L"ERROR: WFDMainWindow::DisplayMenu unable to destroy loaded menu.\n");
        return false;
    }
    return true;
}

// ---- Incoming requests ----

void WFDMainWindow::HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request)
{
    DisplayIncomingConnRequestBalloon(std::move(request));
}

void WFDMainWindow::DisplayIncomingConnRequestBalloon(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request)
{
    TraceInfo(L"Entering DisplayIncomingConnRequestBalloon\n");
    // The order matters: a request accepted here is already reset to null, and there is nothing
    // left to queue or to refuse.
    if (!request || AutoAcceptKnownDevice(request)) return;
    Texts texts;
    if (!texts.Loaded()) {
        // Nobody can be asked: the peer gets its answer rather than none.
        LinkManager().AcceptRejectIncomingConnRequest(false, 0, request.get(), false);
        return;
    }
    auto notification = std::make_unique<WFDNotification>();
    notification->Kind = 1;
    notification->Request = std::move(request);
    {
        CAutoLock lock(m_queueLock);
        m_queue.push_back(std::move(notification));
    }
    // Shown after the entry is queued, because a click is ignored while the queue is empty.
    m_icon.Balloon(LoadStr(IDS_REQUEST_BALLOON_TEXT), LoadStr(IDS_REQUEST_BALLOON_TITLE));
}

bool WFDMainWindow::FindStoredDevice(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request, DWORD& authnPeriod,
                                     __int64& authnTime)
{
    PeerDevList list;
    CLumbraWrapper& w = LinkManager().Wrapper();
    w.GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
    bool found = false;
    for (auto& dev : list) {
        BYTE mac[6] = {};
        if (dev && ParseMacText(dev->DeviceMacText, mac) && memcmp(mac, request.Peer.DeviceMac, 6) == 0) {
            authnPeriod = dev->AuthnPeriod;
            authnTime = dev->AuthnTime;
            found = true;
            break;
        }
    }
    w.FreePeerRegDevList(list);
    return found;
}

bool WFDMainWindow::AutoAcceptKnownDevice(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>& request)
{
    DWORD period = 0;
    __int64 time = 0;
    // Only a device that the user said to remember, and whose time has not run out.
    if (!request || !FindStoredDevice(*request, period, time) || !CWifiPeerDevCfg::IsAuthorised(time, period))
        return false;
    m_accepted = *request;
    bool storePin = false;
    if (m_accepted.WpsConfigMethod != LUMBRA_WPS_PUSHBUTTON) {
        std::wstring macText, pin;
        DWORD mode = 0;
        if (!FormatMacText(m_accepted.Peer.DeviceMac, macText) || macText == L"00:00:00:00:00:00") return false;
        bool read = LinkManager().Wrapper().ReadPIN(false, macText.c_str(), pin, mode);
        if (!read || pin.empty()) {
            SecureZeroMemory(&pin[0], pin.size() * sizeof(wchar_t));
            return false;
        }
        SecureZeroMemory(m_accepted.Pin, sizeof(m_accepted.Pin));
        wcsncpy_s(m_accepted.Pin, 9, pin.c_str(), 8);
        SecureZeroMemory(&pin[0], pin.size() * sizeof(wchar_t));
        storePin = mode != 1;
    }
    LinkManager().AcceptRejectIncomingConnRequest(true, period, &m_accepted, storePin);
    SecureZeroMemory(m_accepted.Pin, sizeof(m_accepted.Pin));
    request.reset();
    return true;
}

// Test and removal happen under one lock, so the worker and the window's thread cannot both get
// the same entry. The entry is destroyed by the caller, outside the lock.
std::unique_ptr<WFDNotification> WFDMainWindow::TakeHeadNotification()
{
    CAutoLock lock(m_queueLock);
    if (m_queue.empty()) return nullptr;
    std::unique_ptr<WFDNotification> head = std::move(m_queue.front());
    m_queue.pop_front();
    return head;
}

void WFDMainWindow::DropHeadNotification()
{
    TakeHeadNotification(); // forgotten: nothing is sent to the peer
}

// A snapshot: the worker may take an entry as soon as the lock is released.
size_t WFDMainWindow::QueuedRequests() const
{
    CAutoLock lock(m_queueLock);
    return m_queue.size();
}
