#pragma once
// The library inside one process: client handles, their notification registrations, the
// thread that delivers notifications, and the way to this machine's radio (hosted here, or
// in another process through the control pipe).
#include "Engine.h"
#include <atomic>
#include <map>
#include <mutex>

namespace zrdsim {

class Radio {
public:
    virtual ~Radio() = default;
    // False when the radio cannot be reached.
    virtual bool Call(const Bytes& request, Response* response) = 0;
};

class Library : public Sink {
public:
    // The one library object of the process; made on first use and never destroyed, because
    // its threads may still run while the process exits.
    static Library& Get();

    // A radio operation; the status of the answer, with its reason.
    Response Call(const Bytes& request);
    void Log(const std::wstring& text);

    ULONG_PTR OpenClient();
    bool CloseClient(ULONG_PTR handle);
    bool IsClient(ULONG_PTR handle);
    bool Register(ULONG_PTR handle, DWORD mask, LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context);

    void SetShutDown(bool down) { m_shutDown = down; }
    bool ShutDown() const { return m_shutDown; }

    // What happens while the library is uninitialised is never delivered, not even once it
    // is initialised again: dropped as it comes, not only as it goes out.
    void Push(const Notification& n) override
    {
        if (!m_shutDown) m_queue.Push(n);
    }

private:
    struct Client {
        DWORD mask = 0;
        LUMBRA_NOTIFICATION_CALLBACK callback = nullptr;
        PVOID context = nullptr;
    };
    Library();
    void Elect();
    bool Subscribe();
    void ReadNotifications(HANDLE pipe);
    void Deliver();
    void AnnounceArrival(ULONG_PTR target);

    const AdapterConfig m_config;
    const std::wstring m_pipeName;
    zrdsim::SrwMutex m_electLock;
    std::atomic<Radio*> m_radio{nullptr};
    std::atomic<bool> m_shutDown{false};
    BlockingQueue<Notification> m_queue;
    zrdsim::SrwMutex m_clientsLock;
    // Held while callbacks run: an unregistration returns only once no callback of it runs.
    zrdsim::SrwMutex m_deliveryLock;
    std::atomic<DWORD> m_deliveryThread{0};
    void WaitForDelivery();
    std::map<ULONG_PTR, Client> m_clients;
    ULONG_PTR m_nextHandle = 0x5a10;
};

} // namespace zrdsim
