#pragma once
// The radio's UDP socket towards other machines' radios, and the datagrams they exchange.
// Traffic goes only to the peer subnet on the wireless link: its broadcast address for
// beacons, a peer's own address for the link handshake.
#include "Config.h"
#include "Wire.h"
#include "zrdpeersim.h"
#include <functional>

namespace zrdsim {

enum DatagramType : BYTE { DgBeacon = 1, DgRequest, DgAnswer, DgConfirm, DgFail, DgBye };

struct Datagram {
    BYTE type = 0;
    DWORD seq = 0;
    BYTE from[6] = {};
    BYTE to[6] = {};
    BYTE flag = 0;       // answer: accepted; confirm: the sender is group owner
    DWORD method = 0;    // request: WPS method
    BYTE intent = 0;
    std::wstring pin;    // answer: the PIN given
    SimPeer self;        // the sender as discovery shows it
};

constexpr size_t MaxDatagram = 512;

Bytes BuildDatagram(const Datagram& d);
// False for anything short, oversized, of another kind or with a field out of bounds.
bool ParseDatagram(const BYTE* data, size_t size, Datagram* d);

class MachineLink {
public:
    using Receiver = std::function<void(const BYTE*, size_t, const sockaddr_in&)>;
    MachineLink(const AdapterConfig& config, Receiver receiver);
    ~MachineLink();
    // Binds the socket and starts the receive thread; false when the port is taken.
    bool Start();
    DWORD Port() const { return m_port; }
    bool CanSend() const { return m_socket != INVALID_SOCKET && m_config.haveWireless; }
    void Broadcast(const Bytes& datagram);
    void SendTo(const sockaddr_in& to, const Bytes& datagram);

private:
    void ReceiveLoop();
    const AdapterConfig m_config;
    Receiver m_receiver;
    SOCKET m_socket = INVALID_SOCKET;
    DWORD m_port = 0;
};

} // namespace zrdsim
