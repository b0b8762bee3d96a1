// Length-prefixed frames over pipes, and the control pipe's client side.
#include "Pipe.h"

namespace zrdsim {

// A write may take only part of the data, so the rest is sent in further rounds. Zero bytes
// written counts as failure, or the loop might not end.
static bool WriteAll(HANDLE pipe, const BYTE* p, DWORD n)
{
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(pipe, p, n, &done, nullptr) || done == 0)
            return false;
        p += done;
        n -= done;
    }
    return true;
}

// A byte-mode pipe may hand over a frame in pieces: a 4-byte length can come as 1 and then 3.
static bool ReadAll(HANDLE pipe, BYTE* p, DWORD n)
{
    while (n > 0) {
        DWORD done = 0;
        if (!ReadFile(pipe, p, n, &done, nullptr) || done == 0)
            return false;
        p += done;
        n -= done;
    }
    return true;
}

bool WriteFrame(HANDLE pipe, const Bytes& body)
{
    // The same limit as in ReadFrame, so no frame is sent that the reader would refuse.
    if (body.size() > MaxFrame)
        return false;
    // A body of 10 bytes becomes a frame of 14 that starts with the number 10.
    Bytes frame(4 + body.size());
    DWORD len = static_cast<DWORD>(body.size());
    memcpy(frame.data(), &len, 4);
    if (!body.empty())
        memcpy(frame.data() + 4, body.data(), body.size());
    return WriteAll(pipe, frame.data(), static_cast<DWORD>(frame.size()));
}

bool ReadFrame(HANDLE pipe, Bytes* body)
{
    DWORD len = 0;
    // The length is tested before the buffer is made; a damaged one could otherwise ask for nearly
    // 4 GB.
    if (!ReadAll(pipe, reinterpret_cast<BYTE*>(&len), 4) || len > MaxFrame)
        return false;
    body->assign(len, 0);
    return len == 0 || ReadAll(pipe, body->data(), len);
}

UniqueHandle OpenPipe(const std::wstring& name, DWORD timeoutMs)
{
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return UniqueHandle(h);
        DWORD err = GetLastError();
        if ((err != ERROR_PIPE_BUSY && err != ERROR_FILE_NOT_FOUND) || GetTickCount64() >= end)
            return UniqueHandle();
        // A missing pipe has no server to wait for, so the timeout applies only to a busy one.
        if (err == ERROR_FILE_NOT_FOUND)
            return UniqueHandle();
        // Another client may take the freed instance first, so the loop opens again, checking the
        // deadline between waits of at most 200 ms.
        WaitNamedPipeW(name.c_str(), 200);
    }
}

bool TransactOnce(const std::wstring& name, const Bytes& request, Response* response)
{
    UniqueHandle pipe = OpenPipe(name, 5000);
    if (!pipe)
        return false;
    Bytes answer;
    return WriteFrame(pipe.Get(), request) && ReadFrame(pipe.Get(), &answer) && DecodeResponse(answer, response);
}

} // namespace zrdsim
