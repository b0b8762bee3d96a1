// The FTP connection-manager base: queues of control indexes and the disconnect thread.
#include "FTPBaseConnMgr.h"

#include "Trace.h"

#include <process.h>
#include <shlobj.h>

// Holds queues of control-line indexes and runs one thread that removes disconnected lines.
// QueueCtrlDisconnect adds an index and sets an event, which wakes ConnEvent to call
// HandleCtrlDisconnect for one index at a time. The removal goes through GetSrvrCtrlPort or
// GetClntCtrlPort, chosen by IsServer. The versions here find no port, so a derived manager must
// override them for a removal to succeed.
CFTPBaseConnMgr::CFTPBaseConnMgr()
{
    SetDefaultFolder();
}

CFTPBaseConnMgr::~CFTPBaseConnMgr()
{
    StopDisconnectThread();
}

bool CFTPBaseConnMgr::GetPeerMCName(const SOCKET*, std::wstring&)
{
    return false;
}

bool CFTPBaseConnMgr::GetSrvrCtrlPort(int, bool, CFTPServerControlPort** out)
{
    // The result pointer is optional: RemoveCtrlPort passes null because it only wants the port
    // removed.
    if (out) *out = nullptr;
    return false;
}

bool CFTPBaseConnMgr::GetClntCtrlPort(int, bool, CFTPClntControlPort** out)
{
    if (out) *out = nullptr;
    return false;
}

bool CFTPBaseConnMgr::StartDisconnectThread()
{
    CAutoLock lock(m_threadLock);
    if (m_thread) return true;
    // StopDisconnectThread leaves this manual-reset event set, and a new thread would exit at once
    // if it were not cleared.
    ResetEvent(m_stopEvent.Get());
    m_thread.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ConnEvent, this, 0, nullptr)));
    if (!m_thread) {
        TraceError(L"Failed to create disconnect handling thread\n");
        return false;
    }
    return true;
}

void CFTPBaseConnMgr::StopDisconnectThread()
{
    CAutoLock lock(m_threadLock);
    SetEvent(m_stopEvent.Get());
    if (!m_thread) return;
    // The disconnect thread must not call this itself, directly or from an override, or it would
    // wait for its own end.
    WaitForSingleObject(m_thread.Get(), INFINITE);
    m_thread.Reset();
}

void CFTPBaseConnMgr::SetDefaultFolder()
{
    // A folder that is already set is kept. If the lookup below fails, the folder stays empty.
    if (!m_receiveFolder.empty()) return;
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path && *path) {
        m_receiveFolder = path;
        if (m_receiveFolder.back() != L'\\') m_receiveFolder += L'\\';
    }
    // The caller has to free the path whether or not the lookup succeeded; null is accepted.
    CoTaskMemFree(path);
}

int CFTPBaseConnMgr::HandleDataAccept(int* index)
{
    return HandleDataAccept(index, [](int) { return true; });
}

int CFTPBaseConnMgr::HandleDataAccept(int* index, const std::function<bool(int)>& accept)
{
    *index = 0;
    int left;
    {
        CAutoLock lock(m_dataAcceptLock);
        // The newest match is taken: with 3 and then 5 queued and both accepted, index becomes 5
        // and 1 is returned. Index 0 can be a real entry, so only the result -1 tells that none
        // was taken.
        if (!m_dataAcceptQueue.TakeFirst(index, accept)) return -1;
        left = (int)m_dataAcceptQueue.Count();
    }
    TraceInfo(L"Handling accept for data connection:%d\n", *index);
    return left;
}

void CFTPBaseConnMgr::QueueCtrlDisconnect(int index)
{
    {
        CAutoLock lock(m_disconnectLock);
        // Negative indexes are ignored. The index is added and the event set under one lock, so
        // HandleCtrlDisconnect can't clear the event in between and leave the index unnoticed.
        if (index >= 0) {
            m_disconnectQueue.Add(index);
            SetEvent(m_disconnectQueuedEvent.Get());
        }
    }
    TraceInfo(L"Control line being disconnected with index:%d\n", index);
}

bool CFTPBaseConnMgr::RemoveCtrlPort(int index)
{
    return IsServer ? GetSrvrCtrlPort(index, true, nullptr) : GetClntCtrlPort(index, true, nullptr);
}

bool CFTPBaseConnMgr::HandleCtrlDisconnect()
{
    int index = 0;
    bool more;
    {
        CAutoLock lock(m_disconnectLock);
        if (!m_disconnectQueue.TakeFirst(&index)) {
            ResetEvent(m_disconnectQueuedEvent.Get());
            SetEvent(m_allDisconnectedEvent.Get());
            return false;
        }
        more = !m_disconnectQueue.Empty();
        // The event stays set while indexes remain, which makes ConnEvent come back for the next
        // one.
        if (!more) ResetEvent(m_disconnectQueuedEvent.Get());
    }
    TraceInfo(L"Removed key with Index in HandleCtrlDisconnect: %d\n", index);
    // The port is removed outside the queue lock, so other threads can queue disconnects
    // meanwhile.
    bool removed = RemoveCtrlPort(index);
    if (removed) TraceInfo(L"Handled control disconnect for Index:%d\n", index);
    if (more) {
        if (!removed) TraceError(L"Failed to handle control disconnect for Index:%d\n", index);
        return true;
    }
    // The last one may have been queued again meanwhile; its event is set then.
    CAutoLock lock(m_disconnectLock);
    if (m_disconnectQueue.Empty()) SetEvent(m_allDisconnectedEvent.Get());
    return false;
}

unsigned __stdcall CFTPBaseConnMgr::ConnEvent(void* manager)
{
    auto* self = static_cast<CFTPBaseConnMgr*>(manager);
    // The stop event first: a stopping manager removes nothing more.
    HANDLE events[] = {self->m_stopEvent.Get(), self->m_disconnectQueuedEvent.Get()};
    // With both events set the wait reports the lower index, so stopping wins. A failed wait ends
    // the loop too.
    while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        self->HandleCtrlDisconnect();
    TraceInfo(L"Exiting CFTPConnMgr::ConnEvent thread:%x\n", GetCurrentThreadId());
    return 0;
}
