#pragma once
// A UTF-16 datagram line bound to the local Wi-Fi Direct address: the peer-query lines.
#include "CmnSocket.h"

#include "LocalAddress.h"

class CCmnUDPSocket : public CCmnSocket {
public:
    // Server role 1 binds serverPort; a client binds a port the system picks.
    explicit CCmnUDPSocket(BYTE serverRole, u_short serverPort = PeerQueryPort,
                           LocalAddressLookup lookup = LookupWifiDirectAddress);
    ~CCmnUDPSocket() override;

    bool SetupUDPSocket();
    bool SetupLine() override { return SetupUDPSocket(); }
    // Where a message without its own address goes.
    void SetPeerAddress(const sockaddr_in& address) override;
    sockaddr_in BoundAddress() const;

    bool SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to) override;
    bool SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in* to) override;
    bool ReceiveWide() override;
    bool ReceiveBytes() override;

private:
    bool BindUDPSocket(SOCKET s, const std::wstring& address);
    bool SendDatagram(const void* bytes, DWORD count, const sockaddr_in* to);
    bool ReceiveDatagram(DWORD kind);

    LocalAddressLookup m_lookup;
    CCritSec m_peerLock;
    sockaddr_in m_peerAddress = {};
};
