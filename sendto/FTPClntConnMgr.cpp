// The sender's FTP client manager: the control connector, registration of connections, the send calls.
#include "FTPClntConnMgr.h"

#include "SendToCmdLineInfo.h"
#include "Timing.h"
#include "Trace.h"

#include <ws2tcpip.h>

#include <utility>

// Turns a connected control socket into a logged-in line that files can be sent on.
// ConnectAndLogin gives the peer's address to the connector, whose thread reports the socket
// through OnConnect; that starts a control port, stores it in m_ctrlPorts and sets
// m_ctrlPortAdded, which ConnectAndLogin waits for before logging in. SendFileOnLine and AbortSend
// then use the stored port with the lowest index. m_ctrlPortLock guards the map, as the
// connector's thread and the callers both reach it. The details must be set and StartTCPMgrs
// called before ConnectAndLogin.
CFTPClntConnMgr& CFTPClntConnMgr::GetInstance()
{
    static CFTPClntConnMgr instance;
    return instance;
}

CFTPClntConnMgr::CFTPClntConnMgr() = default;

CFTPClntConnMgr::~CFTPClntConnMgr()
{
    // The connector goes first, because its thread adds ports to the map that CleanupClient
    // empties.
    StopTCPMgrs();
    CleanupClient();
}

bool CFTPClntConnMgr::StartTCPMgrs()
{
    IsServer = 0;
    if (Listening) return true;
    auto make = [this](DWORD lineType) {
        auto manager = std::make_unique<CCmnTCPMgr>(m_lookup);
        manager->m_server = 0;
        manager->m_lineType = lineType;
        // Set before the thread starts, since OnConnect is called on that thread.
        manager->SetOwner(this);
        return manager;
    };
    // The data connections are made by the send thread itself, from the control line's address.
    bool started = true;
    if (!m_ctrlListener) {
        m_ctrlListener = make(CCmnTCPMgr::ControlLine);
        started = m_ctrlListener->StartConnThread();
    }
    Listening = started && m_ctrlListener;
    return started;
}

void CFTPClntConnMgr::StopTCPMgrs()
{
    if (m_ctrlListener) m_ctrlListener->Cleanup();
    m_ctrlListener.reset();
    Listening = 0;
    // The event is manual-reset, so an earlier AbortSend would otherwise end the next session's
    // connect wait.
    ResetEvent(m_abortEvent.Get());
}

void CFTPClntConnMgr::CleanupClient()
{
    {
        CAutoLock lock(m_disconnectLock);
        m_disconnectQueue.Clear();
    }
    std::map<int, std::unique_ptr<CFTPClntControlPort>> ports;
    {
        CAutoLock lock(m_ctrlPortLock);
        ports.swap(m_ctrlPorts);
        // Left set, it would let the next wait return at once with no port in the map.
        ResetEvent(m_ctrlPortAdded.Get());
    }
    // Stopped and freed outside the lock: each one joins its line's threads.
    ports.clear();
}

bool CFTPClntConnMgr::WaitForCtrlPort()
{
    HANDLE waits[] = {m_ctrlPortAdded.Get(), m_abortEvent.Get()};
    // An abort, a timeout and a failed wait all give false. When both events are set the lower
    // index wins, so a connection that has arrived still counts.
    return WaitForMultipleObjects(2, waits, FALSE, TimingMs(Timing::FtpClientConnectWait)) == WAIT_OBJECT_0;
}

bool CFTPClntConnMgr::ConnectAndLogin(int* index)
{
    if (index) *index = 0;
    if (!m_details) return false;
    if (m_details->SendFiles.empty()) {
        TraceInfo(L"No files in file list- exiting\n");
        return false;
    }
    u_short port = m_details->PeerFtpPort ? m_details->PeerFtpPort : (u_short)CCmnTCPMgr::ControlPort;
    if (m_ctrlListener) {
        m_ctrlListener->AddRemoteDetails(m_details->PeerAddress, &port);
        TraceInfo(L"Completed setting up remote details:%s,%d\n", m_details->PeerAddress.c_str(), port);
    }
    CFTPClntControlPort* ctrl = nullptr;
    // The first port added to an empty map gets index 0, the one asked for here.
    if (!WaitForCtrlPort() || !GetClntCtrlPort(0, false, &ctrl)) return false;
    // Only this thread and the send thread after it use the connection, so it stays valid.
    if (!ctrl->Login()) return false;
    TraceInfo(L"Obtained client control object is connected\n");
    return true;
}

bool CFTPClntConnMgr::SendFileOnLine(const std::wstring& path)
{
    CFTPClntControlPort* ctrl = nullptr;
    {
        CAutoLock lock(m_ctrlPortLock);
        if (m_ctrlPorts.empty()) return true;
        ctrl = m_ctrlPorts.begin()->second.get();
    }
    // Called without the lock, because a file can take long and AbortSend needs that lock to stop
    // it.
    return ctrl->SendFile(path);
}

bool CFTPClntConnMgr::AbortSend()
{
    // Wakes a connect wait that has no port yet; Stop below ends a line already in use. The result
    // is therefore false when only the wait was aborted.
    SetEvent(m_abortEvent.Get());
    CAutoLock lock(m_ctrlPortLock);
    return !m_ctrlPorts.empty() && m_ctrlPorts.begin()->second->Stop();
}

bool CFTPClntConnMgr::GetClntCtrlPort(int index, bool remove, CFTPClntControlPort** port)
{
    // Stays null after a removal too, since the port is freed before the return.
    if (port) *port = nullptr;
    std::unique_ptr<CFTPClntControlPort> removed;
    {
        CAutoLock lock(m_ctrlPortLock);
        auto found = index < 0 ? m_ctrlPorts.end() : m_ctrlPorts.find(index);
        if (found == m_ctrlPorts.end()) return false;
        if (!remove) {
            if (port) *port = found->second.get();
            return true;
        }
        removed = std::move(found->second);
        m_ctrlPorts.erase(found);
    }
    removed.reset(); // stopped and joined outside the lock
    return true;
}

bool CFTPClntConnMgr::GetPeerMCName(const SOCKET* socket, std::wstring& name)
{
    name.clear();
    if (!socket) return false;
    // A name from the details saves the reverse lookup, which can block on the network.
    if (m_details && !m_details->PeerDeviceName.empty()) {
        name = m_details->PeerDeviceName;
        return true;
    }
    sockaddr_in peer = {};
    int length = sizeof peer;
    wchar_t host[NI_MAXHOST] = {};
    if (getpeername(*socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        GetNameInfoW(reinterpret_cast<sockaddr*>(&peer), length, host, NI_MAXHOST, nullptr, 0, NI_NUMERICSERV) != 0)
        return false;
    name = host;
    return true;
}

void CFTPClntConnMgr::OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short* port)
{
    TraceInfo(L"FTPConnMgr::OnConnect received : %d,%d\n", (int)server, port ? ntohs(*port) : 0);
    if (server || !socket || lineType != CCmnTCPMgr::ControlLine) return;
    StartClntCtrlLine(socket);
}

bool CFTPClntConnMgr::StartClntCtrlLine(SOCKET* socket)
{
    sockaddr_in peer = {};
    int length = sizeof peer;
    wchar_t address[INET_ADDRSTRLEN] = {};
    if (getpeername(*socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !InetNtopW(AF_INET, &peer.sin_addr, address, INET_ADDRSTRLEN))
        return false;
    std::wstring name;
    GetPeerMCName(socket, name);
    // The port owns the socket from here, so each failure below closes the line by destroying it.
    auto port = std::make_unique<CFTPClntControlPort>(socket, address);
    int index = -1;
    CFTPClntControlPort* ctrl = port.get();
    // The line starts before the connection is visible, so no user ever sees it half made.
    if (!ctrl->SetPeerMCName(0, name)) {
        TraceError(L"Failed to start the control line\n");
        return false;
    }
    if (!AddCtrlPort(std::move(port), &index)) return false;
    TraceInfo(L"Added to client storage:%d\n", index);
    // Set only after the port is in the map, so the woken thread finds it.
    SetEvent(m_ctrlPortAdded.Get());
    return true;
}

bool CFTPClntConnMgr::AddCtrlPort(std::unique_ptr<CFTPClntControlPort> port, int* index)
{
    CAutoLock lock(m_ctrlPortLock);
    // Starts at the count and walks down to a free index: keys 0 and 1 give 2, while keys 0 and 2
    // give 1.
    int candidate = (int)m_ctrlPorts.size();
    while (candidate >= 0 && m_ctrlPorts.count(candidate)) --candidate;
    if (candidate < 0) return false;
    port->SetIndex(candidate);
    m_ctrlPorts[candidate] = std::move(port);
    *index = candidate;
    return true;
}
