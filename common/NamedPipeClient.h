#pragma once
// The client side of the tray's named pipes.
#include <windows.h>

#include "Handle.h"
#include "Timing.h"

#include <memory>
#include <string>

// Client end of one request to the tray's pipes: open a connection of its own, write one
// record, read one answer when one is expected; the destructor flushes and closes. With a
// stop event, every wait of the request (open, write, read) also ends once it is signalled.
class CNamedPipeClient {
public:
    enum { AnswerBytes = 4096, OpenAttempts = 61 };

    explicit CNamedPipeClient(const wchar_t* pipeName, HANDLE stopEvent = nullptr)
        : m_pipeName(pipeName), m_stopEvent(stopEvent)
    {
    }
    virtual ~CNamedPipeClient() { CloseConnection(); }
    CNamedPipeClient(const CNamedPipeClient&) = delete;
    CNamedPipeClient& operator=(const CNamedPipeClient&) = delete;

    // Up to 61 attempts; pause: wait between attempts (callers pass true).
    bool OpenConnection(bool pause);
    // Waits the write pause, then writes the whole record at once.
    bool WriteData(const void* buffer, DWORD length);
    // One answer of at most 4096 bytes (a longer one is cut), handed back in a zeroed
    // buffer of length + 1 wide characters with the bytes at its start. timeLimitMs
    // bounds the whole read: no answer within it is a failure.
    bool ReadData(std::unique_ptr<wchar_t[]>& buffer, DWORD& length, DWORD timeLimitMs);
    void CloseConnection();

private:
    bool IsOpen() const { return static_cast<bool>(m_pipe); }
    bool ServerInOwnSession() const;
    bool Stopped() const;
    // A pause that a stop cuts short; false when it was stopped.
    bool Pause(Timing wait) const;
    bool WaitWhileBusy() const;

    std::wstring m_pipeName;
    HANDLE m_stopEvent; // borrowed; may be none
    UniqueHandle m_pipe;
};
