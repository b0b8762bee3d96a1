// The wrapper's singleton, its event thread, the numbered events, the connection status
// and the pass-through list operations.
#include "LumbraWrapper.h"
#include "LumbraQueues.h"

#include "Trace.h"

#include <process.h>

#include <atomic>
#include <mutex>
#include <new>

namespace {

// Owns the single connection to the device library and carries its notifications from the
// library's callback thread to an event thread. GetInstance builds and starts the wrapper;
// NotifyCallback then copies records into m_queues, whose event 0 wakes RunEventLoop, which passes
// them one by one to OnLumbraNotification. Teardown has a fixed order: stop and join the thread,
// unregister and close the library, then empty the lists. The connection status, its origin flag
// and the local group-owner flag share m_statusLock, while the list calls rely on the locks inside
// m_queues.
std::mutex g_instanceLock;
// Atomic so that GetInstance can read it without the lock; it is written only with g_instanceLock
// held.
std::atomic<CLumbraWrapper*> g_instance{nullptr};

const DWORD kMaxWaitIndexes = 7;
// With the 7 indexes this allows 17 handles in one wait, well below the 64 that
// WaitForMultipleObjects accepts.
const DWORD kMaxExtraHandles = 10;

} // namespace

// ---- Singleton and thread ----

CLumbraWrapper::CLumbraWrapper() : m_queues(std::make_unique<CLumbraQueues>())
{
    // These events serve as flags that IsEventSet reads with a zero wait. Manual reset matters,
    // since reading an auto-reset event would clear it.
    m_connectedEvent.Reset(CreateManualResetEvent());
    for (UniqueHandle& event : m_deviceEvents) event.Reset(CreateManualResetEvent());
    m_openedEvent.Reset(CreateManualResetEvent());
    m_listenDiscoveryEvent.Reset(CreateManualResetEvent());
    m_discoveryEvent.Reset(CreateManualResetEvent());
    m_linkRequestedEvent.Reset(CreateManualResetEvent());
    m_stopEvent.Reset(CreateManualResetEvent());
    // The list leaves out EventConnectFailed, which SetEventHandle refuses; that event is reached
    // through SetDeviceEvent.
    for (DWORD index : {EventNotification, EventAdapter, EventPeerList, EventStatusSet, EventIncomingRequest,
                        EventGOPeerState})
        m_queues->SetEventHandle(index, m_deviceEvents[index].Get());
    m_initialised = 1;
}

CLumbraWrapper::~CLumbraWrapper()
{
    // The thread is joined before the library side closes: it may be using the client
    // handle. Callbacks until the unregistration only queue.
    SetEvent(m_stopEvent.Get());
    // Waits without limit for a notification that is still being handled. The wrapper must
    // therefore not be deleted on its own event thread, which would wait for itself forever.
    if (m_eventThread) WaitForSingleObject(m_eventThread.Get(), INFINITE);
    m_eventThread.Reset();
    Close();
    // Drops notifications that arrived between the end of the thread and the unregistration, which
    // nobody will handle any more.
    m_queues->ClearAll();
    m_initialised = 0;
}

CLumbraWrapper* CLumbraWrapper::GetInstance()
{
    CLumbraWrapper* instance = g_instance.load(std::memory_order_acquire);
    if (instance) return instance;
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Another thread may have finished the creation while this one waited for the lock. The lock
    // already orders the two, so a relaxed load is enough.
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance) return instance;
    // Started before it is published: no caller ever sees a wrapper without its adapter layer.
    // The lists are a second allocation, made by the constructor: no memory for either is a null.
    try {
        instance = new CLumbraWrapper();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Runs with g_instanceLock held, and the lock is not recursive: nothing that Start calls on
    // this thread may call GetInstance. The event thread gets the wrapper as its argument and does
    // not depend on the published pointer.
    instance->Start();
    g_instance.store(instance, std::memory_order_release);
    return instance;
}

// Pointers that GetInstance returned earlier dangle after this, so their users must have finished.
// The lock is held during the deletion, so a concurrent GetInstance waits and then builds a new
// wrapper.
void CLumbraWrapper::ReleaseInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    CLumbraWrapper* instance = g_instance.exchange(nullptr);
    delete instance;
}

// The thread comes first, so that something drains the queue once callbacks begin. If it cannot be
// created, the library is not opened and the wrapper exists without adapters.
void CLumbraWrapper::Start()
{
    unsigned id = 0;
    HANDLE thread = (HANDLE)_beginthreadex(nullptr, 0, DevEventThread, this, 0, &id);
    if (!thread) {
        TraceError(L"Failed to create update thread for obtaining the list\n");
        return;
    }
    m_eventThread.Reset(thread);
    Open();
}

void CLumbraWrapper::Open()
{
    if (!m_base) m_base.reset(new (std::nothrow) LumbraBase());
    // A failed OpenHandle leaves the opened event unset, so a later call tries again; once opened,
    // further calls do nothing.
    if (!m_base || IsOpened() || !m_base->OpenHandle()) return;
    TraceInfo(L"Lumbra Notification open succeeded\n");
    // A failed registration does not undo the open: adapters are still listed and usable, but no
    // notifications arrive.
    if (m_base->RegisterNotifications(NotifyCallback, this))
        TraceInfo(L"Lumbra Notification registration succeeded\n");
    SetEvent(m_openedEvent.Get());
    RefreshAdapters();
}

void CLumbraWrapper::Close()
{
    if (!m_base) return;
    // Unregistering returns once no callback of ours runs.
    if (m_base->IsOpen()) m_base->ResetNotifications();
    // The registration was made on this handle, so it is withdrawn before the handle closes. A
    // callback after that point could reach a wrapper that is being destroyed.
    m_base->CloseHandle();
    m_base.reset();
    ResetEvent(m_openedEvent.Get());
}

bool CLumbraWrapper::IsOpened()
{
    return IsEventSet(m_openedEvent.Get());
}

unsigned __stdcall CLumbraWrapper::DevEventThread(void* wrapper)
{
    static_cast<CLumbraWrapper*>(wrapper)->RunEventLoop();
    TraceInfo(L"Exiting DevEventThread thread:%x\n", GetCurrentThreadId());
    // The handle stays with the wrapper, which joins the thread on teardown.
    return 0;
}

void CLumbraWrapper::RunEventLoop()
{
    // The stop event comes first because the wait reports the lowest signalled index. When both
    // are set, stop wins, and teardown does not work through the remaining queue.
    HANDLE waits[2] = {m_stopEvent.Get(), m_deviceEvents[EventNotification].Get()};
    for (;;) {
        DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (result != WAIT_OBJECT_0 + 1) break; // stop, or the handles are gone
        LumbraNotificationPtr notification;
        // The result is ignored on purpose, as it is false for the last record too; the pointer,
        // fresh in each pass, tells whether there is work. Event 0 stays set while records remain,
        // so the next wait returns at once.
        m_queues->PopNotification(notification);
        if (!notification) continue;
        try {
            OnLumbraNotification(this, std::move(notification));
        } catch (const std::bad_alloc&) {
            // Only this notification is lost and the loop goes on. An exception that left the
            // thread function would end the process.
            TraceError(L"CLumbraWrapper::RunEventLoop: out of memory while handling a notification\n");
        }
    }
}

// Runs on the library's thread and does no more than copy and queue, because the record dies with
// the callback. If the copy comes back null, AddNotification refuses it.
void WINAPI CLumbraWrapper::NotifyCallback(PLUMBRA_NOTIFICATION_DATA notification, PVOID context)
{
    TraceInfo(L"(%d) PeerTest: NotifyCallback\n", GetCurrentThreadId());
    auto* wrapper = static_cast<CLumbraWrapper*>(context);
    if (!wrapper || !notification) return;
    wrapper->m_queues->AddNotification(LumbraBase::CopyNotification(notification));
}

// Only adds: interfaces already listed keep their adapter objects, and those that have disappeared
// are not removed here.
void CLumbraWrapper::RefreshAdapters()
{
    LumbraPtr<LUMBRA_INTERFACE_LIST> list;
    if (m_base && m_base->IsOpen()) list = m_base->EnumerateInterfaces();
    if (!list || list->Count == 0) {
        TraceInfo(L"No interface adapter found\n");
        return;
    }
    m_queues->AddInterfaces(list.get());
    TraceInfo(L"Interface adapter added\n");
}

// Asks the library again only when the list has no first adapter and the caller allows a refresh;
// a listed adapter is returned without checking that its interface still exists.
bool CLumbraWrapper::GetFirstAdapter(LumbraAdapterPtr& out, bool refresh)
{
    if (m_queues->GetAdapterAt(0, out)) return true;
    if (!refresh) return false;
    RefreshAdapters();
    return m_queues->GetAdapterAt(0, out);
}

// ---- Events ----

bool CLumbraWrapper::IsEventSet(HANDLE event) const
{
    return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Works on the event alone, without the lock of the list it may belong to, so it can disagree with
// that list for a while.
bool CLumbraWrapper::SetDeviceEvent(bool set, DWORD index)
{
    if (index >= DeviceEventCount) return false;
    HANDLE event = m_deviceEvents[index].Get();
    return (set ? SetEvent(event) : ResetEvent(event)) != FALSE;
}

// A handle's position equals its event number. The wrapper still owns the handles: callers must
// not close them or use them after its destruction.
bool CLumbraWrapper::GetDeviceEventHandles(std::vector<HANDLE>& handles)
{
    handles.clear();
    for (const UniqueHandle& event : m_deviceEvents) handles.push_back(event.Get());
    return true;
}

// The result is a position in the combined wait, not an event number. With indexes {4, 0} and one
// extra handle, event 0 gives WAIT_OBJECT_0 + 1 and the extra handle WAIT_OBJECT_0 + 2. If several
// are signalled, the lowest position is reported, so put the urgent ones first. Device events are
// not reset by the wait.
DWORD CLumbraWrapper::WaitDeviceEvents(const DWORD* indexes, DWORD count, DWORD timeoutMs, const HANDLE* extraHandles,
                                       DWORD extraCount)
{
    if (!indexes || count == 0 || count > kMaxWaitIndexes || extraCount > kMaxExtraHandles ||
        (extraCount && !extraHandles))
        return WaitRefused;
    HANDLE handles[kMaxWaitIndexes + kMaxExtraHandles];
    for (DWORD i = 0; i < count; ++i) {
        if (indexes[i] >= DeviceEventCount) return WaitRefused;
        handles[i] = m_deviceEvents[indexes[i]].Get();
    }
    for (DWORD i = 0; i < extraCount; ++i) handles[count + i] = extraHandles[i];
    return WaitForMultipleObjects(count + extraCount, handles, FALSE, timeoutMs);
}

bool CLumbraWrapper::IsListenDiscoveryRunning()
{
    return IsEventSet(m_listenDiscoveryEvent.Get());
}

bool CLumbraWrapper::IsDiscoveryRunning()
{
    return IsListenDiscoveryRunning() || IsEventSet(m_discoveryEvent.Get());
}

// ---- Status ----

void CLumbraWrapper::SetConnectionStatus(DWORD status, bool fromLinkEvent)
{
    {
        CAutoLock lock(m_statusLock);
        // Going from connected to available always counts as not coming from a link event,
        // whatever the caller says. The peers' connected flags and addresses are therefore cleared
        // below whenever a link ends this way.
        if (m_connectionStatus == StatusConnected && status == StatusAvailable) fromLinkEvent = false;
        m_connectionStatus = status;
        m_fromLinkEvent = fromLinkEvent ? 1 : 0;
        TraceInfo(L"SetConnectionStatus called: %d,%d\n", status, m_fromLinkEvent);
        if (status == StatusAvailable) {
            m_localGroupOwner = 0;
            if (!fromLinkEvent) {
                TraceInfo(L"CLumbraWrapper::SetConnectionStatus-Reset all devices in queue\n");
                m_queues->ClearPeersConnected(); // the peer-list lock, inside the status lock
            }
        }
        // Connected exactly while the status is 2: also radio off ends the link.
        if (status == StatusConnected)
            SetEvent(m_connectedEvent.Get());
        else
            ResetEvent(m_connectedEvent.Get());
    }
    // Set even when the status has not changed, and after the lock is left, so that a woken thread
    // can read the status at once.
    if (status >= StatusAvailable && status <= StatusUnavailable) SetDeviceEvent(true, EventStatusSet);
}

// Both values are read under one lock, so the flag belongs to the status returned with it.
DWORD CLumbraWrapper::GetLocalDeviceConnectionStatus(bool* fromLinkEvent)
{
    CAutoLock lock(m_statusLock);
    TraceInfo(L"GetLocalDeviceConnectionStatus called: %d,%d\n", m_connectionStatus, m_fromLinkEvent);
    if (fromLinkEvent) *fromLinkEvent = m_fromLinkEvent != 0;
    return m_connectionStatus;
}

DWORD CLumbraWrapper::GetPeerConnectionState(const BYTE mac[6])
{
    LumbraPeerPtr peer;
    if (!mac || !m_queues->FindPeerByMAC(mac, peer)) return PeerUnknown;
    return peer->Connected ? PeerConnected : PeerKnown;
}

// The flag is input or output depending on useGiven: either the caller's value is stored, or the
// library is asked and the answer written back. On failure the caller's value stays unchanged.
bool CLumbraWrapper::QueryLocalGroupOwner(bool useGiven, bool* isGroupOwner)
{
    if (!isGroupOwner) return false;
    if (useGiven) {
        CAutoLock lock(m_statusLock);
        m_localGroupOwner = *isGroupOwner ? 1 : 0;
        return true;
    }
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) return false;
    {
        CAutoLock lock(m_statusLock);
        // Cleared before the query, so a failed query leaves the cached role at 0 instead of an
        // outdated 1. The lock is released again so that it is not held during the library call.
        m_localGroupOwner = 0;
    }
    LumbraPtr<LUMBRA_WFD_STATUS> status = adapter->WFDQueryStatus();
    if (!status) return false;
    *isGroupOwner = status->IsGroupOwner == 1;
    if (*isGroupOwner) {
        CAutoLock lock(m_statusLock);
        m_localGroupOwner = 1;
    }
    return true;
}

// Returns the cached role without asking the library; it is as recent as the last
// QueryLocalGroupOwner or change to available.
bool CLumbraWrapper::IsLocalGroupOwner()
{
    CAutoLock lock(m_statusLock);
    return m_localGroupOwner != 0;
}

// ---- Lists ----

bool CLumbraWrapper::PopNotification(LumbraNotificationPtr& out)
{
    return m_queues->PopNotification(out);
}

bool CLumbraWrapper::AddNotification(LumbraNotificationPtr notification)
{
    return m_queues->AddNotification(std::move(notification));
}

int CLumbraWrapper::GetPeerCount()
{
    return m_queues->GetPeerCount();
}

bool CLumbraWrapper::GetPeerAt(int index, LumbraPeerPtr& out)
{
    return m_queues->GetPeerAt(index, out);
}

bool CLumbraWrapper::FindPeerByMAC(const BYTE mac[6], LumbraPeerPtr& out)
{
    return m_queues->FindPeerByMAC(mac, out);
}

void CLumbraWrapper::RemovePeer(const BYTE mac[6])
{
    m_queues->RemovePeer(mac);
}

bool CLumbraWrapper::AddPeerRecord(const LumbraPeerPtr& record)
{
    return m_queues->AddPeer(record);
}

void CLumbraWrapper::CopyConnectedPeers(std::vector<CLUMBRA_WFD_PEER_INFO>& list)
{
    m_queues->CopyConnectedPeers(list);
}

bool CLumbraWrapper::StorePeerIpAddress(const BYTE mac[6], const std::wstring& ip)
{
    return m_queues->StorePeerIpAddress(mac, ip);
}

bool CLumbraWrapper::GetConnectedPeers(std::vector<LumbraPeerPtr>& list)
{
    return m_queues->GetConnectedPeers(list);
}

int CLumbraWrapper::GetIncomingConnReqCount()
{
    return m_queues->GetIncomingConnReqCount();
}

bool CLumbraWrapper::GetIncomingConnReqAt(int index, LumbraConnInfoPtr& out)
{
    return m_queues->GetIncomingConnReqAt(index, out);
}

void CLumbraWrapper::RemoveIncomingConnReqAt(int index)
{
    m_queues->RemoveIncomingConnReqAt(index);
}

// Meant to follow RemoveIncomingConnReqAt, which does not touch the event. Returns false and
// leaves the event set while requests remain.
bool CLumbraWrapper::ResetIncomingConnReqEventIfEmpty()
{
    return m_queues->ResetIncomingEventIfEmpty();
}

void CLumbraWrapper::RemoveConnectingInfoByMAC(const BYTE mac[6])
{
    m_queues->RemoveConnectingInfoByMAC(mac);
}

bool CLumbraWrapper::GetPersistentDataAt(int index, LumbraPersistentPtr& out)
{
    return m_queues->GetPersistentDataAt(index, out);
}

bool CLumbraWrapper::RemovePersistentData(const BYTE mac[6])
{
    return m_queues->RemovePersistentData(mac);
}

bool CLumbraWrapper::GetGOPeerState(LumbraGOPeerStatePtr& out, bool remove)
{
    return m_queues->GetGOPeerState(out, remove);
}

int CLumbraWrapper::GetAdapterCount()
{
    return m_queues->GetAdapterCount();
}
