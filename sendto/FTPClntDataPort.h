// One data connection of the sender's FTP client: pushes one file over it, block by block.
#pragma once
#include "SocketHandle.h"
#include <windows.h>

#include "SendProgressSink.h"

#include <cstdint>
#include <string>

class CCmnSocket;

// Percent of a file sent: 64-bit, 100 for an empty or grown file, never a division by zero.
uint32_t SendPercent(uint64_t bytesSent, uint64_t fileSize);

// KB per second, sampled at most once per interval.
class CSendSpeed {
public:
    explicit CSendSpeed(ULONGLONG intervalMs = 1000) : m_intervalMs(intervalMs) {}
    // The bytes sent so far at the given time; the speed of the last whole sample.
    uint64_t Sample(uint64_t bytesSent, ULONGLONG nowMs);

private:
    ULONGLONG m_intervalMs;
    bool m_started = false;
    ULONGLONG m_sampleTime = 0;
    uint64_t m_sampleBytes = 0;
    uint64_t m_speed = 0;
};

class CFTPClntDataPort {
public:
    enum class Result { Sent, ReadFailed, LineFailed, Stopped };
    enum : DWORD { BlockBytes = 16384 };

    // socketEvent: the connection's network events; borrowed, it outlives the data port.
    explicit CFTPClntDataPort(HANDLE socketEvent) : m_socketEvent(socketEvent) {}
    CFTPClntDataPort(const CFTPClntDataPort&) = delete;
    CFTPClntDataPort& operator=(const CFTPClntDataPort&) = delete;

    // Makes the socket, bound to local (port 0: any): done while the server's answer to PASV
    // is on its way. The socket is non-blocking.
    bool Prepare(const sockaddr_in& local);
    // Connects the prepared socket to remote on the calling thread, watching the stop event;
    // a refusal ends it at once.
    bool Connect(const sockaddr_in& remote, HANDLE stopEvent, DWORD timeoutMs);
    // Sends the open file from its current position to its end. A file larger than the
    // read-ahead ring is read on this thread and sent on a pool thread, which reports each block.
    // control: the control connection's line, not read meanwhile; when its peer closes or
    // resets it, the file fails at once instead of after the stall wait.
    Result SendFile(HANDLE file, const std::wstring& name, uint64_t fileSize, HANDLE stopEvent,
                    ISendProgressSink* sink, CCmnSocket* control = nullptr);
    // After the last byte: the peer sees the end of the file once everything has arrived.
    void FinishSend();
    // A file that could not be sent whole: the peer sees a reset, not a short file's end.
    void Abort();
    uint64_t BytesSent() const { return m_bytesSent; }

private:
    struct PipedSend;
    static unsigned __stdcall SendBlocks(void* job);
    Result SendInline(HANDLE file, const std::wstring& name, uint64_t fileSize, HANDLE stopEvent,
                      ISendProgressSink* sink);
    Result SendPiped(HANDLE file, const std::wstring& name, uint64_t fileSize, HANDLE stopEvent,
                     ISendProgressSink* sink);
    Result Unsent(HANDLE stopEvent);
    void Report(const std::wstring& name, uint64_t fileSize, DWORD sent, CSendSpeed& speed, ISendProgressSink* sink);
    bool SendAll(const BYTE* bytes, DWORD count, HANDLE stopEvent);
    // Several buffers in as few sends as the line takes them; partly sent ones go on from there.
    bool SendBuffers(WSABUF* buffers, DWORD count, HANDLE stopEvent);
    bool WaitWritable(HANDLE stopEvent);
    bool WaitConnected(HANDLE stopEvent, DWORD timeoutMs);

    UniqueSocket m_socket;
    HANDLE m_socketEvent;
    CCmnSocket* m_control = nullptr; // during SendFile
    uint64_t m_bytesSent = 0;
};
