// The receive server's manager: listeners, control connections, data pairing and requests.
#include "FTPSrvrConnMgr.h"

#include "FTPServerControlPort.h"
#include "SockAddr.h"
#include "Trace.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

namespace {

CCritSec& InstanceLock()
{
    static CCritSec lock;
    return lock;
}

// Returns a reference to the pointer, so callers can replace it as well as read it. They hold
// InstanceLock.
CFTPSrvrConnMgr*& Instance()
{
    static CFTPSrvrConnMgr* instance = nullptr;
    return instance;
}

} // namespace

CFTPSrvrConnMgr* CFTPSrvrConnMgr::GetInstance()
{
    CAutoLock lock(InstanceLock());
    if (!Instance()) Instance() = new CFTPSrvrConnMgr();
    return Instance();
}

void CFTPSrvrConnMgr::DeleteInstance()
{
    CFTPSrvrConnMgr* instance;
    {
        CAutoLock lock(InstanceLock());
        // The pointer is taken out under the lock but deleted after it is released: the destructor
        // joins threads, and one of them waiting for this lock would otherwise block the join.
        instance = std::exchange(Instance(), nullptr);
    }
    delete instance;
}

bool CFTPSrvrConnMgr::IsServerListening()
{
    CAutoLock lock(InstanceLock());
    return Instance() && Instance()->Listening;
}

// Nothing listens yet. Started allows StartServer to run, and StopServer clears it for good, so a
// stopped manager cannot be started again and a new one is needed.
CFTPSrvrConnMgr::CFTPSrvrConnMgr(ConnectedPeerLookup peers, LocalAddressLookup local)
    : m_ctrlListener(local), m_dataListener(local), m_peers(std::move(peers))
{
    IsServer = 1;
    Listening = 0;
    AttachRecvPage(nullptr);
    StartDisconnectThread();
    Started = 1;
}

CFTPSrvrConnMgr::~CFTPSrvrConnMgr()
{
    StopServer();
}

void CFTPSrvrConnMgr::SetConnectedPeerLookup(ConnectedPeerLookup peers)
{
    // Look-ups run under this same lock, so replacing the function waits for a call in progress on
    // another thread.
    CAutoLock lock(m_peerLookupLock);
    m_peers = std::move(peers);
}

// A repeated call while listening succeeds without doing anything. If a later step fails, what was
// already set up stays until StopServer, which works because Started is still set.
bool CFTPSrvrConnMgr::StartServer()
{
    if (Listening) return true;
    if (!Started) return false;
    SOCKET unused;
    m_ctrlListener.SetOwner(this);
    m_ctrlListener.m_server = 1;
    m_ctrlListener.m_lineType = CCmnTCPMgr::ControlLine;
    m_ctrlListener.m_maxControlConnections = m_maxCtrlConnections;
    if (!m_ctrlListener.Setupsocks(&unused) || !m_ctrlListener.StartConnThread()) return false;
    // Lets the control listener take its first connection. The data listener gets no such signal
    // here; QueueDataAccept gives it once a control connection expects data.
    SetEvent(m_ctrlListener.ControlLineEvent());
    m_dataListener.SetOwner(this);
    m_dataListener.m_server = 1;
    m_dataListener.m_lineType = CCmnTCPMgr::DataLine;
    // Both listeners use one address, because PassiveAddress announces the control listener's
    // address together with the data listener's port.
    m_dataListener.m_localAddressText = m_ctrlListener.m_localAddressText;
    if (!m_dataListener.Setupsocks(&unused) || !m_dataListener.StartConnThread()) return false;
    Listening = 1;
    return true;
}

// The page is detached first so that it hears nothing of the shutdown. Listeners and the
// disconnect thread stop before the control connections are deleted, so neither works on the map
// while it is emptied. A second call, such as the destructor's, returns at once.
void CFTPSrvrConnMgr::StopServer()
{
    if (!Started) return;
    AttachRecvPage(nullptr);
    Listening = 0;
    StopListeners();
    StopDisconnectThread();
    DeleteCtrlPorts();
    Started = 0;
}

void CFTPSrvrConnMgr::StopListeners()
{
    // Cleared before the clean-up, so EnableControlAccept stops signalling a listener that is
    // going away.
    Listening = 0;
    m_ctrlListener.Cleanup();
    m_dataListener.Cleanup();
}

void CFTPSrvrConnMgr::DeleteCtrlPorts()
{
    {
        CAutoLock lock(m_dataAcceptLock);
        m_dataAcceptQueue.Clear();
        m_dataAcceptPeers.clear();
    }
    {
        CAutoLock lock(m_disconnectLock);
        m_disconnectQueue.Clear();
    }
    std::map<int, std::unique_ptr<CFTPServerControlPort>> ports;
    {
        CAutoLock lock(m_ctrlPortLock);
        // The swap empties the shared map at once: look-ups by index find nothing while the old
        // connections are still ending.
        ports.swap(m_ctrlPorts);
    }
    // Each joins its threads; none of them takes the control-port lock.
    ports.clear();
}

// Fails for a null socket, a socket without a peer and a peer that is not IPv4; text and address
// are then left as they were.
bool CFTPSrvrConnMgr::PeerAddressText(const SOCKET* socket, std::wstring& text, sockaddr_in* address)
{
    sockaddr_in peer = {};
    int size = sizeof peer;
    if (!socket || getpeername(*socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return false;
    text = Ipv4Text(peer);
    if (address) *address = peer;
    return true;
}

// The connected-device look-up is tried first and the system's name resolution second.
// GetNameInfoW gives the numeric address when no host name is found, so a true result does not
// prove a real name.
bool CFTPSrvrConnMgr::GetPeerMCName(const SOCKET* socket, std::wstring& name)
{
    TraceInfo(L"Entering GetPeerMCName\n");
    name.clear();
    std::wstring address;
    if (!PeerAddressText(socket, address)) return false;
    TraceInfo(L"Remote IP Address obtained in : %ls\n", address.c_str());
    {
        CAutoLock lock(m_peerLookupLock);
        if (m_peers && m_peers(address, name)) {
            TraceInfo(L"Exiting GetPeerMCName on success-ObtainConnectedDeviceName\n");
            return true;
        }
    }
    sockaddr_in peer = {};
    int size = sizeof peer;
    getpeername(*socket, reinterpret_cast<sockaddr*>(&peer), &size);
    wchar_t host[NI_MAXHOST] = {};
    if (GetNameInfoW(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, NI_MAXHOST, nullptr, 0,
                     NI_NUMERICSERV) == 0) {
        name = host;
        TraceInfo(L"Exiting GetPeerMCName on success-GetNameInfoW\n");
        return true;
    }
    TraceInfo(L"Exiting GetPeerMCName on failure\n");
    return false;
}

// A control connection is admitted by its address alone, while a data connection must also match a
// waiting control connection. Returning without attaching the socket is how a connection is
// refused.
void CFTPSrvrConnMgr::OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short*)
{
    TraceInfo(L"FTPConnMgr::OnConnect received : %d,%d\n", (int)server, (int)lineType);
    if (!server || !socket || *socket == INVALID_SOCKET) return;
    if (lineType == CCmnTCPMgr::ControlLine) {
        ResetEvent(m_allDisconnectedEvent.Get());
        StartSrvrCtrlLine(socket);
        return;
    }
    sockaddr_in peer = {};
    std::wstring text;
    if (!PeerAddressText(socket, text, &peer)) return;
    // A data connection belongs only to a waiting control connection of the same peer.
    std::vector<std::pair<int, ULONG>> owners;
    {
        // Addresses are copied out so that the queue search below runs without the control-port
        // lock.
        CAutoLock lock(m_ctrlPortLock);
        for (const auto& entry : m_ctrlPorts)
            owners.emplace_back(entry.first, entry.second->PeerAddress().sin_addr.s_addr);
    }
    int index = 0;
    // Tells whether a queued index belongs to the caller's address. With index 0 at peer A and
    // index 1 at peer B, a data connection from B is turned down for 0 and matches 1. An index
    // removed before the copy matches nobody.
    auto samePeer = [&](int candidate) {
        for (const auto& owner : owners)
            if (owner.first == candidate) return owner.second == peer.sin_addr.s_addr;
        return false;
    };
    if (HandleDataAccept(&index, samePeer) < 0) {
        TraceError(L"Data connection from %ls refused: no control connection of it waits\n", text.c_str());
        return; // the listener closes it
    }
    SetDataLine(index, socket);
}

bool CFTPSrvrConnMgr::StartSrvrCtrlLine(SOCKET* socket)
{
    std::wstring address, name;
    bool connectedPeer;
    {
        CAutoLock lock(m_peerLookupLock);
        // With no look-up function set, every control connection is refused. The name is not used
        // here, just the fact that the peer is known.
        connectedPeer = PeerAddressText(socket, address) && m_peers && m_peers(address, name);
    }
    if (!connectedPeer) {
        TraceError(L"Control connection from %ls refused: not a connected peer\n", address.c_str());
        return false; // the listener closes it
    }
    auto port = std::make_unique<CFTPServerControlPort>(this);
    // Folder, file list and sender number are set before the socket is attached and the thread
    // started, so the connection finds them ready.
    port->StrUtils.Folder = m_receiveFolder;
    port->StrUtils.Received = &m_received;
    port->StrUtils.Sender = m_received.NewSender();
    CFTPServerControlPort* raw = port.get();
    int index = -1;
    // Registered only once it runs, so that no other thread finds it half made.
    if (!raw->AttachCtrlSocket(0, socket)) return false;
    if (!AddCtrlPort(std::move(port), &index)) return false;
    return true;
}

bool CFTPSrvrConnMgr::AddCtrlPort(std::unique_ptr<CFTPServerControlPort> port, int* index)
{
    CAutoLock lock(m_ctrlPortLock);
    // With n connections there are n + 1 indexes from 0 to n, so one is free. Indexes 0 and 2 in
    // use give a start at 2, which is taken, then 1, which is free.
    int candidate = (int)m_ctrlPorts.size();
    while (candidate >= 0 && m_ctrlPorts.count(candidate)) --candidate;
    if (candidate < 0) return false;
    // Set before the thread starts, so the thread knows its index from the beginning. The lock is
    // held until the map entry exists, so a look-up by the new thread waits and then finds it.
    port->SetIndex(candidate);
    if (!port->StartThread()) {
        TraceError(L"Failed to create Ctrl port thread\n");
        return false;
    }
    m_ctrlPorts[candidate] = std::move(port);
    *index = candidate;
    return true;
}

// Without remove, out receives a pointer that the map still owns. With remove, the connection is
// destroyed before the return and out stays null. A negative index finds nothing.
bool CFTPSrvrConnMgr::GetSrvrCtrlPort(int index, bool remove, CFTPServerControlPort** out)
{
    if (out) *out = nullptr;
    std::unique_ptr<CFTPServerControlPort> removed;
    bool found = false;
    {
        CAutoLock lock(m_ctrlPortLock);
        auto it = index < 0 ? m_ctrlPorts.end() : m_ctrlPorts.find(index);
        if (it != m_ctrlPorts.end()) {
            found = true;
            if (remove) {
                removed = std::move(it->second);
                m_ctrlPorts.erase(it);
            } else if (out) {
                *out = it->second.get();
            }
        }
    }
    // Because this joins the connection's thread, that thread must not remove itself through this
    // call.
    removed.reset(); // stops and joins it, outside the lock
    // The index can be given to a later connection, which must not inherit the old one's place in
    // the data queue.
    if (remove && found) CancelDataAccept(index);
    EnableControlAccept();
    return found;
}

bool CFTPSrvrConnMgr::GetRequestDetails(int index, std::wstring& peerName, std::wstring& fileName)
{
    bool found = false;
    {
        CAutoLock lock(m_ctrlPortLock);
        auto it = m_ctrlPorts.find(index);
        if (it != m_ctrlPorts.end()) {
            found = true;
            peerName = it->second->PeerName();
            fileName = it->second->RequestedFile();
        }
    }
    EnableControlAccept(); // a look-up as any other
    return found;
}

void CFTPSrvrConnMgr::EnableControlAccept()
{
    // Every look-up counts as leaving none: a connection with a data line lets the next in.
    if (Listening) SetEvent(m_ctrlListener.ControlLineEvent());
}

DWORD CFTPSrvrConnMgr::GetCtrlPortCount()
{
    CAutoLock lock(m_ctrlPortLock);
    return (DWORD)m_ctrlPorts.size();
}

bool CFTPSrvrConnMgr::SetDataLine(int index, SOCKET* socket)
{
    // Under the lock: the control connection cannot be removed while its data line is set.
    bool attached = false;
    {
        CAutoLock lock(m_ctrlPortLock);
        auto it = m_ctrlPorts.find(index);
        // The index may have been removed since it was matched; attached then stays false and the
        // socket is not taken.
        if (it != m_ctrlPorts.end()) attached = it->second->SetDataLine(socket);
    }
    EnableControlAccept();
    return attached;
}

std::vector<int> CFTPSrvrConnMgr::IdleCtrlPorts()
{
    std::vector<int> idle;
    CAutoLock lock(m_ctrlPortLock);
    for (const auto& entry : m_ctrlPorts)
        if (entry.second->IsIdle()) idle.push_back(entry.first);
    return idle;
}

bool CFTPSrvrConnMgr::QueueDataAccept(int index, ULONG peerAddress)
{
    std::vector<int> idle = IdleCtrlPorts();
    {
        CAutoLock lock(m_dataAcceptLock);
        for (const auto& waiting : m_dataAcceptPeers) {
            if (waiting.first == index || waiting.second != peerAddress || !m_dataAcceptQueue.Contains(waiting.first))
                continue;
            // A session gone quiet after its PASV holds no one up: its accept goes.
            if (std::find(idle.begin(), idle.end(), waiting.first) != idle.end()) {
                m_dataAcceptQueue.Remove(waiting.first);
                continue;
            }
            return false;
        }
        TraceInfo(L"Accept operation started for Index with FileRecv Value: %d\n", index);
        m_dataAcceptQueue.Add(index);
        m_dataAcceptPeers[index] = peerAddress;
    }
    SetEvent(m_dataListener.DataLineEvent());
    return true;
}

void CFTPSrvrConnMgr::CancelDataAccept(int index)
{
    CAutoLock lock(m_dataAcceptLock);
    m_dataAcceptQueue.Remove(index);
}

// The queue and both events change under one lock, so a waiter does not see an event that
// contradicts the queue for longer than this call.
void CFTPSrvrConnMgr::PostRecvRequest(int index)
{
    CAutoLock lock(m_recvRequestLock);
    m_recvRequestQueue.Add(index);
    ResetEvent(m_recvTakenEvent.Get());
    SetEvent(m_recvRequestedEvent.Get());
}

int CFTPSrvrConnMgr::PopRecvRequest()
{
    CAutoLock lock(m_recvRequestLock);
    int index = -1;
    if (!m_recvRequestQueue.TakeFirst(&index)) index = -1;
    // The events flip when the last request goes. With 3 and 5 queued, the first call returns 3
    // and leaves them alone; the second returns 5, clears the requested event and sets the taken
    // one.
    if (m_recvRequestQueue.Empty()) {
        ResetEvent(m_recvRequestedEvent.Get());
        SetEvent(m_recvTakenEvent.Get());
    }
    return index;
}

void CFTPSrvrConnMgr::AttachRecvPage(IRecvProgressSink* page)
{
    m_relay.SetSink(page);
}

bool CFTPSrvrConnMgr::PassiveAddress(BYTE address[4], WORD* port)
{
    sockaddr_in local = {};
    // Port 0 is a filler, since just the address part is used. On failure neither output is
    // written.
    if (!Listening || !MakeIpv4Address(m_ctrlListener.m_localAddressText, 0, local)) return false;
    // The address is in network byte order, so its four bytes come out in the order they are
    // written in dotted form.
    memcpy(address, &local.sin_addr, 4);
    *port = m_dataListener.Port();
    return true;
}
