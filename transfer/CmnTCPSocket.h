#pragma once
// A byte line over a TCP connection that the connect and accept manager made.
#include "CmnSocket.h"

#include <vector>

class CCmnTCPSocket : public CCmnSocket {
public:
    // Takes the connected socket over; the caller's copy is set to INVALID_SOCKET.
    explicit CCmnTCPSocket(SOCKET* connected);
    ~CCmnTCPSocket() override;

    bool SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to) override;
    bool SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in* to) override;
    bool ReceiveWide() override;
    bool ReceiveBytes() override;
    bool ReadNow(BYTE* buffer, DWORD capacity, DWORD* got, DWORD timeoutMs) override;
    HANDLE PeerClosedEvent() const override { return m_peerClosedEvent.Get(); }
    HANDLE LineErrorEvent() const { return m_lineErrorEvent.Get(); }

    DWORD m_lineId = 0; // for traces only

private:
    void OnLineError() override { SetEvent(m_lineErrorEvent.Get()); }
    bool SendAll(const BYTE* bytes, DWORD count);
    bool Receive(DWORD kind);
    // One recv into the buffer: the bytes (0 when none have come yet), or -1 once the line
    // has ended (the peer's close or an error, each told by its event).
    int RecvInto(BYTE* buffer, int capacity);
    void Fail(HANDLE why, const wchar_t* format, int error);

    // A stream gives what has arrived: one large read a wake-up keeps a fast link busy, where
    // each wake-up of the line costs more than the copy.
    enum : DWORD { StreamReadBytes = 256 * 1024 };
    std::vector<BYTE> m_streamBuffer = std::vector<BYTE>(StreamReadBytes);
    UniqueHandle m_peerClosedEvent{CreateManualResetEvent()};
    UniqueHandle m_lineErrorEvent{CreateManualResetEvent()};
};
