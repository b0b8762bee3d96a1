// Datagrams between the radios of machines on the wireless link.
#include "MachineLink.h"
#include "Queue.h"
#include <ws2tcpip.h>

namespace zrdsim {

static const BYTE Magic[4] = {'Z', 'R', 'D', 'S'};
// The fields carry no tags, so a changed layout needs a new number for other builds to refuse it.
constexpr BYTE Version = 1;

// The order must match the reads in ParseDatagram exactly. The PIN and name are cut to the lengths
// read there. The sender's device address travels only as from, and the parser copies it into
// self.
Bytes BuildDatagram(const Datagram& d)
{
    Writer w;
    w.Raw(Magic, 4).U8(Version).U8(d.type).U32(d.seq).Raw(d.from, 6).Raw(d.to, 6).U8(d.flag).U32(d.method);
    w.U8(d.intent).Text(d.pin.substr(0, 9));
    const SimPeer& s = d.self;
    w.Text(s.name.substr(0, 32)).Raw(s.interfaceMac, 6).U32(s.wpsMethods).Raw(s.deviceType, 8);
    w.U32(s.deviceCapability).U32(s.groupCapability).U32(s.channel);
    return w.Get();
}

// On false, d may be partly filled and must not be used.
bool ParseDatagram(const BYTE* data, size_t size, Datagram* d)
{
    if (!data || size < 4 || size > MaxDatagram || memcmp(data, Magic, 4) != 0)
        return false;
    Reader r(data + 4, size - 4);
    if (r.U8() != Version)
        return false;
    d->type = r.U8();
    // The range test relies on the types being consecutive with DgBye last; a type added after it
    // would be refused.
    if (d->type < DgBeacon || d->type > DgBye)
        return false;
    d->seq = r.U32();
    r.Raw(d->from, 6);
    r.Raw(d->to, 6);
    d->flag = r.U8();
    d->method = r.U32();
    d->intent = r.U8();
    d->pin = r.Text(9);
    SimPeer& s = d->self;
    s.name = r.Text(32);
    memcpy(s.deviceMac, d->from, 6);
    r.Raw(s.interfaceMac, 6);
    s.wpsMethods = r.U32();
    r.Raw(s.deviceType, 8);
    s.deviceCapability = r.U32();
    s.groupCapability = r.U32();
    s.channel = r.U32();
    s.role = 0;
    // The fields are not checked one by one as they are read. This test after the last one refuses
    // a datagram whose length does not fit them, so a new field must be read before it.
    if (!r.AtEnd() || d->intent > 15)
        return false;
    // An empty PIN passes, as in messages that carry none.
    for (wchar_t c : d->pin)
        if (c < L'0' || c > L'9')
            return false;
    // A zero inside the name would cut it short wherever it is used as a C string.
    for (wchar_t c : d->self.name)
        if (c == 0)
            return false;
    return true;
}

MachineLink::MachineLink(const AdapterConfig& config, Receiver receiver)
    : m_config(config), m_receiver(std::move(receiver))
{
}

MachineLink::~MachineLink()
{
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
}

// The receiver is called on the thread started here, not on the caller's. After a failed bind the
// socket is reset, so CanSend stays false.
bool MachineLink::Start()
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (m_socket == INVALID_SOCKET)
        return false;
    BOOL on = TRUE;
    setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<u_short>(m_config.udpPort));
    // Broadcasts arrive only on a socket bound to any address; without the wireless link the
    // socket stays on loopback and sends nothing.
    local.sin_addr.s_addr = m_config.haveWireless ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        return false;
    }
    // If port 0 was configured, the system has picked one, and this reads back which. Broadcast
    // sends to the same number, so machines hear each other only when their ports are equal.
    int len = sizeof(local);
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &len);
    m_port = ntohs(local.sin_port);
    StartThread([this] { ReceiveLoop(); });
    return true;
}

void MachineLink::ReceiveLoop()
{
    // Larger than MaxDatagram, so a datagram of 513 to 2048 bytes arrives whole and is refused by
    // its size in ParseDatagram.
    BYTE buf[2048];
    for (;;) {
        sockaddr_in from = {};
        int fromLen = sizeof(from);
        int n = recvfrom(m_socket, reinterpret_cast<char*>(buf), sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from),
                         &fromLen);
        // For a datagram above 2048 bytes the receiver is told 513, one over the limit, so that it
        // is refused and counted as bad like other oversized ones.
        if (n < 0) {
            int err = WSAGetLastError();
            // The destructor closes the socket, which makes recvfrom fail and ends this thread.
            if (err == WSAENOTSOCK || err == WSAEINTR)
                return;
            // An oversized datagram or an ICMP error: drop it and keep listening.
            if (err == WSAEMSGSIZE)
                m_receiver(buf, MaxDatagram + 1, from);
            // Keeps an error that repeats at once from taking a whole processor.
            Sleep(1);
            continue;
        }
        m_receiver(buf, static_cast<size_t>(n), from);
    }
}

void MachineLink::Broadcast(const Bytes& datagram)
{
    if (!CanSend())
        return;
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(m_port));
    to.sin_addr = m_config.wirelessAddress;
    // The address is in network order, so index 3 is its last octet: 20 there becomes 255, the
    // broadcast address of a 24-bit subnet.
    reinterpret_cast<BYTE*>(&to.sin_addr.s_addr)[3] = 255;
    sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

void MachineLink::SendTo(const sockaddr_in& to, const Bytes& datagram)
{
    // A destination outside the peer subnet is dropped without a report to the caller.
    if (!CanSend() || !OnPeerSubnet(to.sin_addr))
        return;
    sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

} // namespace zrdsim
