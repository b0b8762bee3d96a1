// The client side of the tray's named pipes: connect, write a command, read the answer.
#include "NamedPipeClient.h"

#include "Timing.h"
#include "Trace.h"

#include <mmsystem.h>

#include <new>

namespace {

void PauseIf(bool pause, Timing wait)
{
    if (pause) Sleep(TimingMs(wait));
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

bool CNamedPipeClient::OpenConnection(bool pause)
{
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        // Identification level only: the server may check who we are, never act as us.
        m_pipe.Reset(CreateFileW(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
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
            PauseIf(pause, Timing::PipeOpenRetryPause);
            continue;
        }
        if (!WaitNamedPipeW(m_pipeName.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) {
            DWORD waitError = GetLastError();
            Sleep(TimingMs(Timing::PipeBusyRetryPause));
            TraceError(L"CNamedPipeClient::OpenConnection Pipe is busy: %x\n", waitError);
        } else {
            PauseIf(pause, Timing::PipeOpenRetryPause);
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
    Sleep(TimingMs(Timing::PipeWritePause));
    DWORD written = 0;
    if (!WriteFile(m_pipe.Get(), buffer, length, &written, nullptr)) {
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
    if (!ReadFile(m_pipe.Get(), answer, sizeof(answer), &read, nullptr)) {
        if (GetLastError() != ERROR_MORE_DATA) return false;
        // A message longer than an answer: keep its start, drop the rest.
        BYTE rest[AnswerBytes];
        DWORD dropped = 0;
        while (timeGetTime() - start < timeLimitMs &&
               !ReadFile(m_pipe.Get(), rest, sizeof(rest), &dropped, nullptr) &&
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
    FlushFileBuffers(m_pipe.Get());
    m_pipe.Reset();
    TraceInfo(L"CNamedPipeClient::CloseConnection successful\n");
}
