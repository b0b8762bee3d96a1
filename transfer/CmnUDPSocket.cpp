// UDP lines: set-up on the local Wi-Fi Direct address, and one datagram per message.
#include "CmnUDPSocket.h"

#include "SockAddr.h"
#include "Timing.h"
#include "Trace.h"

#include <mswsock.h>

namespace {

// Binds a datagram socket to the address that the lookup finds, and carries one message per
// datagram. SetupUDPSocket comes first, since sends and receives return false without a socket.
// The wide and byte sends check their arguments and share SendDatagram; both receives share
// ReceiveDatagram, which queues a message together with its sender's address. An error listed in
// IsDatagramError costs one datagram at most, while other socket errors in these two end the line.
constexpr int kBindAttempts = 10;

// Errors that concern one datagram or one destination, not the line: an oversize datagram,
// the reset that Windows reports after a reply to a closed port, an unreachable target.
bool IsDatagramError(int error)
{
    switch (error) {
    // This case serves receives, where it means that no datagram is waiting. SendDatagram handles
    // it before asking here.
    case WSAEWOULDBLOCK:
    case WSAEMSGSIZE:
    case WSAECONNRESET:
    case WSAENETRESET:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEADDRNOTAVAIL:
        return true;
    default:
        return false;
    }
}

} // namespace

CCmnUDPSocket::CCmnUDPSocket(BYTE serverRole, u_short serverPort, LocalAddressLookup lookup)
    : m_lookup(std::move(lookup))
{
    m_receiveMode = 1;
    m_clientPort = 0;
    m_serverRole = serverRole;
    m_serverPort = serverPort;
}

CCmnUDPSocket::~CCmnUDPSocket()
{
    TraceInfo(L"CCmnUDPSocket: closing the line\n");
    Cleanup();
}

bool CCmnUDPSocket::SetupUDPSocket()
{
    m_clientPort = 0;
    // A repeated call on a line that has its socket keeps that socket and succeeds.
    if (HasSocket()) return true;
    SetConnected(0);
    std::wstring address;
    if (!m_lookup || !m_lookup(address)) {
        TraceError(L"Obtaining local IP Address failed : %s\n", address.c_str());
        return false;
    }
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        // The pause comes before each retry but not before the first try, so ten attempts make
        // nine pauses.
        if (attempt) Sleep(TimingMs(Timing::LineBindRetryPause));
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        // Each attempt uses a new socket, because BindUDPSocket closes the one it was given when
        // it fails.
        if (s != INVALID_SOCKET && BindUDPSocket(s, address)) {
            // The socket is adopted before the ready event is set, so a thread woken by the event
            // finds it in place.
            AdoptSocket(s);
            SetEvent(m_readyEvent.Get());
            SetConnected(1);
            return true;
        }
    }
    return false;
}

bool CCmnUDPSocket::BindUDPSocket(SOCKET s, const std::wstring& address)
{
    // A client's port is 0 here, which lets the system pick a free one; BoundAddress tells which
    // it was.
    u_short port = m_serverRole ? m_serverPort : m_clientPort;
    bool ok = MakeIpv4Address(address, port, m_localAddress);
    u_long nonBlocking = 1;
    if (ok && !m_serverRole) ok = ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
    // Windows would otherwise end the next receive with a reset after a reply to a closed
    // port; that says nothing about this line.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    // The result is not checked: if the option can't be set, IsDatagramError still treats the
    // reset as the loss of one datagram.
    if (ok) WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);
    TraceInfo(L"Binding in UDP to IP Address and port : %s,%d,%d,%d\n", address.c_str(), m_localAddress.sin_port,
              m_clientPort, m_serverPort);
    if (ok) ok = bind(s, reinterpret_cast<const sockaddr*>(&m_localAddress), sizeof m_localAddress) == 0;
    if (!ok) {
        TraceError(L"Binding failed: %s,%d\n", address.c_str(), m_localAddress.sin_port);
        closesocket(s);
    }
    return ok;
}

sockaddr_in CCmnUDPSocket::BoundAddress() const
{
    sockaddr_in address = {};
    int size = sizeof address;
    // Asks the socket itself, as m_localAddress still holds port 0 for a client. Without a socket
    // the address stays all zero.
    if (HasSocket()) getsockname(Socket(), reinterpret_cast<sockaddr*>(&address), &size);
    return address;
}

void CCmnUDPSocket::SetPeerAddress(const sockaddr_in& address)
{
    CAutoLock lock(m_peerLock);
    m_peerAddress = address;
}

bool CCmnUDPSocket::SendDatagram(const void* bytes, DWORD count, const sockaddr_in* to)
{
    sockaddr_in target;
    if (to) {
        target = *to;
    } else {
        // The address is copied under the lock, so that the lock is not held during the send or
        // the wait for room.
        CAutoLock lock(m_peerLock);
        target = m_peerAddress;
    }
    for (;;) {
        int result = sendto(Socket(), static_cast<const char*>(bytes), (int)count, 0,
                            reinterpret_cast<const sockaddr*>(&target), sizeof target);
        // Zero is a success too, since an empty datagram is valid in UDP.
        if (result >= 0) {
            TraceInfo(L"Sent message of bytes in W:%d\n", result);
            return true;
        }
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // A datagram goes out whole or not at all, so the retry sends all of it again and
            // needs no offset.
            if (!WaitWritable()) return false;
            continue;
        }
        TraceError(L"send failed: %d\n", error);
        // True therefore means that the line is still usable, not that the datagram arrived.
        if (IsDatagramError(error)) return true; // this datagram is lost, the line goes on
        EndLine();
        return false;
    }
}

bool CCmnUDPSocket::SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to)
{
    if (!HasSocket() || !text || !length || *length > MaxTextChars) return false;
    return SendDatagram(text, *length * 2, to);
}

bool CCmnUDPSocket::SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in* to)
{
    // The limit equals the receive size in ReceiveDatagram, so a line of this class at the other
    // end can take the datagram whole.
    if (!HasSocket() || !bytes || !count || *count > BufferUnits) return false;
    return SendDatagram(bytes, *count, to);
}

bool CCmnUDPSocket::ReceiveDatagram(DWORD kind)
{
    if (!HasSocket()) return false;
    sockaddr_in from = {};
    int fromSize = sizeof from;
    // A datagram longer than BufferUnits makes recvfrom fail with WSAEMSGSIZE, and it is then
    // dropped below.
    int result = recvfrom(Socket(), reinterpret_cast<char*>(m_recvBuffer), BufferUnits, 0,
                          reinterpret_cast<sockaddr*>(&from), &fromSize);
    TraceInfo(L"Received bytes in UDP: %d\n", result);
    if (result < 0) {
        int error = WSAGetLastError();
        if (IsDatagramError(error)) return true; // dropped; keep receiving
        TraceError(L"Recv failed in UDP: %d\n", error);
        EndLine();
        return false;
    }
    bool text = kind == CMsg::Text;
    // UTF-16 text needs an even byte count: 8 bytes make 4 characters, while 7 bytes are dropped.
    if (result == 0 || (text && result % 2)) return true; // not a message of this line
    auto msg = std::make_unique<CMsg>(kind, m_recvBuffer, text ? (DWORD)result / 2 : (DWORD)result, false);
    // The sender's address travels with the message, so a reply can be sent to it without changing
    // the line's own peer address.
    msg->peer = from;
    PushReceivedMsg(std::move(msg));
    return true;
}

bool CCmnUDPSocket::ReceiveWide() { return ReceiveDatagram(CMsg::Text); }
bool CCmnUDPSocket::ReceiveBytes() { return ReceiveDatagram(CMsg::Bytes); }
