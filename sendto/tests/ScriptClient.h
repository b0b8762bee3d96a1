// A scripted FTP client for the send wizard's tests and screenshots: its reports by file name.
#pragma once
#include "Handle.h"
#include "SendClient.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace scriptclient {

inline std::wstring BaseName(const std::wstring& path)
{
    return path.substr(path.rfind(L'\\') + 1);
}

// What the FTP client does per file, by file name.
enum class FileScript { Sent, SentTwiceReported, Failed, HeldUntilAbort };

// The FTP client as the wizard sees it: its calls recorded, its reports scripted.
class ScriptClient : public ISendClient {
public:
    bool loginOk = true;
    bool holdLogin = false;          // the login waits until aborted
    HANDLE holdShutdown = nullptr;   // Shutdown waits for this event (or the abort)
    std::map<std::wstring, FileScript> files;
    uint64_t fileSize = 1536;
    uint64_t speedKBps = 12;

    // As new, for the next send of a test.
    void Reset()
    {
        ResetEvent(m_abort.Get());
        m_sink = nullptr;
        shutdowns = 0;
        handedIndex = -1;
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.clear();
    }

    bool Start() override { return true; }
    bool ConnectAndLogin(int& index) override
    {
        index = 3;
        if (holdLogin) WaitForSingleObject(m_abort.Get(), INFINITE);
        return loginOk && !Aborted();
    }
    bool HandOver(int index, ISendProgressSink* s, std::wstring& peerName) override
    {
        handedIndex = index;
        m_sink = s;
        peerName = L"Peer Phone";
        return true;
    }
    bool SendFile(const std::wstring& path) override
    {
        std::wstring name = BaseName(path);
        Record(name);
        FileScript script = files.count(name) ? files[name] : FileScript::Sent;
        ISendProgressSink* s = m_sink.load();
        if (!s) return false;
        if (script == FileScript::Failed) {
            s->MarkFileFailed(name);
            return false;
        }
        s->UpdateProgress(name, 0, 0, 0);
        s->UpdateProgress(name, 50, fileSize / 2, speedKBps);
        if (script == FileScript::HeldUntilAbort) {
            WaitForSingleObject(m_abort.Get(), INFINITE);
            return false;
        }
        s->UpdateProgress(name, 100, fileSize, speedKBps);
        s->UpdateProgress(name, 100, 0, 0);
        if (script == FileScript::SentTwiceReported) s->UpdateProgress(name, 100, 0, 0);
        return true;
    }
    void Abort() override { SetEvent(m_abort.Get()); }
    void Shutdown() override
    {
        if (holdShutdown) {
            HANDLE waits[] = {holdShutdown, m_abort.Get()};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        }
        // Tearing the control connection down ends its reports, as the real client does.
        if (ISendProgressSink* s = m_sink.exchange(nullptr)) s->OnTransferEnded();
        ++shutdowns;
    }

    bool Aborted() const { return WaitForSingleObject(m_abort.Get(), 0) == WAIT_OBJECT_0; }
    std::vector<std::wstring> Sent()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sent;
    }
    std::atomic<int> shutdowns{0};
    std::atomic<int> handedIndex{-1};

private:
    void Record(const std::wstring& name)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.push_back(name);
    }
    std::atomic<ISendProgressSink*> m_sink{nullptr};
    UniqueHandle m_abort{CreateManualResetEvent()};
    std::mutex m_lock;
    std::vector<std::wstring> m_sent;
};

inline const std::wstring kMacA = L"02:00:00:00:00:0a";
inline const std::wstring kDeviceA = L"Phone A\\192.168.137.2\\" + kMacA;
inline const std::wstring kDeviceB = L"Tablet B\\192.168.137.3\\02:00:00:00:00:0b";


} // namespace scriptclient
