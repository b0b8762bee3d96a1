// The fake tray pipe server: one overlapped pipe instance, served until the object goes.
#include "FakeTray.h"

#include "TrayRequests.h"

#include <gtest/gtest.h>

#include <chrono>

// Serves status requests over a named pipe from a background thread, so that tests can script an
// answer and inspect what was asked. The constructor claims the pipe and starts Serve, which takes
// one client at a time through connect, one request, an optional answer and disconnect. The test
// thread and Serve share the scripted answer and the list of requests under one mutex; a condition
// variable reports new requests. The stop event ends the connect and read waits, and the
// destructor relies on that to join the thread.
FakeTray::FakeTray(Mode mode) : m_mode(mode)
{
    // Manual reset: once set, the event stays signalled for the loop check in Serve and for any
    // wait entered later.
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Only one tray pipe may exist: wait while another test's server still holds the name.
    for (int i = 0; i < 500 && m_pipe == INVALID_HANDLE_VALUE; ++i) {
        // The first-instance flag makes creation fail while the name exists, and the loop then
        // retries for about 10 s (500 tries, 20 ms apart).
        m_pipe = CreateNamedPipeW(kTrayServerPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 1000, nullptr);
        if (m_pipe == INVALID_HANDLE_VALUE) Sleep(20);
    }
    // A failure here is recorded but does not stop the constructor: the object then has no thread,
    // and Listening() returns false.
    EXPECT_NE(INVALID_HANDLE_VALUE, m_pipe) << "the tray pipe name is taken";
    if (m_pipe != INVALID_HANDLE_VALUE) m_thread = std::thread([this] { Serve(); });
}

// The order matters: the thread uses both the pipe and the stop event, so it is joined before
// either handle is closed.
FakeTray::~FakeTray()
{
    SetEvent(m_stop);
    if (m_thread.joinable()) m_thread.join();
    if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
    CloseHandle(m_stop);
}

// Replaces the whole scripted record, so nothing of an earlier status remains. The MAC stays zero
// here because Answer copies it from each request.
void FakeTray::SetStatus(bool connected, const std::wstring& ip)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = {};
    m_answer.command = eGET_DEVICE_STATUS;
    m_answer.connected = connected ? 1 : 0;
    wcsncpy(m_answer.ip, ip.c_str(), _countof(m_answer.ip));  // a full field keeps no terminator
}

// The bytes count only in Garbage mode. An empty vector, also the initial value, makes the server
// disconnect without an answer.
void FakeTray::SetGarbage(Bytes bytes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_garbage = std::move(bytes);
}

std::vector<FakeTray::Bytes> FakeTray::Received()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

// Counts requests since construction, not since the last call: after two requests,
// WaitForRequests(2) returns at once. False means that 30 s passed first.
bool FakeTray::WaitForRequests(size_t count)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_received.size() >= count; });
}

// Overlapped waits, so that the stop event ends every one of them.
bool FakeTray::ConnectClient(OVERLAPPED& op)
{
    if (ConnectNamedPipe(m_pipe, &op)) return true;
    DWORD error = GetLastError();
    // A client that connected before the call is reported as an error and leaves the event unset,
    // so waiting for it would hang.
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    HANDLE waits[] = {m_stop, op.hEvent};
    // The stop event comes first in the array, so it wins when both are signalled.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
        CancelIo(m_pipe);
        return false;
    }
    DWORD unused = 0;
    return GetOverlappedResult(m_pipe, &op, &unused, TRUE) != FALSE;
}

// One completed read counts as one request, and the buffer is cut to the bytes that arrived. False
// means a stop, a broken pipe or another read error.
bool FakeTray::ReadRequest(OVERLAPPED& op, Bytes& request)
{
    request.assign(4096, 0);
    DWORD read = 0;
    ResetEvent(op.hEvent);
    if (!ReadFile(m_pipe, request.data(), DWORD(request.size()), nullptr, &op)) {
        if (GetLastError() != ERROR_IO_PENDING) return false;
        HANDLE waits[] = {m_stop, op.hEvent};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            CancelIo(m_pipe);
            // A cancelled read still owns op and the buffer until it completes, so its end is
            // awaited before the caller can reuse them.
            GetOverlappedResult(m_pipe, &op, &read, TRUE);
            return false;
        }
    }
    if (!GetOverlappedResult(m_pipe, &op, &read, TRUE)) return false;
    request.resize(read);
    return true;
}

// Replies only to a full record that asks for the status. Other requests are already recorded by
// Serve and get no reply.
void FakeTray::Answer(const Bytes& request, OVERLAPPED& op)
{
    if (request.size() != sizeof(PIPE_CMD_DATA)) return;
    PIPE_CMD_DATA asked;
    memcpy(&asked, request.data(), sizeof(asked));
    if (asked.command != eGET_DEVICE_STATUS) return;
    Bytes answer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_mode == Mode::Garbage) {
            answer = m_garbage;
        } else {
            // Works on a copy, so the asked MAC never enters the script that later answers start
            // from.
            PIPE_CMD_DATA record = m_answer;
            memcpy(record.mac, asked.mac, sizeof(record.mac));
            const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
            answer.assign(bytes, bytes + sizeof(record));
        }
    }
    if (answer.empty()) return;
    ResetEvent(op.hEvent);
    DWORD written = 0;
    if (!WriteFile(m_pipe, answer.data(), DWORD(answer.size()), nullptr, &op) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(op.hEvent, 5000);
    GetOverlappedResult(m_pipe, &op, &written, FALSE);
}

void FakeTray::Serve()
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    while (WaitForSingleObject(m_stop, 0) != WAIT_OBJECT_0) {
        OVERLAPPED op = {};
        op.hEvent = event;
        ResetEvent(event);
        // After a stop the loop condition ends the thread; after another failure the next round
        // tries again.
        if (!ConnectClient(op)) continue;
        Bytes request;
        if (ReadRequest(op, request)) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // Recorded before the answer goes out, so a client that has its answer can already
                // find the request in Received().
                m_received.push_back(request);
            }
            m_changed.notify_all();
            if (m_mode == Mode::Silent) {
                // Hold the client until it gives up and closes its end.
                Bytes rest;
                ReadRequest(op, rest);
            } else {
                Answer(request, op);
            }
        }
        // Disconnecting discards bytes the client has not read yet, so the flush first waits until
        // it has taken the answer.
        FlushFileBuffers(m_pipe);
        DisconnectNamedPipe(m_pipe);
    }
    CloseHandle(event);
}

// The MAC fills bytes 0 to 5 and the command starts at byte 8; bytes 6 and 7 stay zero.
FakeTray::Bytes ExpectedRecord(const BYTE mac[6], PIPE_COMMAND command)
{
    FakeTray::Bytes record(sizeof(PIPE_CMD_DATA), 0);
    memcpy(record.data(), mac, 6);
    memcpy(record.data() + 8, &command, sizeof(command));
    return record;
}

// The server runs as long as the caller holds the pointer. Its status is set before the pointer is
// returned, so the caller's own first request meets the scripted answer.
std::unique_ptr<FakeTray> StartTray(Tray state, const std::wstring& ip)
{
    if (state == kAbsent) return nullptr;
    auto tray = std::make_unique<FakeTray>();
    tray->SetStatus(state == kConnected, ip);
    return tray;
}
