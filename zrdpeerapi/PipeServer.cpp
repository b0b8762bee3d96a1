// The control pipe server of the process that hosts this machine's radio.
#include "PipeServer.h"
#include "Pipe.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace zrdsim {

namespace {

// Byte mode leaves the frame boundaries to the length prefix, and PIPE_WAIT makes reads block
// until data comes, as ReadAll expects.
constexpr DWORD PipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
constexpr DWORD PipeBuffer = 64 * 1024;

// Push only queues, so a subscriber that reads slowly does not hold up the engine; Serve empties
// the queue on its own thread.
class PipeSink : public Sink {
public:
    void Push(const Notification& n) override { m_queue.Push(n); }
    BlockingQueue<Notification> m_queue;
};

HANDLE NewInstance(const std::wstring& name, DWORD extraFlags)
{
    HANDLE h = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | extraFlags, PipeMode, PIPE_UNLIMITED_INSTANCES,
                                PipeBuffer, PipeBuffer, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

} // namespace

Bytes EncodeNotification(const Notification& n)
{
    Writer w;
    w.U32(n.source).U32(n.code).Raw(&n.guid, sizeof(GUID)).Blob(n.data);
    return w.Get();
}

// Reads the fields in the order EncodeNotification writes them; leftover bytes make it fail.
bool DecodeNotification(const Bytes& b, Notification* n)
{
    Reader r(b);
    n->source = r.U32();
    n->code = r.U32();
    r.Raw(&n->guid, sizeof(GUID));
    n->data = r.Blob(64 * 1024);
    return r.AtEnd();
}

// The host mutex is owned by a thread that never ends, so that it is released (abandoned)
// exactly when the hosting process ends.
static bool TakeHostMutex(const std::wstring& machine)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\zrdpeersim-host-" + machine).c_str());
    if (!mutex)
        return false;
    // Shared by both threads: the caller may return while the other is still inside SetEvent, and
    // the event must live until then.
    struct Attempt {
        UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        bool ours = false;
    };
    auto attempt = std::make_shared<Attempt>();
    if (!attempt->done) {
        CloseHandle(mutex);
        return false;
    }
    StartThread([mutex, attempt] {
        // A zero timeout asks without waiting. An abandoned mutex means that the previous host
        // ended, and the wait has made this thread its owner.
        DWORD w = WaitForSingleObject(mutex, 0);
        attempt->ours = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        bool ours = attempt->ours;
        SetEvent(attempt->done.Get());
        if (ours)
            for (;;)
                Sleep(INFINITE);
        CloseHandle(mutex);
    });
    WaitForSingleObject(attempt->done.Get(), INFINITE);
    return attempt->ours;
}

bool PipeServer::Claim(const std::wstring& machine, const std::wstring& name, HANDLE* first)
{
    if (!TakeHostMutex(machine))
        return false;
    *first = NewInstance(name, 0);
    return true;
}

PipeServer::PipeServer(const std::wstring& name, HANDLE firstInstance, Engine* engine)
    : m_name(name), m_first(firstInstance), m_engine(engine)
{
}

void PipeServer::Start()
{
    StartThread([this] { Listen(); });
}

// Each connection gets its own Serve thread, so a long call by one client does not keep others
// from connecting.
void PipeServer::Listen()
{
    HANDLE pipe = m_first;
    for (;;) {
        // No instance could be made, so it is tried again every 100 ms.
        if (!pipe) {
            Sleep(100);
            pipe = NewInstance(m_name, 0);
            continue;
        }
        // A client may connect between the creation of the instance and this call. Windows then
        // reports ERROR_PIPE_CONNECTED, which is a success here.
        BOOL connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        // The next instance exists before this one is handed off, so the name stays ours.
        HANDLE next = NewInstance(m_name, 0);
        // Serve owns the pipe once its thread runs; it is closed here only if that never happens.
        if (!connected || !StartThread([this, pipe] { Serve(pipe); }))
            CloseHandle(pipe);
        pipe = next;
    }
}

// Answers requests in turn until the client closes the pipe. A subscribe request turns the
// connection into a one-way stream of notifications for the rest of its life.
void PipeServer::Serve(HANDLE pipe)
{
    UniqueHandle own(pipe);
    Bytes request;
    while (ReadFrame(pipe, &request)) {
        Reader r(request);
        // This reader only looks at the operation; any other request goes to the engine whole.
        if (r.U32() == OpSubscribe && r.AtEnd()) {
            auto sink = std::make_shared<PipeSink>();
            // The sink is added before the answer is written, so a client that has seen the answer
            // misses nothing afterwards. What comes in between waits in the queue, which keeps the
            // answer first on the pipe.
            m_engine->AddSink(sink);
            bool alive = WriteFrame(pipe, EncodeResponse(Response()));
            while (alive) {
                Notification n;
                // With nothing to send, a client that left would go unnoticed, so the pipe is
                // probed after every 500 ms of silence.
                if (sink->m_queue.Pop(&n, 500)) {
                    alive = WriteFrame(pipe, EncodeNotification(n));
                } else {
                    DWORD avail = 0;
                    alive = PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) != FALSE;
                }
            }
            m_engine->RemoveSink(sink.get());
            break;
        }
        if (!WriteFrame(pipe, EncodeResponse(m_engine->Handle(request))))
            break;
    }
    // Disconnecting discards what the client has not read yet, so the flush waits for it first.
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
}

} // namespace zrdsim
