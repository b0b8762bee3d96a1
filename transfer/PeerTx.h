#pragma once
// The owners of one line each, client and server side, with copies of the line's events
// for their users' waits.
#include "CmnSocket.h"

#include <memory>
#include <string>

class CPeerTx {
public:
    enum Mode : DWORD { TcpMode = 0, UdpMode = 1 };

    virtual ~CPeerTx();
    CPeerTx(const CPeerTx&) = delete;
    CPeerTx& operator=(const CPeerTx&) = delete;

    // UDP: the line's set-up (its receive thread is the user's to start). TCP: the line's
    // receive thread. The event copies are filled only on success.
    bool Setupsocks();
    CCmnSocket* Line() const { return m_line.get(); }
    DWORD Mode() const { return m_mode; }

    // Copies of the line's handles; the line closes them.
    HANDLE m_firstEvent = nullptr;
    HANDLE m_stopEvent = nullptr;
    HANDLE m_receivedEvent = nullptr;
    HANDLE m_peerClosedEvent = nullptr;

protected:
    CPeerTx(std::unique_ptr<CCmnSocket> line, DWORD mode, bool firstIsReady);

    bool m_callerReads = false; // TCP: no receive thread, the user reads (ReadNow)

private:
    std::unique_ptr<CCmnSocket> m_line;
    DWORD m_mode;
    bool m_firstIsReady;
};

class CPeerTxClient : public CPeerTx {
public:
    // A TCP line over a connected socket, which the line takes over. callerReads: the user
    // reads with the line's ReadNow on its own thread; no receive thread is made.
    explicit CPeerTxClient(SOCKET* connected, bool callerReads = false);
    // A UDP line made by the user (client role).
    explicit CPeerTxClient(std::unique_ptr<CCmnSocket> udpLine);

    // UDP only: where the next requests go.
    void SetRemoteAddress(const std::wstring& address, const u_short* port);
    // True only when a message waits; false on time-out and when the line stopped empty.
    bool WaitForData(DWORD timeoutMs);
    DWORD GetConnectedState();
    DWORD GetSendQueueCount();
};
