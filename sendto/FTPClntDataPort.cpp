// The sender's data connection: blocks of the file, back-pressure from the socket, progress.
#include "FTPClntDataPort.h"

#include "BlockRing.h"
#include "CmnSocket.h"
#include "PoolThread.h"

#include "Timing.h"
#include "Trace.h"

#include <memory>
#include <utility>

uint32_t SendPercent(uint64_t bytesSent, uint64_t fileSize)
{
    if (fileSize == 0 || bytesSent >= fileSize) return 100;
    return (uint32_t)((unsigned __int128)bytesSent * 100 / fileSize); // no overflow at any size
}

uint64_t CSendSpeed::Sample(uint64_t bytesSent, ULONGLONG nowMs)
{
    if (!m_started) {
        m_started = true;
        m_sampleTime = nowMs;
        m_sampleBytes = 0;
    }
    ULONGLONG spent = nowMs - m_sampleTime;
    if (spent >= m_intervalMs) {
        m_speed = (bytesSent - m_sampleBytes) * 1000 / 1024 / spent;
        m_sampleTime = nowMs;
        m_sampleBytes = bytesSent;
    }
    return m_speed;
}

bool CFTPClntDataPort::Prepare(const sockaddr_in& local)
{
    if (!m_socketEvent) return false;
    m_socket.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // The event selection makes the socket non-blocking; no wait for a fuller last segment.
    BOOL noDelay = TRUE;
    if (!m_socket ||
        setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay) != 0 ||
        WSAEventSelect(m_socket.Get(), m_socketEvent, FD_CONNECT | FD_WRITE | FD_CLOSE) != 0 ||
        bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        TraceError(L"Data line set-up failed: %d\n", WSAGetLastError());
        m_socket.Reset();
        return false;
    }
    return true;
}

bool CFTPClntDataPort::Connect(const sockaddr_in& remote, HANDLE stopEvent, DWORD timeoutMs)
{
    if (!m_socket) return false;
    if (connect(m_socket.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) return true;
    if (WSAGetLastError() == WSAEWOULDBLOCK && WaitConnected(stopEvent, timeoutMs)) return true;
    TraceError(L"Data line connect failed: %d\n", WSAGetLastError());
    m_socket.Reset();
    return false;
}

bool CFTPClntDataPort::WaitConnected(HANDLE stopEvent, DWORD timeoutMs)
{
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        HANDLE waits[] = {stopEvent, m_socketEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, (DWORD)(deadline - now)) != WAIT_OBJECT_0 + 1) return false;
        WSANETWORKEVENTS events = {};
        if (WSAEnumNetworkEvents(m_socket.Get(), m_socketEvent, &events) != 0) return false;
        if (events.lNetworkEvents & FD_CONNECT) return events.iErrorCode[FD_CONNECT_BIT] == 0;
    }
}

bool CFTPClntDataPort::SendAll(const BYTE* bytes, DWORD count, HANDLE stopEvent)
{
    while (count) {
        int sent = send(m_socket.Get(), reinterpret_cast<const char*>(bytes), (int)count, 0);
        if (sent > 0) {
            bytes += sent;
            count -= (DWORD)sent;
            continue;
        }
        int error = WSAGetLastError();
        if (sent == 0 || error != WSAEWOULDBLOCK) {
            TraceError(L"Data line send failed: %d\n", error);
            return false;
        }
        if (!WaitWritable(stopEvent)) return false;
    }
    return true;
}

bool CFTPClntDataPort::SendBuffers(WSABUF* buffers, DWORD count, HANDLE stopEvent)
{
    while (count) {
        DWORD sent = 0;
        if (WSASend(m_socket.Get(), buffers, count, &sent, 0, nullptr, nullptr) != 0) {
            int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                TraceError(L"Data line send failed: %d\n", error);
                return false;
            }
            if (!WaitWritable(stopEvent)) return false;
            continue;
        }
        if (sent == 0) {
            TraceError(L"Data line sent nothing\n");
            return false;
        }
        for (; count && sent >= buffers->len; ++buffers, --count) sent -= buffers->len;
        if (count) {
            buffers->buf += sent;
            buffers->len -= sent;
        }
    }
    return true;
}

// After a send that would block: the line can take more, or it failed, closed or stopped,
// or the control connection is gone (a receiver that vanished need not be waited for).
bool CFTPClntDataPort::WaitWritable(HANDLE stopEvent)
{
    ULONGLONG deadline = GetTickCount64() + TimingMs(Timing::FtpClientDataStallWait);
    HANDLE waits[] = {stopEvent, m_socketEvent, m_control ? m_control->SocketEvent() : nullptr};
    DWORD woke;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now < deadline ? (DWORD)(deadline - now) : 0;
        woke = WaitForMultipleObjects(m_control ? 3 : 2, waits, FALSE, left);
        if (woke != WAIT_OBJECT_0 + 2) break;
        if (m_control->PeerEnded()) {
            TraceError(L"Control line ended during the data\n");
            return false;
        }
    }
    if (woke != WAIT_OBJECT_0 + 1) {
        TraceError(L"Data line stopped or stalled: %u\n", woke);
        return false;
    }
    WSANETWORKEVENTS events = {};
    if (WSAEnumNetworkEvents(m_socket.Get(), m_socketEvent, &events) != 0 || (events.lNetworkEvents & FD_CLOSE)) {
        TraceError(L"Data line closed by the peer\n");
        return false;
    }
    return true;
}

void CFTPClntDataPort::Report(const std::wstring& name, uint64_t fileSize, DWORD sent, CSendSpeed& speed,
                              ISendProgressSink* sink)
{
    m_bytesSent += sent;
    uint64_t kbps = speed.Sample(m_bytesSent, GetTickCount64());
    if (sink) sink->UpdateProgress(name, SendPercent(m_bytesSent, fileSize), m_bytesSent, kbps);
}

CFTPClntDataPort::Result CFTPClntDataPort::SendFile(HANDLE file, const std::wstring& name, uint64_t fileSize,
                                                    HANDLE stopEvent, ISendProgressSink* sink, CCmnSocket* control)
{
    m_bytesSent = 0;
    m_control = control;
    if (!m_socket) return Result::LineFailed;
    // A file that fits the ring goes into the socket's buffer at once: no second thread for it.
    if (fileSize <= (uint64_t)CBlockRing::Depth * BlockBytes) return SendInline(file, name, fileSize, stopEvent, sink);
    return SendPiped(file, name, fileSize, stopEvent, sink);
}

CFTPClntDataPort::Result CFTPClntDataPort::SendInline(HANDLE file, const std::wstring& name, uint64_t fileSize,
                                                      HANDLE stopEvent, ISendProgressSink* sink)
{
    // Read and sent as a whole: each send is a kernel call, so a small file costs one.
    const DWORD bytes = CBlockRing::Depth * BlockBytes;
    auto block = std::make_unique<BYTE[]>(bytes);
    CSendSpeed speed;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block.get(), bytes, &got, nullptr)) {
            TraceError(L"Reading %s failed: %u\n", name.c_str(), GetLastError());
            return Result::ReadFailed;
        }
        // The file ends at its end: a grown file is sent whole, a shrunk one to where it stops.
        if (got == 0) return Result::Sent;
        if (!SendAll(block.get(), got, stopEvent)) return Unsent(stopEvent);
        Report(name, fileSize, got, speed, sink);
    }
}

CFTPClntDataPort::Result CFTPClntDataPort::Unsent(HANDLE stopEvent)
{
    return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0 ? Result::Stopped : Result::LineFailed;
}

struct CFTPClntDataPort::PipedSend {
    CFTPClntDataPort* port;
    CBlockRing* ring;
    const std::wstring* name;
    uint64_t fileSize;
    HANDLE stopEvent;
    ISendProgressSink* sink;
    Result result;
};

// Every block filled so far leaves in one send; the file's end (a block of 0 bytes) ends it.
unsigned __stdcall CFTPClntDataPort::SendBlocks(void* argument)
{
    auto* job = static_cast<PipedSend*>(argument);
    CSendSpeed speed;
    for (;;) {
        CBlockRing::Block run[CBlockRing::Depth];
        DWORD blocks = job->ring->TakeFilled(run);
        if (blocks == 0) { // stopped, or the reader gave up
            job->result = job->port->Unsent(job->stopEvent);
            return 0;
        }
        WSABUF buffers[CBlockRing::Depth];
        DWORD filled = 0, bytes = 0;
        for (; filled < blocks && run[filled].count; ++filled) {
            buffers[filled] = {run[filled].count, reinterpret_cast<char*>(const_cast<BYTE*>(run[filled].bytes))};
            bytes += run[filled].count;
        }
        if (filled && !job->port->SendBuffers(buffers, filled, job->stopEvent)) {
            job->result = job->port->Unsent(job->stopEvent);
            job->ring->Close();
            return 0;
        }
        // Reported before the blocks are freed: the reader is never more than the ring ahead
        // of what the sink was told.
        if (bytes) job->port->Report(*job->name, job->fileSize, bytes, speed, job->sink);
        job->ring->Release(blocks);
        if (filled < blocks) {
            job->result = Result::Sent;
            return 0;
        }
    }
}

CFTPClntDataPort::Result CFTPClntDataPort::SendPiped(HANDLE file, const std::wstring& name, uint64_t fileSize,
                                                     HANDLE stopEvent, ISendProgressSink* sink)
{
    CBlockRing ring(BlockBytes, stopEvent);
    PipedSend job = {this, &ring, &name, fileSize, stopEvent, sink, Result::LineFailed};
    CPoolThread sender;
    if (!sender.Start(SendBlocks, &job)) return SendInline(file, name, fileSize, stopEvent, sink);
    Result read = Result::Sent;
    // Until the end of the file, a stop, or the sender's failure; the sender is joined after.
    while (BYTE* block = ring.FreeBlock()) {
        DWORD got = 0;
        if (!ReadFile(file, block, BlockBytes, &got, nullptr)) {
            TraceError(L"Reading %s failed: %u\n", name.c_str(), GetLastError());
            read = Result::ReadFailed;
            ring.Close();
            break;
        }
        ring.Fill(got);
        if (got == 0) break;
    }
    sender.Join(); // the last block is in flight until it was sent
    return read != Result::Sent ? read : job.result;
}

void CFTPClntDataPort::FinishSend()
{
    if (m_socket) shutdown(m_socket.Get(), SD_SEND);
}

void CFTPClntDataPort::Abort()
{
    if (!m_socket) return;
    linger hard = {1, 0};
    setsockopt(m_socket.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    m_socket.Reset();
}
