// The client side of the tray's named pipes: connect, write a command, read the answer.
#include "NamedPipeClient.h"

#include "Timing.h"
#include "Trace.h"

#include "Handle.h"

#include <mmsystem.h>

#include <new>

namespace {

// One read or write on the overlapped pipe, finished within limitMs, or cancelled when the
// limit passes or the stop event (may be none) is signalled. False with the last error set
// as the operation left it (ERROR_MORE_DATA included).
bool PipeIo(HANDLE pipe, bool write, void* buffer, DWORD length, DWORD& done, DWORD limitMs, HANDLE stopEvent)
{
    done = 0;
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED op = {};
    op.hEvent = event.Get();
    BOOL ok = write ? WriteFile(pipe, buffer, length, nullptr, &op) : ReadFile(pipe, buffer, length, nullptr, &op);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    if (!ok) {
        HANDLE waits[] = {event.Get(), stopEvent};
        DWORD woke = WaitForMultipleObjects(stopEvent ? 2 : 1, waits, FALSE, limitMs);
        if (woke != WAIT_OBJECT_0) {
            // The operation must be over before its buffer and event go.
            CancelIo(pipe);
            GetOverlappedResult(pipe, &op, &done, TRUE);
            done = 0;
            SetLastError(woke == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_OPERATION_ABORTED);
            return false;
        }
    }
    return GetOverlappedResult(pipe, &op, &done, TRUE) != FALSE;
}

DWORD Remaining(DWORD start, DWORD limitMs)
{
    DWORD spent = timeGetTime() - start;
    return spent < limitMs ? limitMs - spent : 0;
}

} // namespace

// Requests steer the tray: only a server of our own logon session may get them.
bool CNamedPipeClient::ServerInOwnSession() const
{
    ULONG serverPid = 0;
    DWORD serverSession = 0, ownSession = 0;
    if (!GetNamedPipeServerProcessId(m_pipe.Get(), &serverPid) ||
        !ProcessIdToSessionId(serverPid, &serverSession) ||
        !ProcessIdToSessionId(GetCurrentProcessId(), &ownSession))
        return false;
    return serverSession == ownSession;
}

bool CNamedPipeClient::Stopped() const
{
    return m_stopEvent && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0;
}

bool CNamedPipeClient::Pause(Timing wait) const
{
    if (!m_stopEvent) {
        Sleep(TimingMs(wait));
        return true;
    }
    return WaitForSingleObject(m_stopEvent, TimingMs(wait)) != WAIT_OBJECT_0;
}

// The server's default wait for a busy pipe; with a stop event, in slices that look at it.
bool CNamedPipeClient::WaitWhileBusy() const
{
    if (!m_stopEvent) return WaitNamedPipeW(m_pipeName.c_str(), NMPWAIT_USE_DEFAULT_WAIT) != FALSE;
    ULONGLONG deadline = GetTickCount64() + TimingMs(Timing::PipeBusyWaitLimit);
    for (;;) {
        if (WaitNamedPipeW(m_pipeName.c_str(), TimingMs(Timing::PipeBusyWaitSlice))) return true;
        DWORD error = GetLastError();
        if (error != ERROR_SEM_TIMEOUT || Stopped() || GetTickCount64() >= deadline) {
            SetLastError(Stopped() ? ERROR_OPERATION_ABORTED : error);
            return false;
        }
    }
}

bool CNamedPipeClient::OpenConnection(bool pause)
{
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        if (Stopped()) {
            TraceError(L"CNamedPipeClient::OpenConnection stopped\n");
            return false;
        }
        // Identification level only: the server may check who we are, never act as us.
        // Overlapped, so that a read can be given up when its time limit passes.
        m_pipe.Reset(CreateFileW(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (IsOpen()) {
            if (!ServerInOwnSession()) {
                TraceError(L"CNamedPipeClient::OpenConnection server of another session\n");
                m_pipe.Reset();
                return false;
            }
            TraceInfo(L"CNamedPipeClient::OpenConnection successful\n");
            return true;
        }
        DWORD error = GetLastError();
        TraceError(L"CNamedPipeClient::OpenConnection failed in loop:%d\n", attempt);
        if (error != ERROR_PIPE_BUSY) {
            if (attempt == OpenAttempts - 1) {
                TraceError(L"ERROR:CNamedPipeClient::Create File Failure and exiting: %x\n", error);
                return false;
            }
            if (pause && !Pause(Timing::PipeOpenRetryPause)) return false;
            continue;
        }
        if (!WaitWhileBusy()) {
            DWORD waitError = GetLastError();
            if (!Pause(Timing::PipeBusyRetryPause)) return false;
            TraceError(L"CNamedPipeClient::OpenConnection Pipe is busy: %x\n", waitError);
        } else if (pause && !Pause(Timing::PipeOpenRetryPause)) {
            return false;
        }
    }
    return false;
}

bool CNamedPipeClient::WriteData(const void* buffer, DWORD length)
{
    if (!IsOpen()) {
        TraceError(L"CNamedPipeClient::Write Data -invalid pipe\n");
        return false;
    }
    if (length == 0 || !buffer) return false;
    DWORD written = 0;
    if (!Pause(Timing::PipeWritePause) ||
        !PipeIo(m_pipe.Get(), true, const_cast<void*>(buffer), length, written, INFINITE, m_stopEvent) ||
        written != length) {
        TraceError(L"CNamedPipeClient::WriteData failed\n");
        return false;
    }
    return true;
}

bool CNamedPipeClient::ReadData(std::unique_ptr<wchar_t[]>& buffer, DWORD& length, DWORD timeLimitMs)
{
    DWORD start = timeGetTime();
    BYTE answer[AnswerBytes] = {};
    length = 0;
    DWORD read = 0;
    if (!IsOpen()) return false;
    // The limit bounds the wait for the answer too: a server that accepts and never
    // answers must not hold the caller (the shell's thread) for good.
    if (!PipeIo(m_pipe.Get(), false, answer, sizeof(answer), read, timeLimitMs, m_stopEvent)) {
        if (GetLastError() != ERROR_MORE_DATA) {
            TraceError(L"CNamedPipeClient::ReadData failed: %d\n", GetLastError());
            return false;
        }
        // A message longer than an answer: keep its start, drop the rest.
        BYTE rest[AnswerBytes];
        DWORD dropped = 0;
        while (!PipeIo(m_pipe.Get(), false, rest, sizeof(rest), dropped, Remaining(start, timeLimitMs), m_stopEvent) &&
               GetLastError() == ERROR_MORE_DATA) {
        }
    }
    TraceInfo(L"CNamedPipeClient::Number of bytes read from named pipe:%d\n", read);
    buffer.reset(new (std::nothrow) wchar_t[read + 1]());
    if (!buffer) return false;
    memcpy(buffer.get(), answer, read);
    length = read;
    return true;
}

void CNamedPipeClient::CloseConnection()
{
    if (!IsOpen()) return;
    // A stopped request is given up: no wait for the server to take what is left.
    if (!Stopped()) FlushFileBuffers(m_pipe.Get());
    m_pipe.Reset();
    TraceInfo(L"CNamedPipeClient::CloseConnection successful\n");
}
