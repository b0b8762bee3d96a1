#pragma once
// A byte line over a TCP connection that the connect and accept manager made.
#include "CmnSocket.h"

class CCmnTCPSocket : public CCmnSocket {
public:
    // Takes the connected socket over; the caller's copy is set to INVALID_SOCKET.
    explicit CCmnTCPSocket(SOCKET* connected);
    ~CCmnTCPSocket() override;

    bool SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to) override;
    bool SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in* to) override;
    bool ReceiveWide() override;
    bool ReceiveBytes() override;
    HANDLE PeerClosedEvent() const override { return m_peerClosedEvent.Get(); }
    HANDLE LineErrorEvent() const { return m_lineErrorEvent.Get(); }

    DWORD m_lineId = 0; // for traces only

private:
    void OnLineError() override { SetEvent(m_lineErrorEvent.Get()); }
    bool SendAll(const BYTE* bytes, DWORD count);
    bool Receive(DWORD kind);
    void Fail(HANDLE why, const wchar_t* format, int error);

    UniqueHandle m_peerClosedEvent{CreateManualResetEvent()};
    UniqueHandle m_lineErrorEvent{CreateManualResetEvent()};
};
