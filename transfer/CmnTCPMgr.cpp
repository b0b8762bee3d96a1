// The TCP connect and accept manager: port choice, bind, accept and connect on its thread.
#include "CmnTCPMgr.h"

#include "SockAddr.h"
#include "Timing.h"
#include "Trace.h"

#include <iphlpapi.h>
#include <process.h>
#include <algorithm>
#include <vector>

namespace {

constexpr int kBindAttempts = 10;

// The table can grow between the size query and the read while connections come and go.
bool ReadTcpTable(std::vector<BYTE>& block)
{
    ULONG size = 24;
    for (int attempt = 0; attempt < 5; ++attempt) {
        block.assign(size, 0);
        DWORD result = GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(block.data()), &size, TRUE);
        if (result == NO_ERROR) return true;
        if (result != ERROR_INSUFFICIENT_BUFFER) return false;
        size += 64 * sizeof(MIB_TCPROW);
    }
    return false;
}

bool IsPortTaken(const MIB_TCPTABLE& table, const std::wstring& address, u_short port)
{
    for (DWORD i = 0; i < table.dwNumEntries; ++i) {
        const MIB_TCPROW& row = table.table[i];
        sockaddr_in local = {};
        local.sin_addr.s_addr = row.dwLocalAddr;
        // Only a listener holds the port: rows in TIME_WAIT and the like do not.
        if (row.dwState == MIB_TCP_STATE_LISTEN && ntohs((u_short)row.dwLocalPort) == port &&
            Ipv4Text(local) == address)
            return true;
    }
    return false;
}

// A socket handed on must not keep the manager's event association. Address reuse is for
// a connector's socket before its bind; an accepted socket of an exclusive listener refuses it.
// No line waits for a fuller segment: a reply that follows another with no command between
// would otherwise sit until the peer's delayed acknowledgement, some 40 ms a file.
bool PrepareLineSocket(SOCKET s, bool reuseAddress)
{
    u_long nonBlocking = 1;
    BOOL reuse = TRUE, noDelay = TRUE;
    return WSAEventSelect(s, nullptr, 0) == 0 && ioctlsocket(s, FIONBIO, &nonBlocking) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay) == 0 &&
           (!reuseAddress ||
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse) == 0);
}

} // namespace

CCmnTCPMgr::CCmnTCPMgr(LocalAddressLookup lookup) : m_lookup(std::move(lookup)) {}

CCmnTCPMgr::~CCmnTCPMgr()
{
    Cleanup();
}

void CCmnTCPMgr::SetOwner(ITCPMgrOwner* owner)
{
    CAutoLock lock(m_lock);
    m_owner = owner;
}

bool CCmnTCPMgr::ChooseLocalPort(u_short* port)
{
    *port = 0;
    if (!m_server) return true; // the system picks a client's port
    std::vector<BYTE> block;
    if (!ReadTcpTable(block)) return false;
    const auto& table = *reinterpret_cast<const MIB_TCPTABLE*>(block.data());
    static const u_short control[] = {ControlPort};
    static const u_short data[] = {DataPort, DataPortAlternative};
    const u_short* first = m_lineType == DataLine ? data : control;
    const u_short* last = m_lineType == DataLine ? data + 2 : control + 1;
    for (const u_short* candidate = first; candidate != last; ++candidate) {
        if (!IsPortTaken(table, m_localAddressText, *candidate)) {
            *port = *candidate;
            return true;
        }
    }
    return false;
}

bool CCmnTCPMgr::Setupsocks(SOCKET* out)
{
    if (!out) return false;
    *out = INVALID_SOCKET;
    if (m_server && m_listenSocket) return true;
    u_short port = 0;
    if (!ChooseLocalPort(&port)) return false;
    m_port = port;
    if (!IsUsableLocalAddress(m_localAddressText) && !(m_lookup && m_lookup(m_localAddressText))) {
        TraceError(L"Obtaining local IP Address failed : %s\n", m_localAddressText.c_str());
        m_localAddressText.clear();
        return false;
    }
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        if (attempt) Sleep(TimingMs(Timing::LineBindRetryPause));
        if (!MakeIpv4Address(m_localAddressText, m_port, m_localAddress)) break;
        if (BindTCPSocket(out)) return true;
        // Taken after all (a listener the table did not show): the data port has a second.
        if (m_server && m_lineType == DataLine && m_port == DataPort && m_bindError == WSAEADDRINUSE)
            m_port = DataPortAlternative;
    }
    return false;
}

bool CCmnTCPMgr::BindTCPSocket(SOCKET* out)
{
    UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s) return false;
    if (!m_server && !PrepareLineSocket(s.Get(), true)) return false;
    // No other socket may bind over a listener of ours.
    BOOL exclusive = TRUE;
    if (m_server && setsockopt(s.Get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                               sizeof exclusive) != 0)
        return false;
    TraceInfo(L"Binding in TCP Mgr to IP Address and port : %s,%d\n", m_localAddressText.c_str(), m_port);
    if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&m_localAddress), sizeof m_localAddress) != 0) {
        m_bindError = WSAGetLastError();
        TraceError(L"Binding failed: %d\n", m_bindError);
        return false;
    }
    // A listener listens from its set-up on: a peer told that the server runs is not refused
    // before the thread has started. Connections wait in the queue until accepting is enabled.
    if (m_server && listen(s.Get(), SOMAXCONN) != 0) {
        m_bindError = WSAGetLastError();
        TraceError(L"listen failed: %d\n", m_bindError);
        return false;
    }
    *out = s.Get();
    if (m_server)
        m_listenSocket = std::move(s); // the manager keeps it; *out is a copy for the caller's look
    else
        s.Release();
    return true;
}

bool CCmnTCPMgr::StartConnThread()
{
    if (m_thread) return true;
    m_thread.Reset((HANDLE)_beginthreadex(nullptr, 0, ConnEvent, this, 0, nullptr));
    if (!m_thread) TraceError(L"Failed to create connection handling thread\n");
    return (bool)m_thread;
}

void CCmnTCPMgr::AddRemoteDetails(const std::wstring& address, const u_short* port)
{
    if (m_server || !port) return;
    {
        CAutoLock lock(m_lock);
        m_targets.push_back({address, *port});
    }
    SetEvent(m_lineType == DataLine ? m_dataLineEvent.Get() : m_controlLineEvent.Get());
}

unsigned __stdcall CCmnTCPMgr::ConnEvent(void* manager)
{
    auto* self = static_cast<CCmnTCPMgr*>(manager);
    while (self->HandleConnEvent()) {
    }
    TraceInfo(L"Exiting CCmnTCPMgr::ConnEvent thread:%x\n", GetCurrentThreadId());
    return 0;
}

DWORD CCmnTCPMgr::WaitLineEvent(HANDLE lineEvent, HANDLE extra)
{
    HANDLE waits[] = {m_stopEvent.Get(), lineEvent, extra};
    return WaitForMultipleObjects(extra ? 3 : 2, waits, FALSE, INFINITE) - WAIT_OBJECT_0;
}

bool CCmnTCPMgr::HandleConnEvent()
{
    if (!m_server) {
        if (WaitLineEvent(m_controlLineEvent.Get(), m_dataLineEvent.Get()) == 0) return false;
        ProcessConnect();
        return true;
    }
    HANDLE lineEvent = m_lineType == DataLine ? m_dataLineEvent.Get() : m_controlLineEvent.Get();
    if (WaitLineEvent(lineEvent) != 1 || !ListenForConn()) return false;
    ITCPMgrOwner* owner;
    {
        CAutoLock lock(m_lock);
        owner = m_owner;
    }
    // One control connection at a time: the owner sets the event again when it goes.
    if (m_lineType == ControlLine && owner && owner->GetCtrlPortCount() >= m_maxControlConnections)
        ResetEvent(m_controlLineEvent.Get());
    return true;
}

bool CCmnTCPMgr::ListenForConn()
{
    if (!m_listenSocket) return false;
    if (listen(m_listenSocket.Get(), SOMAXCONN) != 0 ||
        WSAEventSelect(m_listenSocket.Get(), m_socketEvent.Get(), FD_ACCEPT) != 0) {
        TraceError(L"listen failed: %d\n", WSAGetLastError());
        m_listenSocket.Reset();
        return false;
    }
    if (IsStopped()) return false;
    if (m_lineType == DataLine && WaitLineEvent(m_dataLineEvent.Get()) != 1) return false;
    // Waits for a connection and for the stop event together.
    if (WaitLineEvent(m_socketEvent.Get()) != 1) return false;
    WSANETWORKEVENTS events = {};
    WSAEnumNetworkEvents(m_listenSocket.Get(), m_socketEvent.Get(), &events);
    AcceptConn();
    return true;
}

bool CCmnTCPMgr::AcceptConn()
{
    TraceInfo(L"Entering Accepting of incoming connection function\n");
    sockaddr_in peer = {};
    int size = sizeof peer;
    SOCKET s = accept(m_listenSocket.Get(), reinterpret_cast<sockaddr*>(&peer), &size);
    if (s == INVALID_SOCKET) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) TraceError(L"Failed to accept incoming connection\n");
        return false;
    }
    TraceInfo(L"Accepted incoming connection\n");
    if (!PrepareLineSocket(s, false)) {
        shutdown(s, SD_BOTH);
        closesocket(s);
        return false;
    }
    SetEvent(m_acceptedEvent.Get());
    u_short port = 0;
    HandOver(&s, &port);
    TraceInfo(L"TCP Line got connected on Port:%d,%d,%d\n", m_port, m_server, m_lineType);
    return true;
}

void CCmnTCPMgr::HandOver(SOCKET* s, const u_short* port)
{
    ITCPMgrOwner* owner;
    {
        CAutoLock lock(m_lock);
        owner = m_owner;
    }
    if (owner) owner->OnConnect(m_server != 0, m_lineType, s, port);
    if (*s != INVALID_SOCKET) closesocket(std::exchange(*s, INVALID_SOCKET));
}

bool CCmnTCPMgr::WaitConnected(SOCKET s)
{
    if (WSAEventSelect(s, m_socketEvent.Get(), FD_CONNECT) != 0) return false;
    ULONGLONG start = GetTickCount64();
    bool connected = false;
    for (;;) {
        ULONGLONG spent = GetTickCount64() - start;
        if (spent >= m_connectTimeoutMs) break;
        HANDLE waits[] = {m_stopEvent.Get(), m_socketEvent.Get()};
        if (WaitForMultipleObjects(2, waits, FALSE, (DWORD)(m_connectTimeoutMs - spent)) != WAIT_OBJECT_0 + 1) break;
        WSANETWORKEVENTS events = {};
        WSAEnumNetworkEvents(s, m_socketEvent.Get(), &events);
        if (events.lNetworkEvents & FD_CONNECT) {
            // A refused connection says so at once; there is nothing to wait for.
            connected = events.iErrorCode[FD_CONNECT_BIT] == 0;
            break;
        }
    }
    return PrepareLineSocket(s, false) && connected;
}

bool CCmnTCPMgr::ProcessConnect()
{
    TraceInfo(L"Trying to connect in ProcessConnect\n");
    if (m_server) return false;
    CRemoteDetails target;
    {
        CAutoLock lock(m_lock);
        if (m_targets.empty()) {
            ResetEvent(m_controlLineEvent.Get());
            ResetEvent(m_dataLineEvent.Get());
            return false;
        }
        target = m_targets.front();
        m_targets.pop_front();
        if (m_targets.empty()) {
            ResetEvent(m_controlLineEvent.Get());
            ResetEvent(m_dataLineEvent.Get());
        }
    }
    TraceInfo(L"Trying to connect to remote device: %s,%d\n", target.address.c_str(), target.port);
    if (!MakeIpv4Address(target.address, target.port, m_remoteAddress)) return false;
    SOCKET raw = INVALID_SOCKET;
    if (!Setupsocks(&raw)) {
        TraceInfo(L"Setupsocks failed in ProcessConnect\n");
        return false;
    }
    UniqueSocket s(raw);
    TraceInfo(L"Connecting in ProcessConnect\n");
    bool connected = connect(s.Get(), reinterpret_cast<const sockaddr*>(&m_remoteAddress), sizeof m_remoteAddress) == 0;
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) connected = WaitConnected(s.Get());
    if (!connected) return false;
    SetEvent(m_connectedEvent.Get());
    SOCKET handed = s.Release();
    u_short port = m_remoteAddress.sin_port;
    HandOver(&handed, &port);
    TraceInfo(L"Connected to server\n");
    return true;
}

void CCmnTCPMgr::Cleanup()
{
    if (!m_initialised.exchange(false)) return;
    SetOwner(nullptr);
    SetEvent(m_stopEvent.Get());
    if (m_thread) WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
    m_listenSocket.Reset();
    CAutoLock lock(m_lock);
    m_targets.clear();
}
