// The link manager: singleton, resource binding, windows, listen, discovery and link start.
#include "WifiWrapperInterface.h"

#include "LinkSecurity.h"
#include "MacText.h"
#include "PeerQueryResponder.h"
#include "ResourceHandle.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "TrayMessages.h"
#include "WifiCfg.h"
#include "WifiDevHdlrThrd.h"
#include "WifiPersistentCfg.h"

#include <cstring>
#include <mutex>

namespace {

// One shared object ties the wireless wrapper to the tray's windows: it starts and stops
// listening, picks the peer to link with, answers incoming requests and owns the device handler
// thread. A link starts by storing the peer as the target, then sets up security and only then
// asks the wrapper to connect. Windows, target, discovery and handler thread each have their own
// lock, because calls come from several threads. The main window, the progress factory and the
// responder starter are registered from outside, and the code copes when the window or the factory
// is absent.
std::mutex g_instanceLock;
CWifiWrapperInterface* g_instance = nullptr;

using WaitInstallFn = DWORD(WINAPI*)(DWORD timeoutMs);

} // namespace

// The first call creates the object, and so does the first call after ReleaseInstance. The
// constructor runs with the lock held and must not call back into this function, since the mutex
// is not recursive.
CWifiWrapperInterface* CWifiWrapperInterface::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) g_instance = new CWifiWrapperInterface();
    return g_instance;
}

void CWifiWrapperInterface::ReleaseInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    // The destructor runs under the instance lock and waits for threads, so code on those threads
    // must not call GetInstance while it ends.
    delete g_instance;
    g_instance = nullptr;
}

// Both events are manual-reset and start unsignalled, so once set they stay set until reset. The
// responder's callback captures this object, which is why the destructor stops the responder
// first.
CWifiWrapperInterface::CWifiWrapperInterface()
    : m_wrapper(CLumbraWrapper::GetInstance()),
      m_sendToWakeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_responderStopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_responder(std::make_unique<CPeerQueryResponder>(
          [this](std::wstring& list) { return ObtainConnectedPeerDeviceDetails(list); }))
{
}

CWifiWrapperInterface::~CWifiWrapperInterface()
{
    SetEvent(m_responderStopEvent.Get());
    m_responder->Stop();
    // The pause gives the progress window time to handle the posted OK, and it is skipped when the
    // post did not succeed.
    if (m_progressWindow.Post(WM_COMMAND, IDOK)) Sleep(TimingMs(Timing::ProgressClosePause));
    m_progressWindow.Clear();
    m_wizardPage.Clear();
    m_deviceList.Clear();
    // The main window is forgotten before the handler thread is stopped, so the thread's last
    // steps find no window to call.
    SetMainWindow(nullptr);
    StopDevHdlrThrd();
}

// ---- Resource library ----

bool CWifiWrapperInterface::LoadResourceLibrary()
{
    if (TobrinthWrapper::LoadResourceDll()) return true;
    TobrinthWrapper::UnloadResourceDll(); // a failed load leaves the count as it was
    return false;
}

void CWifiWrapperInterface::FreeResourceLibrary()
{
    TobrinthWrapper::UnloadResourceDll();
}

// ---- Windows ----

void CWifiWrapperInterface::SetMainWindow(ITrayMainWindow* mainWindow)
{
    CAutoLock lock(m_windowLock);
    m_mainWindow = mainWindow;
}

ITrayMainWindow* CWifiWrapperInterface::MainWindow() const
{
    // The lock covers the reading of the pointer, not its later use: the window object must
    // outlive the calls made through it, and it is taken out with SetMainWindow(nullptr).
    CAutoLock lock(m_windowLock);
    return m_mainWindow;
}

void CWifiWrapperInterface::RegisterWizardPage(HWND page, HWND deviceList)
{
    m_wizardPage.Set(page);
    m_deviceList.Set(deviceList);
}

void CWifiWrapperInterface::UnregisterWizardPage(HWND page)
{
    // Only the page that is registered drops the registration, list included.
    if (m_wizardPage.Get() != page) return;
    m_wizardPage.ClearIf(page);
    m_deviceList.Clear();
}

void CWifiWrapperInterface::SetProgressWindowFactory(ProgressWindowFactory factory)
{
    CAutoLock lock(m_windowLock);
    m_progressFactory = std::move(factory);
}

void CWifiWrapperInterface::SetResponderStarter(ResponderStarter starter)
{
    CAutoLock lock(m_windowLock);
    m_responderStarter = std::move(starter);
}

bool CWifiWrapperInterface::ShowConnProgress(const std::wstring& deviceName)
{
    ProgressWindowFactory factory;
    {
        CAutoLock lock(m_windowLock);
        // The factory is copied out and called without the lock, so creating the window does not
        // hold up other threads that need the registrations.
        factory = m_progressFactory;
    }
    ITrayMainWindow* main = MainWindow();
    HWND window = factory ? factory(deviceName, main ? main->Window() : nullptr) : nullptr;
    // A null result is stored as well, so a failed creation does not leave an earlier window
    // registered.
    m_progressWindow.Set(window);
    if (!window) return false;
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    return true;
}

void CWifiWrapperInterface::StopListenTimer()
{
    if (ITrayMainWindow* main = MainWindow()) main->StopListenTimer();
}

void CWifiWrapperInterface::ShowErrorBox(UINT textId, const std::wstring& argument)
{
    if (!LoadResourceLibrary()) return;
    std::wstring title = LoadStr(IDS_APP_TITLE);
    std::wstring text = LoadStr(textId);
    // The strings are already copied, so the library can go before the message box, which blocks
    // until the user answers.
    FreeResourceLibrary();
    if (!argument.empty()) {
        std::wstring format = text;
        // The buffer has room for format, argument and 64 spare characters. With "%s failed" and
        // "Lab" that is 9 + 3 + 64 = 76, and the result is cut to 10. If the text were truncated,
        // the call would return a negative value and the length would come from the terminator.
        text.assign(format.size() + argument.size() + 64, L'\0');
        int n = _snwprintf_s(&text[0], text.size(), _TRUNCATE, format.c_str(), argument.c_str());
        text.resize(n < 0 ? wcslen(text.c_str()) : (size_t)n);
    }
    ITrayMainWindow* main = MainWindow();
    MessageBoxW(main ? main->Window() : nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

void CWifiWrapperInterface::ShowConnectionFailedBox()
{
    ShowErrorBox(IDS_CONNECTION_FAILED, Target().DisplayName);
}

// ---- Listen and discovery ----

bool CWifiWrapperInterface::StartListen()
{
    // The call works as a switch: while a listen is running it stops it and still returns true, so
    // true does not mean that listening is on.
    if (m_wrapper->IsListenDiscoveryRunning()) {
        StopDiscovery();
        return true;
    }
    if (StartDiscovery(true)) {
        // The handler thread consumes the wrapper's events; if it already runs, this call changes
        // nothing.
        StartDevHdlrThrd();
        if (ITrayMainWindow* main = MainWindow()) main->StartListenTimer();
        return true;
    }
    ShowErrorBox(IDS_LISTEN_FAILED, std::wstring());
    return false;
}

bool CWifiWrapperInterface::StartDiscovery(bool listenOnly)
{
    CAutoLock lock(m_discoveryLock);
    // A running discovery is stopped together with its listen timer before the new one starts, so
    // the timer of an old listen cannot cut into the new run. StartListen sets the timer again
    // after success.
    if (m_wrapper->IsDiscoveryRunning()) {
        m_wrapper->StopWFDDeviceDiscovery();
        StopListenTimer();
    }
    return m_wrapper->StartWFDDeviceDiscovery(listenOnly);
}

bool CWifiWrapperInterface::StopDiscovery()
{
    // Under the same lock, so that a stop never interleaves with a start's stop-then-start.
    CAutoLock lock(m_discoveryLock);
    bool stopped = m_wrapper->StopWFDDeviceDiscovery();
    StopListenTimer();
    return stopped;
}

void CWifiWrapperInterface::SignalDeviceListEvent()
{
    // Setting the event by hand makes the handler thread refill the device list from peers already
    // known. With no peers there is nothing to show and the event stays as it is.
    if (m_wrapper->GetPeerCount() > 0) m_wrapper->SetDeviceEvent(true, CLumbraWrapper::EventPeerList);
}

// ---- Target ----

CLUMBRA_WFD_PEER_INFO CWifiWrapperInterface::Target() const
{
    CAutoLock lock(m_targetLock);
    // Callers get a copy made under the lock, so a later SetTarget does not change what they hold.
    return m_target;
}

void CWifiWrapperInterface::SetTarget(const CLUMBRA_WFD_PEER_INFO& peer)
{
    CAutoLock lock(m_targetLock);
    CopyPeerInfo(&m_target, &peer);
}

// ---- Links ----

bool CWifiWrapperInterface::StartCreatingLink(int index, bool sendTo)
{
    LumbraPeerPtr peer;
    if (!m_wrapper->GetPeerAt(index, peer)) return false;
    // A lookup that succeeds but yields no record returns true without starting a link.
    if (!peer) return true;
    BYTE mac[6];
    memcpy(mac, peer->DeviceMac, 6);
    SetTarget(*peer);
    if (!ConfigureLinkSecurity()) return false;
    {
        // The flags are set after SetTarget, because that call overwrites the whole record. In the
        // other order the peer's own values would replace them.
        CAutoLock lock(m_targetLock);
        m_target.SendTo = sendTo ? 1 : 0;
        m_target.OwnLink = 1;
    }
    TraceInfo(L"SendTo Value in StartCreatingLink: %d\n", sendTo ? 1 : 0);
    return m_wrapper->CreateLink(mac);
}

bool CWifiWrapperInterface::StartCreatingLink(const BYTE mac[6])
{
    LumbraPeerPtr peer;
    bool found = m_wrapper->FindPeerByMAC(mac, peer);
    // A failed lookup gives false; a successful one without a record gives true, and no link is
    // started in either case.
    if (!found || !peer) return found;
    SetTarget(*peer);
    if (!ConfigureLinkSecurity()) return false;
    // The progress window is told only after the security setup has succeeded, and before the
    // wrapper starts the link.
    m_progressWindow.Post(WM_CONN_PROGRESS_DEVICE);
    {
        CAutoLock lock(m_targetLock);
        m_target.SendTo = 0;
        m_target.OwnLink = 1;
    }
    TraceInfo(L"SendTo Value in StartCreatingLink: %d\n", 0);
    return m_wrapper->CreateLink(mac);
}

// The leading :: selects the free function; inside this method the plain name would find the
// member, which takes no argument.
bool CWifiWrapperInterface::ConfigureLinkSecurity()
{
    // The wrapper's form falls back to push button when no PIN can be read.
    return ::ConfigureLinkSecurity(*m_wrapper);
}

void CWifiWrapperInterface::CopyPeerInfo(CLUMBRA_WFD_PEER_INFO* destination, const CLUMBRA_WFD_PEER_INFO* source)
{
    // Null pointers and a copy onto itself leave the destination untouched.
    if (!destination || !source || destination == source) return;
    // The record's own copy takes every field and a fresh copy of the blob (or none).
    *destination = *source;
    TraceInfo(L"WFD Device Role and SendTo Flag: %d,%d\n", source->DeviceRole, source->SendTo);
}

bool CWifiWrapperInterface::ApplyLocalSettings()
{
    CWifiLocalSettingsCfg settings;
    settings.Read();
    TraceInfo(L"GO Owner value : %d\n", settings.NetworkOwnerIntent);
    CWFDConfigData config;
    bool queried = m_wrapper->QueryAllWFDProperties(config);
    // The persistent groups are not needed here and are released before the result is checked, so
    // both ways out free them.
    CWifiPersistentCfg::FreePersistentData(config.PersistentGroups);
    if (!queried) return false;
    // Only the stored value 1 asks for the group-owner role; every other value takes the default
    // intent.
    config.GroupOwnerIntent = settings.NetworkOwnerIntent == 1 ? LUMBRA_GO_INTENT_OWNER : LUMBRA_GO_INTENT_DEFAULT;
    m_wrapper->SetWFDProperty(LUMBRA_WFD_PROP_DEVICE, config);
    return true;
}

// Waits until no device installation has been pending for a whole quiet period. It returns 0 when
// the system function cannot be reached and 1 otherwise, even after a timeout, so the result does
// not tell whether installations have finished.
DWORD CWifiWrapperInterface::WaitNoPendingInstallEvents()
{
    DWORD start = GetTickCount();
    // This finds the library only if the process has already loaded it, and it adds no reference.
    if (!m_setupApi) m_setupApi = GetModuleHandleW(L"setupapi.dll");
    if (!m_setupApi) {
        TraceInfo(L"GetModuleHandle returned NULL for SetupAPI\n");
        return 0;
    }
    auto wait = reinterpret_cast<WaitInstallFn>(GetProcAddress(m_setupApi, "CMP_WaitNoPendingInstallEvents"));
    if (!wait) {
        TraceInfo(L"CMP_WaitNoPendingInstallEvents NULL Value\n");
        return 0;
    }
    const DWORD limit = TimingMs(Timing::InstallWaitLimit);
    const DWORD quiet = TimingMs(Timing::InstallQuietPeriod);
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 it gives 32 ms.
    while (GetTickCount() - start < limit) {
        if (wait(limit - (GetTickCount() - start)) != 0) {
            TraceError(L"CMP_WaitNoPendingInstallEvents: timeout(%d) or failed\n", TimingBaseMs(Timing::InstallWaitLimit));
            return 1;
        }
        DWORD noted = GetTickCount();
        DWORD last = 0;
        // One quiet moment is not enough, since a new installation may follow the last. Each poll
        // has a zero timeout; a nonzero answer means something is pending again and sends the
        // outer loop back to the long wait.
        do {
            Sleep(TimingMs(Timing::InstallQuietPoll));
            last = wait(0);
        } while (GetTickCount() - noted < quiet && last == 0);
        if (last == 0) {
            TraceInfo(L"CMP_WaitNoPendingInstallEvents: no pending events during %d\n",
                      TimingBaseMs(Timing::InstallQuietPeriod));
            return 1;
        }
    }
    TraceInfo(L"CMP_WaitNoPendingInstallEvents: timeout is elapsed\n");
    return 1;
}

bool CWifiWrapperInterface::AcceptRejectIncomingConnRequest(bool accept, DWORD authnPeriod,
                                                            const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request,
                                                            bool storePin)
{
    if (!request) return false;
    if (accept) {
        CLUMBRA_WFD_PEER_INFO peer;
        auto description = request->Peer;
        CLumbraWrapper::ConvertPeerInfo(peer, description, false);
        // The target is set before the request is answered, so it is already in place when the
        // accepted link starts to report its state.
        SetTarget(peer);
        if (!m_wrapper->SavePeerDevInRegistry(&peer))
            TraceError(L"Failed to write details to registry- AcceptRejectIncomingConnRequest\n");
        // A push-button request carries no PIN to handle, so it goes straight to the answer.
        if (request->WpsConfigMethod != LUMBRA_WPS_PUSHBUTTON) {
            wchar_t pin[10] = {};
            memcpy(pin, request->Pin, sizeof(request->Pin));
            pin[9] = L'\0';
            if (storePin) {
                // When a PIN is to be stored but is empty, the call ends with false before the
                // wrapper's answer is sent.
                if (!pin[0]) return false;
                std::wstring macText;
                bool invalid = false;
                if (FormatMacText(peer.DeviceMac, macText))
                    m_wrapper->WritePIN(false, invalid, macText.c_str(), pin, false);
            }
            // The local PIN is wiped here; the answer below uses the request's own field.
            SecureZeroMemory(pin, sizeof(pin));
        }
    }
    return m_wrapper->AcceptRejectIncomingConnRequest(accept, authnPeriod, request);
}

// ---- Device handler thread ----

bool CWifiWrapperInterface::StartDevHdlrThrd()
{
    CAutoLock lock(m_handlerLock);
    if (m_handlerStarted) return true;
    auto handler = std::make_unique<CWifiDevHdlrThrd>(this);
    // On failure the local pointer destroys the handler and the started flag stays clear, so a
    // later call can try again.
    if (!handler->Create() || !handler->Resume()) {
        TraceError(L"CWifiWrapperInterface: device handler thread not started\n");
        return false;
    }
    m_handlerStop = handler->StopEvent();
    m_handler = std::move(handler);
    m_handlerStarted = 1;
    return true;
}

// Sleeps for ms but wakes early for the handler's stop event or for alsoWake. False means that the
// thread should stop; a timeout or the other event gives true.
bool CWifiWrapperInterface::HandlerPause(DWORD ms, HANDLE alsoWake)
{
    HANDLE events[2];
    DWORD count = 0;
    if (HANDLE stop = m_handlerStop.load()) events[count++] = stop;
    if (alsoWake) events[count++] = alsoWake;
    if (count == 0) {
        Sleep(ms);
        return true;
    }
    DWORD r = WaitForMultipleObjects(count, events, FALSE, ms);
    // The stop event comes first in the array, so it has index 0. Without a stop event that index
    // belongs to alsoWake, which is why the handle is checked too.
    return !(m_handlerStop.load() && r == WAIT_OBJECT_0);
}

bool CWifiWrapperInterface::StopDevHdlrThrd()
{
    // The lock is held through both waits, so a start cannot slip in between. The handler thread
    // itself must therefore not call the start or stop methods while it is being stopped.
    CAutoLock lock(m_handlerLock);
    if (m_handler) {
        // Two waits as long as the old exited-event wait and thread wait together; a thread
        // that still runs then is left to end by itself (its object leaks), never terminated.
        DWORD limit = TimingMs(Timing::DevHdlrStopWait);
        if (m_handler->Stop(limit) || m_handler->Stop(limit)) {
            // The stop event belongs to the handler object, so the shared handle is cleared before
            // that object is destroyed.
            m_handlerStop = nullptr;
            m_handler.reset();
        }
        else {
            TraceError(L"CWifiWrapperInterface::StopDevHdlrThrd - thread did not end in time\n");
            m_handlerStop = nullptr;
            (void)m_handler.release();
        }
    }
    // The flag is cleared after either outcome, so the next start creates a new handler.
    m_handlerStarted = 0;
    return true;
}
