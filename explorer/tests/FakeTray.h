// A stand-in for the tray's server pipe: records every request and answers status requests as scripted.
#pragma once
#include <windows.h>

#include "PipeRecords.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeTray {
public:
    using Bytes = std::vector<BYTE>;
    enum class Mode {
        Answer,   // 48-byte status requests get `answer` with the asked MAC
        Silent,   // every request is read and never answered; the connection stays open
        Garbage,  // status requests get `garbage` as the whole answer
    };

    explicit FakeTray(Mode mode = Mode::Answer);
    ~FakeTray();
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;

    // What the next status answers say.
    void SetStatus(bool connected, const std::wstring& ip);
    void SetGarbage(Bytes bytes);

    std::vector<Bytes> Received();
    // Waits (with a guard against a hang) until count requests have been read.
    bool WaitForRequests(size_t count);
    bool Listening() const { return m_pipe != INVALID_HANDLE_VALUE; }

private:
    void Serve();
    bool ConnectClient(OVERLAPPED& op);
    bool ReadRequest(OVERLAPPED& op, Bytes& request);
    void Answer(const Bytes& request, OVERLAPPED& op);

    Mode m_mode;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_stop = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Bytes> m_received;
    PIPE_CMD_DATA m_answer = {};
    Bytes m_garbage;
};

// What a test's tray does: not run at all, or answer the device as not connected or connected.
enum Tray { kAbsent, kNotConnected, kConnected };
// The fake tray for that state with the address it gives; none when absent.
std::unique_ptr<FakeTray> StartTray(Tray state, const std::wstring& ip = L"");

// A 48-byte record as the tray expects it: the MAC, the command, zeros elsewhere.
FakeTray::Bytes ExpectedRecord(const BYTE mac[6], PIPE_COMMAND command);
