// The socket base: queues, the receive loop and the send thread.
#include "CmnSocket.h"

#include "Timing.h"
#include "Trace.h"

#include <algorithm>
#include <cstring>
#include <utility>

CCmnSocket::CCmnSocket() = default;

CCmnSocket::~CCmnSocket()
{
    CCmnSocket::Cleanup();
    CloseSocket();
}

bool CCmnSocket::SendWide(const wchar_t*, const DWORD*, const sockaddr_in*) { return false; }
bool CCmnSocket::SendBytes(const BYTE*, const DWORD*, const sockaddr_in*) { return false; }
bool CCmnSocket::ReceiveWide() { return false; }
bool CCmnSocket::ReceiveBytes() { return false; }

bool CCmnSocket::QueueSendBytes(const BYTE* bytes, const DWORD* count)
{
    if (!bytes || !count || *count > BufferUnits || !HasSocket() || IsStopped()) return false;
    m_sendList.Push(std::make_unique<CMsg>(CMsg::Bytes, bytes, *count, true));
    return StartSendThread();
}

bool CCmnSocket::SendBytesNow(const BYTE* bytes, const DWORD* count)
{
    if (!bytes || !count || *count > BufferUnits || !HasSocket() || IsStopped()) return false;
    // Taken: the send thread is sending, and this goes behind what it has.
    if (!m_sendLock.TryLock()) return QueueSendBytes(bytes, count);
    bool sent = m_sendList.Count() ? QueueSendBytes(bytes, count) : SendBytes(bytes, count, nullptr);
    m_sendLock.Unlock();
    return sent;
}

bool CCmnSocket::QueueSendWide(const wchar_t* text, const DWORD* length, const sockaddr_in* to)
{
    if (!text || !length || *length > MaxTextChars || !HasSocket() || IsStopped()) return false;
    auto msg = std::make_unique<CMsg>(CMsg::Text, text, *length, true);
    if (to) msg->peer = *to;
    m_sendList.Push(std::move(msg));
    return StartSendThread();
}

bool CCmnSocket::ReadMsg(void* buffer, DWORD capacity, DWORD* lengthOut, const DWORD* timeoutMs)
{
    if (!buffer || !lengthOut || !timeoutMs) return false;
    if (capacity) static_cast<BYTE*>(buffer)[0] = 0;
    *lengthOut = 0;
    // A message that waits already is taken without a wait: one kernel call less per read.
    HANDLE waits[] = {ReceivedEvent(), StopEvent()};
    if (!m_recvList.Count() && WaitForMultipleObjects(2, waits, FALSE, *timeoutMs) != WAIT_OBJECT_0) return false;
    MsgPtr msg;
    m_recvList.Pop(msg);
    if (!msg) return false;
    DWORD unit = msg->kind == CMsg::Text ? 2 : 1;
    DWORD fit = std::min(msg->length, capacity / unit);
    if (fit == 0 && msg->length) {
        m_recvList.PushFront(std::move(msg));
        return false;
    }
    memcpy(buffer, msg->data, (size_t)fit * unit);
    if (fit < msg->length) {
        // Nothing is lost: the rest waits at the head for the next read.
        auto rest = std::make_unique<CMsg>(msg->kind, msg->data + (size_t)fit * unit, msg->length - fit, false);
        rest->peer = msg->peer;
        m_recvList.PushFront(std::move(rest));
    }
    *lengthOut = fit;
    return true;
}

bool CCmnSocket::GetNextMsg(MsgPtr& out)
{
    return m_recvList.Pop(out);
}

void CCmnSocket::PushReceivedMsg(MsgPtr msg)
{
    m_recvList.Push(std::move(msg));
}

void CCmnSocket::SetConnected(DWORD connected)
{
    CAutoLock lock(m_connectedLock);
    m_connected = connected;
}

DWORD CCmnSocket::GetConnected()
{
    CAutoLock lock(m_connectedLock);
    return m_connected;
}

void CCmnSocket::ClearQueues()
{
    m_recvList.Clear();
    m_sendList.Clear();
}

void CCmnSocket::CloseSocket()
{
    SOCKET s = m_socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) closesocket(s);
}

void CCmnSocket::EndLine()
{
    SetEvent(m_stopEvent.Get());
    ResetEvent(m_readyEvent.Get());
    SetConnected(0);
    SOCKET s = m_socket.load();
    if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
}

bool CCmnSocket::ReadNow(BYTE*, DWORD, DWORD* got, DWORD)
{
    if (got) *got = 0;
    return false;
}

bool CCmnSocket::StartCallerReads()
{
    if (m_recvThread || !HasSocket() || IsStopped() ||
        WSAEventSelect(Socket(), m_socketEvent.Get(), FD_READ | FD_CLOSE) != 0)
        return false;
    m_callerReads = true;
    {
        CAutoLock lock(m_threadLock);
        m_sendsAllowed = true;
    }
    return !m_sendList.Count() || StartSendThread();
}

bool CCmnSocket::StartRecvThread()
{
    if (m_recvThread) return true;
    if (m_callerReads) return false;
    if (!m_recvThread.Start(RecvThreadProc, this)) {
        TraceError(L"Failed to create recv thread\n");
        return false;
    }
    {
        CAutoLock lock(m_threadLock);
        m_sendsAllowed = true;
    }
    // What was queued before the start goes out now.
    return !m_sendList.Count() || StartSendThread();
}

// A line that only receives, such as a data line of a store, never makes its send thread:
// a thread less to start and join per connection.
bool CCmnSocket::StartSendThread()
{
    CAutoLock lock(m_threadLock);
    if (!m_sendsAllowed || m_sendThread) return true;
    if (IsStopped()) return false;
    if (m_sendThread.Start(SndEvent, this)) return true;
    TraceError(L"Failed to create send thread\n");
    EndLine();
    return false;
}

unsigned __stdcall CCmnSocket::RecvThreadProc(void* line)
{
    static_cast<CCmnSocket*>(line)->MainServerClientLoop();
    TraceInfo(L"Exiting MainRcvThread ID:%x\n", GetCurrentThreadId());
    return 0;
}

void CCmnSocket::MainServerClientLoop()
{
    if (m_serverRole) TraceInfo(L"CCmnSocket:Running Main thread in server\n");
    if (!IsStopped() && WSAEventSelect(Socket(), m_socketEvent.Get(), FD_READ | FD_CLOSE) == 0) {
        while (!IsStopped() && HandleRcv()) {
        }
    }
    TraceInfo(L"Exiting CCmnSocket::MainServerClientLoop\n");
    // However the loop ended, its users learn of it.
    EndLine();
}

CCmnSocket::Readable CCmnSocket::WaitReadable(DWORD timeoutMs)
{
    if (m_closeSeen || std::exchange(m_readSeen, false)) return Readable::Yes;
    HANDLE waits[] = {m_socketEvent.Get(), StopEvent()};
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
    if (woke == WAIT_TIMEOUT) return Readable::TimedOut;
    if (woke != WAIT_OBJECT_0) return Readable::Ended;
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(Socket(), m_socketEvent.Get(), &events) != 0) {
        TraceError(L"HandleRcv function-Socket read write not available-exiting\n");
        return Readable::Ended;
    }
    if (events.lNetworkEvents & FD_CLOSE) {
        m_closeSeen = true;
        m_closeError = events.iErrorCode[FD_CLOSE_BIT];
    }
    return Readable::Yes;
}

bool CCmnSocket::PeerEnded()
{
    if (m_closeSeen) return true;
    WSANETWORKEVENTS events = {};
    if (!HasSocket() || WSAEnumNetworkEvents(Socket(), m_socketEvent.Get(), &events) != 0) return true;
    if (events.lNetworkEvents & FD_READ) m_readSeen = true;
    if (events.lNetworkEvents & FD_CLOSE) {
        m_closeSeen = true;
        m_closeError = events.iErrorCode[FD_CLOSE_BIT];
    }
    return m_closeSeen;
}

bool CCmnSocket::HandleRcv()
{
    // While the list is full the socket is not read: TCP pushes back, UDP drops. With room
    // the wait is left out; the stop is looked at below.
    HANDLE waits[] = {StopEvent(), m_recvList.RoomEvent()};
    if (m_recvList.Count() >= QueueLimit && WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
        return false;
    // After a read that filled the buffer more is nearly always waiting: read again at once
    // (a would-block answer is harmless) instead of a wait and an event look per block.
    if (!m_bufferFilled && WaitReadable(INFINITE) != Readable::Yes) return false;
    if (IsStopped()) return false;
    bool ok = m_receiveMode == 1 ? ReceiveWide() : ReceiveBytes();
    if (!ok) TraceError(L"Exiting HandleRcv function in bRetVal\n");
    return ok;
}

bool CCmnSocket::WaitWritable()
{
    while (!IsStopped()) {
        SOCKET s = Socket();
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        DWORD ms = TimingMs(Timing::LineWritableSlice);
        timeval limit = {(long)(ms / 1000), (long)(ms % 1000) * 1000};
        int result = select(0, nullptr, &writable, nullptr, &limit);
        if (result > 0) return true;
        if (result < 0) {
            TraceError(L"select for writing failed: %d\n", WSAGetLastError());
            OnLineError();
            EndLine();
            return false;
        }
    }
    return false;
}

unsigned __stdcall CCmnSocket::SndEvent(void* line)
{
    auto* self = static_cast<CCmnSocket*>(line);
    while (self->SendPending()) {
    }
    TraceInfo(L"Exiting SndEvent thread:%x\n", GetCurrentThreadId());
    return 0;
}

bool CCmnSocket::SendOne(const CMsg& msg)
{
    if (!msg.data || !msg.length) return true;
    const sockaddr_in* to = msg.peer.sin_family ? &msg.peer : nullptr;
    if (msg.kind == CMsg::Text) return SendWide(msg.Chars(), &msg.length, to);
    return SendBytes(msg.data, &msg.length, to);
}

bool CCmnSocket::SendPending()
{
    HANDLE waits[] = {m_sendList.WaitingEvent(), StopEvent()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
    if (!WaitWritable() || IsStopped()) return false;
    for (;;) {
        CAutoLock lock(m_sendLock);
        MsgPtr msg;
        bool more = m_sendList.Pop(msg);
        if (!msg) return true;
        if (IsStopped() || !SendOne(*msg)) return false;
        if (!more) return true;
    }
}

void CCmnSocket::JoinThreads()
{
    m_recvThread.Join();
    {
        // No send thread starts after this; the one that runs is joined outside the lock.
        CAutoLock lock(m_threadLock);
        m_sendsAllowed = false;
    }
    m_sendThread.Join();
}

void CCmnSocket::Cleanup()
{
    if (!m_initialised.exchange(false)) return;
    EndLine();
    JoinThreads();
    ClearQueues();
    CloseSocket();
}
