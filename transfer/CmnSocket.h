#pragma once
// The base of every network line: one socket, a send and a receive queue, the line's events
// and its receive and send threads.
#include "SocketHandle.h"
#include <windows.h>

#include "CritSec.h"
#include "Msg.h"
#include "PoolThread.h"

#include <atomic>

class CCmnSocket {
public:
    enum : DWORD { BufferUnits = 16384, MaxTextChars = 8192, QueueLimit = 64 };
    enum : u_short { PeerQueryPort = 1028 };

    CCmnSocket();
    virtual ~CCmnSocket();
    CCmnSocket(const CCmnSocket&) = delete;
    CCmnSocket& operator=(const CCmnSocket&) = delete;

    // Stops the line, joins its threads, frees what is queued and closes the socket. Runs
    // once; never on one of the line's own threads. The events live until deletion, so the
    // copies that users hold stay valid.
    virtual void Cleanup();
    virtual bool SendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to);
    virtual bool SendBytes(const BYTE* bytes, const DWORD* count, const sockaddr_in* to);
    virtual bool ReceiveWide();
    virtual bool ReceiveBytes();
    // What the peer-line wrappers need of either kind of line.
    virtual bool SetupLine() { return HasSocket(); }
    virtual bool StartRecvThread();
    // In place of the receive thread: the line's user reads on its own thread (ReadNow), so a
    // reply costs no hand-over between threads. Sends work as on any line.
    bool StartCallerReads();
    // The caller's read of a line started so: waits up to timeoutMs for the socket, then reads
    // what has arrived (possibly nothing). False on time-out, and once the line has ended
    // (stopped, closed by the peer, or failed; the line's events tell which).
    virtual bool ReadNow(BYTE* buffer, DWORD capacity, DWORD* got, DWORD timeoutMs);
    // For a line started so: the event its socket's reads and close signal, for a wait of the
    // user's own; once it fired, PeerEnded says whether the peer has closed or reset the
    // connection, and a read it signalled is left to the next ReadNow.
    HANDLE SocketEvent() const { return m_socketEvent.Get(); }
    bool PeerEnded();
    virtual void SetPeerAddress(const sockaddr_in&) {}
    virtual HANDLE PeerClosedEvent() const { return nullptr; }

    bool QueueSendBytes(const BYTE* bytes, const DWORD* count);
    // Sends on the caller's thread when nothing queued waits before it, else queues it behind
    // the rest: one command and its reply then cost no hand-over to the send thread.
    bool SendBytesNow(const BYTE* bytes, const DWORD* count);
    bool QueueSendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to = nullptr);
    // Waits for a message (the received event before the stop event, so what arrived before
    // a stop is still read). A message longer than the capacity is handed over in parts.
    bool ReadMsg(void* buffer, DWORD capacity, DWORD* lengthOut, const DWORD* timeoutMs);
    // No wait; true when more messages remain.
    bool GetNextMsg(MsgPtr& out);
    void PushReceivedMsg(MsgPtr msg);
    void SetConnected(DWORD connected);
    DWORD GetConnected();
    void ClearQueues();
    size_t SendQueueCount() { return m_sendList.Count(); }
    size_t ReceiveQueueCount() { return m_recvList.Count(); }

    HANDLE ReadyEvent() const { return m_readyEvent.Get(); }
    HANDLE UserEvent() const { return m_userEvent.Get(); }
    HANDLE StopEvent() const { return m_stopEvent.Get(); }
    HANDLE ReceivedEvent() const { return m_recvList.WaitingEvent(); }
    bool HasSocket() const { return m_socket.load() != INVALID_SOCKET; }
    bool IsStopped() const { return WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_OBJECT_0; }

    BYTE m_serverRole = 0;
    u_short m_serverPort = PeerQueryPort;
    u_short m_clientPort = 0;
    DWORD m_receiveMode = 0; // 1: text (ReceiveWide), 0: bytes (ReceiveBytes)

protected:
    void MainServerClientLoop();
    static unsigned __stdcall RecvThreadProc(void* line);
    SOCKET Socket() const { return m_socket.load(); }
    bool m_closeSeen = false; // the peer's close was reported; receive until recv says so
    int m_closeError = 0;     // the close's error: non-zero when the peer reset the connection
    bool m_readSeen = false;  // PeerEnded took a read's signal: the next wait ends at once
    bool m_bufferFilled = false; // the last read filled the receive buffer
    bool m_callerReads = false; // no receive thread: see StartCallerReads
    void AdoptSocket(SOCKET s) { m_socket.store(s); }
    // The one close of the socket: whoever takes the handle closes it.
    void CloseSocket();
    // Ends the line: stop set, ready reset, not connected, and the socket shut down so that
    // a peer sees the end at once. The socket itself is closed by Cleanup.
    void EndLine();
    // Waits until the socket can be written, while the line is not stopped; a socket that
    // cannot be watched is a line error.
    bool WaitWritable();
    virtual void OnLineError() {}
    enum class Readable { Yes, TimedOut, Ended };
    // Waits for the socket to be readable or closed, or for the stop.
    Readable WaitReadable(DWORD timeoutMs);

    UniqueHandle m_readyEvent{CreateManualResetEvent()};
    UniqueHandle m_userEvent{CreateManualResetEvent()};
    UniqueHandle m_stopEvent{CreateManualResetEvent()};
    sockaddr_in m_localAddress = {};
    // Used by the receive thread only; a send goes straight from its message.
    BYTE m_recvBuffer[BufferUnits] = {};

private:
    bool HandleRcv();
    static unsigned __stdcall SndEvent(void* line);
    bool SendPending();
    bool StartSendThread();
    bool SendOne(const CMsg& msg);
    void JoinThreads();

    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    CPoolThread m_recvThread;
    CPoolThread m_sendThread; // started while m_sendsAllowed, under m_threadLock
    UniqueHandle m_socketEvent{WSACreateEvent()};
    CMsgQueue m_recvList{QueueLimit};
    CMsgQueue m_sendList{QueueLimit};
    CCritSec m_sendLock; // one sender at a time, in queue order
    CCritSec m_threadLock; // the send thread's start; taken inside m_sendLock, never around it
    bool m_sendsAllowed = false; // the line runs and is not joined yet (under m_threadLock)
    CCritSec m_connectedLock;
    DWORD m_connected = 0;
    std::atomic<bool> m_initialised{true};
};
