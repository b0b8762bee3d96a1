// The library inside one process: handles, registrations and notification delivery.
#include "Library.h"
#include "Pipe.h"
#include "PipeServer.h"

namespace zrdsim {

namespace {

// Used in the hosting process: requests go straight to the engine, without a pipe, so this Call
// always reaches the radio.
class LocalRadio : public Radio {
public:
    explicit LocalRadio(Engine* engine) : m_engine(engine) {}
    bool Call(const Bytes& request, Response* response) override
    {
        *response = m_engine->Handle(request);
        return true;
    }

private:
    Engine* m_engine;
};

// One connection to the hosting process, used by one call at a time.
class RemoteRadio : public Radio {
public:
    explicit RemoteRadio(const std::wstring& name) : m_name(name) {}
    bool Call(const Bytes& request, Response* response) override
    {
        // Held over the write and the read, so that no other thread can take this request's answer
        // from the shared pipe.
        std::lock_guard<zrdsim::SrwMutex> g(m_lock);
        // The second round covers a pipe that broke since the last call, for instance because the
        // host ended: it is closed and opened anew. An answer that arrives but does not decode is
        // not retried.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_pipe)
                m_pipe = OpenPipe(m_name, 2000);
            Bytes answer;
            if (m_pipe && WriteFrame(m_pipe.Get(), request) && ReadFrame(m_pipe.Get(), &answer))
                return DecodeResponse(answer, response);
            m_pipe.Reset();
        }
        return false;
    }

private:
    const std::wstring m_name;
    zrdsim::SrwMutex m_lock;
    UniqueHandle m_pipe;
};

} // namespace

Library& Library::Get()
{
    // C++ runs this initialisation once even when threads race here; the others wait until the
    // constructor, election included, is done.
    static Library* library = new Library();
    return *library;
}

// m_pipeName is computed from m_config, which must therefore stay declared before it.
Library::Library() : m_config(LoadAdapterConfig()), m_pipeName(PipeNameFor(m_config.machine))
{
    // Pinned: the library's threads run in this module until the process ends.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&Library::Get), &self);
    StartThread([this] { Deliver(); });
    // Elect may start a reader thread that itself elects when its pipe breaks; the lock makes it
    // wait for this election.
    std::lock_guard<zrdsim::SrwMutex> g(m_electLock);
    Elect();
}

// Hosts the radio when no other process of the machine does, else becomes its client.
void Library::Elect()
{
    // Another process may own the claim before its pipe exists, so both ways are tried again, with
    // pauses adding up to one second. If all rounds fail, m_radio stays as it was, and while it is
    // null Call reports ERROR_PIPE_NOT_CONNECTED.
    for (int attempt = 0; attempt < 20; ++attempt) {
        HANDLE first = nullptr;
        if (PipeServer::Claim(m_config.machine, m_pipeName, &first)) {
            Engine* engine = new Engine(m_config);
            // The empty deleter keeps the engine's shared pointer from deleting the library. The
            // sink is added before Start, so that early notifications find it.
            engine->AddSink(std::shared_ptr<Sink>(this, [](Sink*) {}));
            engine->Start();
            (new PipeServer(m_pipeName, first, engine))->Start();
            // A RemoteRadio replaced here stays allocated, since other threads may still be inside
            // its Call.
            m_radio = new LocalRadio(engine);
            return;
        }
        if (Subscribe()) {
            // An existing RemoteRadio is kept: it reopens the pipe by name and so finds the new
            // host by itself.
            if (!m_radio)
                m_radio = new RemoteRadio(m_pipeName);
            return;
        }
        Sleep(50);
    }
}

// Needs a pipe of its own, because after OpSubscribe the host sends only notifications on it and
// reads no more requests.
bool Library::Subscribe()
{
    UniqueHandle pipe = OpenPipe(m_pipeName, 2000);
    if (!pipe)
        return false;
    Writer w;
    w.U32(OpSubscribe);
    Bytes answer;
    Response r;
    if (!WriteFrame(pipe.Get(), w.Get()) || !ReadFrame(pipe.Get(), &answer) || !DecodeResponse(answer, &r) || r.status)
        return false;
    // Release keeps the local object from closing the pipe on return; the thread deletes the
    // holder once reading ends.
    UniqueHandle* keep = new UniqueHandle(pipe.Release()); // the reader's
    StartThread([this, keep] {
        ReadNotifications(keep->Get());
        delete keep;
        // The hosting process went away: host the radio here or follow the new host.
        std::lock_guard<zrdsim::SrwMutex> g(m_electLock);
        Elect();
        // Target 0 matches every registration.
        AnnounceArrival(0);
    });
    return true;
}

// Returns when the pipe breaks. A frame that does not decode is skipped, as the length prefix
// keeps the stream in step.
void Library::ReadNotifications(HANDLE pipe)
{
    Bytes frame;
    while (ReadFrame(pipe, &frame)) {
        Notification n;
        if (DecodeNotification(frame, &n))
            Push(n);
    }
}

Response Library::Call(const Bytes& request)
{
    Response r;
    // Read once, because an election may replace m_radio during the call.
    Radio* radio = m_radio;
    if (!radio || !radio->Call(request, &r)) {
        // A failed decode may have filled some fields already, so the answer is started afresh.
        r = Response();
        r.status = ERROR_PIPE_NOT_CONNECTED;
        r.reason = ReasonNoRadio;
    }
    return r;
}

void Library::Log(const std::wstring& text)
{
    Writer w;
    w.U32(OpLog).Text(text.substr(0, 256));
    Call(w.Get());
}

ULONG_PTR Library::OpenClient()
{
    std::lock_guard<zrdsim::SrwMutex> g(m_clientsLock);
    ULONG_PTR h = m_nextHandle;
    // Handles run 0x5a10, 0x5a20 and so on. Closed ones are not put back for reuse, and 0 stays
    // free to mean every client.
    m_nextHandle += 0x10;
    m_clients[h] = Client();
    return h;
}

bool Library::CloseClient(ULONG_PTR handle)
{
    bool known;
    {
        std::lock_guard<zrdsim::SrwMutex> g(m_clientsLock);
        known = m_clients.erase(handle) == 1;
    }
    // Waits after m_clientsLock is released: Deliver takes m_deliveryLock and then m_clientsLock,
    // so waiting inside would deadlock.
    WaitForDelivery();
    return known;
}

void Library::WaitForDelivery()
{
    // The delivery thread already holds m_deliveryLock while a callback runs and would wait for
    // itself.
    if (GetCurrentThreadId() == m_deliveryThread)
        return; // called from a callback
    std::lock_guard<zrdsim::SrwMutex> g(m_deliveryLock);
}

bool Library::IsClient(ULONG_PTR handle)
{
    std::lock_guard<zrdsim::SrwMutex> g(m_clientsLock);
    return m_clients.count(handle) == 1;
}

bool Library::Register(ULONG_PTR handle, DWORD mask, LUMBRA_NOTIFICATION_CALLBACK callback, PVOID context)
{
    {
        std::lock_guard<zrdsim::SrwMutex> g(m_clientsLock);
        auto it = m_clients.find(handle);
        if (it == m_clients.end())
            return false;
        // A null callback or a zero mask switches the registration off.
        it->second.mask = callback ? mask : 0;
        it->second.callback = mask ? callback : nullptr;
        it->second.context = context;
    }
    if (!callback) {
        WaitForDelivery();
        return true;
    }
    Writer w;
    w.U32(OpListen);
    Call(w.Get());
    // Targeted at this handle, so that other clients do not hear of the same adapter again.
    AnnounceArrival(handle);
    return true;
}

// A registration learns of the adapters that are already there as arrivals.
void Library::AnnounceArrival(ULONG_PTR target)
{
    Writer w;
    w.U32(OpAdapter);
    Response r = Call(w.Get());
    Reader rd(r.payload);
    if (r.status || rd.U32() == 0)
        return;
    Notification n;
    n.source = LUMBRA_SOURCE_INTERFACE;
    n.code = LUMBRA_INTF_CODE_ARRIVAL_REMOVAL;
    rd.Raw(&n.guid, sizeof(GUID));
    n.data = Words(LUMBRA_INTF_ARRIVAL);
    n.target = target;
    // Nothing is pushed unless the whole GUID could be read.
    if (rd.Ok())
        Push(n);
}

void Library::Deliver()
{
    m_deliveryThread = GetCurrentThreadId();
    for (;;) {
        Notification n;
        if (!m_queue.Pop(&n, 60000))
            continue;
        // Push drops what comes during shutdown; this drops what was queued before it.
        if (m_shutDown)
            continue;
        // Taken before the targets are copied. Otherwise a client could unregister between the
        // copy and the call, and be called after its unregistration had returned.
        std::lock_guard<zrdsim::SrwMutex> delivering(m_deliveryLock);
        // Copies let the callbacks run without m_clientsLock, so they may open, close or register
        // clients themselves.
        std::vector<Client> targets;
        {
            std::lock_guard<zrdsim::SrwMutex> g(m_clientsLock);
            for (auto& kv : m_clients) {
                if (kv.second.callback && (kv.second.mask & n.source) && (!n.target || n.target == kv.first))
                    targets.push_back(kv.second);
            }
        }
        for (auto& c : targets) {
            // Each callback gets its own copy, valid during the call.
            Bytes data = n.data;
            LUMBRA_NOTIFICATION_DATA record = {};
            record.NotificationSource = n.source;
            record.NotificationCode = n.code;
            record.InterfaceGuid = n.guid;
            record.dwDataSize = static_cast<DWORD>(data.size());
            record.pData = data.empty() ? nullptr : data.data();
            c.callback(&record, c.context);
        }
    }
}

} // namespace zrdsim
