// The receive process: its controller thread, and the one lock around the server manager's life.
#include "FTPServerMain.h"

#include "FTPConnWaitPage.h"
#include "FTPFileRxThrd.h"
#include "FTPServerControlPort.h"
#include "RecvFromProgPage.h"
#include "TextUtil.h"
#include "Timing.h"
#include "Trace.h"

#include <mmsystem.h>

namespace {

constexpr int kLocalIpRetries = 25;
constexpr int kMaxCtrlIndex = 9;
constexpr DWORD kCancelSliceMs = 50;

// Creating, using from here, stopping and deleting the manager all take this lock, so that
// Stop and the controller thread never delete it twice or use it after deletion.
CCritSec& ServerLock()
{
    // Built on the first call, and C++ makes that first initialisation thread-safe, so start-up
    // order does not matter.
    static CCritSec lock;
    return lock;
}

// Whether this process's receive made the manager and has not deleted it; under ServerLock.
// Looking never makes one.
bool g_serverMade = false;

// The caller holds ServerLock. The flag is tested first because GetInstance would otherwise make a
// manager just by being asked.
CFTPSrvrConnMgr* ExistingServer()
{
    return g_serverMade ? CFTPSrvrConnMgr::GetInstance() : nullptr;
}

CFTPSrvrConnMgr* MakeServer()
{
    g_serverMade = true;
    return CFTPSrvrConnMgr::GetInstance();
}

bool UsableAddress(const std::wstring& address)
{
    return address.find(L"192.") != std::wstring::npos;
}

} // namespace

CFTPServerMain::CFTPServerMain(HWND owner, Links links)
    : m_stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_owner(owner), m_links(std::move(links))
{
}

// When the controller thread has ended by itself, Run has already deleted the server, so just the
// page thread is left to release. In other cases, a start that never happened included, Stop does
// the full shutdown; its steps skip what does not exist.
CFTPServerMain::~CFTPServerMain()
{
    if (!IsRunning() && ::WaitForSingleObject(m_done.Get(), 0) == WAIT_OBJECT_0) {
        m_rxThread.reset();
        return;
    }
    Stop();
}

bool CFTPServerMain::IsRunning() const
{
    // A thread handle becomes signalled when its thread ends, so a zero wait that times out means
    // the thread still runs. No handle counts as not running.
    return m_thread && ::WaitForSingleObject(m_thread.Get(), 0) == WAIT_TIMEOUT;
}

// The link state read here is just logged: the controller thread waits for the link itself, so
// starting before the connection is up is allowed. A second call during a run changes nothing and
// returns true.
bool CFTPServerMain::StartFTPRecvProcess()
{
    bool connected = m_links.connectedEvent && ::WaitForSingleObject(m_links.connectedEvent, 0) == WAIT_OBJECT_0;
    TraceInfo(L"CFTPServerMain::StartFTPRecvProcess local device state: %d\n", connected ? 1 : 0);
    if (IsRunning()) return true;
    m_thread.Reset(::CreateThread(nullptr, 0, WaitEventThread, this, 0, nullptr));
    if (!m_thread) {
        TraceError(L"Failed to create connection handling thread\n");
        return false;
    }
    return true;
}

void CFTPServerMain::Stop()
{
    ::SetEvent(m_stop.Get());
    StopServerAndDelete();
    // The controller thread ends at the stop event; it is waited for, never left running on us.
    // Only then is the progress thread its own no more.
    if (m_thread) ::WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    // A progress wizard still open is closed as its Cancel would; one still coming up is
    // pressed once its page is there.
    if (m_rxThread)
        while (m_rxThread->PressCancel(), !m_rxThread->Stop(kCancelSliceMs)) {
        }
    m_rxThread.reset();
    ::SetEvent(m_done.Get());
}

DWORD WINAPI CFTPServerMain::WaitEventThread(void* self)
{
    static_cast<CFTPServerMain*>(self)->Run();
    return 0;
}

void CFTPServerMain::Run()
{
    // Each step runs only if the one before succeeded. Whatever the outcome, control reaches the
    // deletion below, so a server that started halfway is also cleared away.
    if (WaitConnected() && WaitForLocalIP() && StartFTPServer()) {
        if (StartRxThread()) WaitProcessEnd();
    }
    StopServerAndDelete();
    // Stored before the done event is set, so whoever waits for that event reads the final time.
    m_endTime = ::timeGetTime();
    ::SetEvent(m_done.Get());
    TraceInfo(L"Exiting WaitEventThread thread:%x\n", ::GetCurrentThreadId());
}

bool CFTPServerMain::WaitConnected()
{
    // Without an event to watch, the link counts as present unless a stop was already requested.
    if (!m_links.connectedEvent) return !Stopped();
    HANDLE waits[] = {m_stop.Get(), m_links.connectedEvent};
    // With both events set, the wait reports the lower index, so a stop wins over a connection.
    return ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

bool CFTPServerMain::WaitForLocalIP()
{
    for (int look = 0; look <= kLocalIpRetries; ++look) {
        // Stopped doubles as the pause: it returns early, with true, once the stop event is set.
        if (look > 0 && Stopped(TimingMs(Timing::RecvLocalIpRetryPause))) return false;
        std::wstring address;
        if (!m_links.localAddress || !m_links.localAddress(address)) {
            TraceError(L"Obtaining local IP Address failed : %s\n", address.c_str());
            // An empty text fails the address test, so a failed look-up costs one try and the loop
            // goes on.
            address.clear();
        }
        if (UsableAddress(TrimText(address))) return true;
    }
    if (HWND page = PublishedWaitPage()) {
        ::PostMessageW(page, WM_RECV_NO_CONNECTION, 0, 0);
        // The result is ignored because a stop merely shortens the time the message stays visible;
        // the wizard is closed either way.
        Stopped(TimingMs(Timing::RecvNoAddressPause));
        CloseWaitWizard();
    }
    TraceInfo(L"Failed to obtain correct IP Address - exiting the thread\n");
    return false;
}

bool CFTPServerMain::StartFTPServer()
{
    // The link may have dropped during the address search, so it is tested again before a listener
    // opens.
    if (m_links.connectedEvent && ::WaitForSingleObject(m_links.connectedEvent, 0) != WAIT_OBJECT_0) return false;
    TraceInfo(L"CFTPServerMain::StartFTPServer - starting FTP Server\n");
    bool started;
    {
        // Held through StartServer, so Stop cannot delete the manager while it is starting.
        CAutoLock lock(ServerLock());
        CFTPSrvrConnMgr* server = MakeServer();
        if (m_links.peers) server->SetConnectedPeerLookup(m_links.peers);
        started = server->StartServer();
    }
    if (!started) {
        // The wait page would otherwise wait for a sender that can never come.
        if (HWND page = PublishedWaitPage()) ::PostMessageW(page, WM_RECV_NO_CONNECTION, 0, 0);
        TraceError(L"CFTPServerMain::StartFTPServer - the server did not start\n");
    }
    return started;
}

bool CFTPServerMain::StartRxThread()
{
    if (!m_rxThread) {
        auto thread = std::make_unique<CFTPFileRxThrd>();
        thread->SetupRecvSheet(m_owner);
        // On failure the new object is dropped before m_rxThread is set, so nothing needs
        // cancelling.
        if (!thread->Create()) return false;
        thread->Page()->SetServer(this);
        m_rxThread = std::move(thread);
    }
    int index = -1;
    // A true result can still carry -1, when the request queue was empty by the time it was read;
    // both cases cancel the page thread.
    if (!WaitForReceiveRequest(index) || index < 0) {
        CancelRxThread();
        return false;
    }
    HandOverToProgressPage(index);
    return true;
}

void CFTPServerMain::CancelRxThread()
{
    // Marked before Resume, so the thread sees the cancellation when it goes on.
    m_rxThread->SetCancelled();
    m_rxThread->Resume();
}

// Waiting on a copy lets the controller block without ServerLock while Stop deletes the manager.
// SYNCHRONIZE allows waiting but not setting, and a failed duplication returns null, the same as
// no manager.
HANDLE CFTPServerMain::DuplicateServerEvent(bool finished)
{
    CAutoLock lock(ServerLock());
    CFTPSrvrConnMgr* server = ExistingServer();
    if (!server) return nullptr;
    HANDLE source = finished ? server->RecvFinishedEvent() : server->RecvRequestedEvent();
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
}

bool CFTPServerMain::WaitForReceiveRequest(int& index)
{
    // The manager may be deleted during the wait below, so it is looked up again under the lock
    // afterwards.
    UniqueHandle requested(DuplicateServerEvent(false));
    HANDLE waits[] = {m_stop.Get(), requested.Get()};
    if (!requested || ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        StopServerAndDelete();
        return false;
    }
    CAutoLock lock(ServerLock());
    CFTPSrvrConnMgr* server = ExistingServer();
    if (!server) return false;
    // The page hears of the first file before the store goes on: its reports wait in the page
    // until the window is there.
    server->AttachRecvPage(m_rxThread->Page());
    // Taking the last request sets the manager's taken event, which is why the page is attached
    // before this call.
    index = server->PopRecvRequest();
    return true;
}

void CFTPServerMain::HandOverToProgressPage(int index)
{
    if (index > kMaxCtrlIndex || !m_rxThread) return;
    CRecvFromProgPage* page = m_rxThread->Page();
    {
        CAutoLock lock(ServerLock());
        CFTPSrvrConnMgr* server = ExistingServer();
        std::wstring peerName, fileName;
        if (server) page->SetReceiveFolder(server->ReceiveFolder());
        if (server && server->GetRequestDetails(index, peerName, fileName)) {
            page->SetPeerName(peerName);
            if (!fileName.empty()) page->SetCurrentFileName(fileName);
        }
    }
    page->SetControlIndex(index);
    m_rxThread->AddPage();
    m_rxThread->Resume();
    if (PublishedWaitPage()) {
        HANDLE waits[] = {m_stop.Get(), m_rxThread->PageShownEvent()};
        ::WaitForMultipleObjects(2, waits, FALSE, TimingMs(Timing::RecvPageShownWait));
        ::Sleep(TimingMs(Timing::RecvHandOverPause));
        CloseWaitWizard();
    }
}

bool CFTPServerMain::WaitProcessEnd()
{
    // SetReceiveFinished sets the manager's event. The copy refers to the same event object, so
    // this wait sees it.
    UniqueHandle finished(DuplicateServerEvent(true));
    if (!finished) return false;
    HANDLE waits[] = {m_stop.Get(), finished.Get()};
    return ::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

// Both Stop and Run call this; whichever comes second finds the flag cleared and returns. The lock
// is held through the deletion, so other users of the manager wait and then find none.
void CFTPServerMain::StopServerAndDelete()
{
    CAutoLock lock(ServerLock());
    if (!g_serverMade) return;
    CFTPSrvrConnMgr::DeleteInstance();
    g_serverMade = false;
}

void CFTPServerMain::AttachRecvPage(IRecvProgressSink* page)
{
    CAutoLock lock(ServerLock());
    if (CFTPSrvrConnMgr* server = ExistingServer()) server->AttachRecvPage(page);
}

bool CFTPServerMain::HasCtrlPort(int index)
{
    CAutoLock lock(ServerLock());
    CFTPSrvrConnMgr* server = ExistingServer();
    CFTPServerControlPort* port = nullptr;
    // The index is tested first because the look-up has a side effect: it also signals the control
    // listener to accept again.
    return index >= 0 && server && server->GetSrvrCtrlPort(index, false, &port) && port;
}

void CFTPServerMain::QueueCtrlDisconnect(int index)
{
    CAutoLock lock(ServerLock());
    if (CFTPSrvrConnMgr* server = ExistingServer()) server->QueueCtrlDisconnect(index);
}

// Ends WaitProcessEnd, after which Run deletes the server. Without a manager there is nothing left
// to finish and the call does nothing.
void CFTPServerMain::SetReceiveFinished()
{
    CAutoLock lock(ServerLock());
    if (CFTPSrvrConnMgr* server = ExistingServer()) ::SetEvent(server->RecvFinishedEvent());
}
