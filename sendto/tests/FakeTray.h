// A fake tray for Mistrel's tests: a real pipe server that answers by request length and records.
#pragma once
#include "Handle.h"
#include "NamedPipeClntIntf.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace faketray {

using Bytes = std::vector<BYTE>;

inline std::wstring UniquePipeName()
{
    static int serial = 0;
    return L"\\\\.\\pipe\\SendToIntfTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
}

template <class Record>
Bytes AsBytes(const Record& r)
{
    const BYTE* b = reinterpret_cast<const BYTE*>(&r);
    return Bytes(b, b + sizeof(r));
}

inline Bytes StatusAnswer(BYTE connected, const std::wstring& list, size_t length = sizeof(PIPE_STATUS_DATA))
{
    PIPE_STATUS_DATA s{};
    s.connected = connected;
    wcsncpy(s.text, list.c_str(), 1023);
    Bytes b = AsBytes(s);
    b.resize(length, 0);
    return b;
}

// A tray as the pipe client sees it: one pipe instance per request, answers chosen by the
// request's length as the real server does, every request recorded.
class FakeTray {
public:
    // defaultWaitMs: what a client's wait for the busy pipe waits at most.
    explicit FakeTray(const std::wstring& name, DWORD defaultWaitMs = 120000) : m_name(name), m_defaultWait(defaultWaitMs)
    {
        m_thread = std::thread([this] {
            Serve();
            m_done = true;
        });
        while (!m_ready) Sleep(1);
    }
    ~FakeTray()
    {
        m_stop = true;
        Release();
        // Wake the connect wait with a client of our own, until the thread has seen it.
        while (!m_done) {
            HANDLE wake = CreateFileW(m_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
            Sleep(1);
        }
        m_thread.join();
    }

    Bytes listAnswer = StatusAnswer(0, L"");
    std::map<std::wstring, std::wstring> ports; // address -> port text
    bool answerAdd = true;
    Bytes addAnswer;
    Bytes garbage; // when set, every request gets these bytes
    DWORD answerDelayMs = 0; // a tray that first asks its peer
    Bytes listAfterAdd;      // when set, the list once an add was answered
    int portlessQueries = 0; // so many port requests get no port (the receiver not yet listening)
    // Requests from this one on (counted from 1) are held, unanswered, until Release or
    // until their client has gone: a tray busy asking its peer.
    size_t holdFrom = SIZE_MAX;
    bool holdListsAfterAdd = false; // so is every list request once an add was answered

    // A request is held now.
    bool Holding() const { return m_holding; }
    void Release() { SetEvent(m_release.Get()); }

    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_requests;
    }
    // The client may close before the request is recorded: wait for it (a guard, not a time check).
    std::vector<Bytes> WaitRequests(size_t n)
    {
        for (int i = 0; i < 5000 && Requests().size() < n; ++i) Sleep(1);
        return Requests();
    }
    size_t Count(DWORD length)
    {
        size_t n = 0;
        for (const auto& r : Requests()) n += r.size() == length;
        return n;
    }

private:
    Bytes Answer(const Bytes& request)
    {
        if (!garbage.empty()) return garbage;
        if (request.size() == sizeof(PIPE_STATUS_DATA)) return m_added && !listAfterAdd.empty() ? listAfterAdd : listAnswer;
        if (request.size() == sizeof(PIPE_PORT_DATA)) {
            PIPE_PORT_DATA p;
            memcpy(&p, request.data(), sizeof(p));
            auto it = ports.find(p.ip);
            if (it != ports.end() && portlessQueries-- <= 0) wcsncpy(p.port, it->second.c_str(), 5);
            return AsBytes(p);
        }
        if (request.size() == sizeof(PIPE_CMD_DATA)) {
            PIPE_CMD_DATA c{};
            memcpy(&c, request.data(), sizeof(c));
            if (c.command == eADD_DEVICE_FROM_SENDTO && answerAdd) {
                m_added = true;
                return addAnswer;
            }
        }
        return Bytes();
    }
    // Until released, or until the client has closed its end.
    void Hold(HANDLE pipe)
    {
        m_holding = true;
        DWORD available = 0;
        while (WaitForSingleObject(m_release.Get(), 1) == WAIT_TIMEOUT &&
               PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        }
        m_holding = false;
    }
    void Serve()
    {
        for (;;) {
            HANDLE pipe = CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                1, 4096, 4096, m_defaultWait, nullptr);
            m_ready = true;
            if (pipe == INVALID_HANDLE_VALUE) return;
            bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            if (m_stop) {
                CloseHandle(pipe);
                return;
            }
            Bytes request(4096);
            DWORD read = 0;
            if (connected && ReadFile(pipe, request.data(), 4096, &read, nullptr)) {
                request.resize(read);
                size_t number;
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    m_requests.push_back(request);
                    number = m_requests.size();
                }
                bool listAfterAdd = m_added && request.size() == sizeof(PIPE_STATUS_DATA);
                Bytes answer = Answer(request);
                if (answerDelayMs) Sleep(answerDelayMs);
                if (number >= holdFrom || (holdListsAfterAdd && listAfterAdd)) Hold(pipe);
                DWORD written = 0;
                if (!answer.empty()) WriteFile(pipe, answer.data(), (DWORD)answer.size(), &written, nullptr);
                FlushFileBuffers(pipe);
            }
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
        }
    }

    std::wstring m_name;
    DWORD m_defaultWait;
    std::thread m_thread;
    std::atomic<bool> m_ready{false}, m_stop{false}, m_done{false}, m_holding{false};
    bool m_added = false; // the server thread's own
    UniqueHandle m_release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::mutex m_lock;
    std::vector<Bytes> m_requests;
};

// The pipe interface with the local Wi-Fi Direct network given.
class LocalNetIntf : public CNamedPipeClntIntf {
public:
    LocalNetIntf(CSendToCmdLineInfo& peer, const std::wstring& pipe, LocalNetwork local)
        : CNamedPipeClntIntf(peer, pipe.c_str()), m_local(std::move(local))
    {
    }

protected:
    bool ObtainLocalNetwork(LocalNetwork& local) override
    {
        local = m_local;
        return !m_local.Address.empty();
    }

private:
    LocalNetwork m_local;
};

const LocalNetwork kLocal{L"192.168.137.1", 0xFFFFFF00};

} // namespace faketray
