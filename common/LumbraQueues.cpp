// The device-API wrapper's locked lists.
#include "LumbraQueues.h"

#include "Trace.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds what the device library reports in lists that several threads share, and keeps Win32
// events in step with some of them. Notifications have a lock of their own and are handed out by
// moving them; the other lists hold shared pointers, so a caller can keep a record after it has
// left its list. Where an event follows a list, it changes under that list's lock, so that an add
// and a reset cannot cross. The event handles are borrowed through SetEventHandle, which has to
// run before an add can wake a waiter.
bool SameMac(const BYTE* a, const BYTE* b)
{
    return a && b && memcmp(a, b, 6) == 0;
}

} // namespace

CLumbraQueues::CLumbraQueues() = default;

CLumbraQueues::~CLumbraQueues()
{
    ClearAll();
    // The handles are not closed here, because they belong to whoever passed them in. The invalid
    // value turns Set and Reset into no-ops.
    for (HANDLE& event : m_events) event = INVALID_HANDLE_VALUE;
}

bool CLumbraQueues::SetEventHandle(DWORD index, HANDLE event)
{
    // Event 5 belongs to the wrapper alone.
    if (index >= DeviceEventCount || index == EventConnectFailed) return false;
    m_events[index] = event;
    return true;
}

// The index is not range-checked, so callers must pass one of the Event constants. An event that
// was never supplied is skipped, and the list still works without its signal.
void CLumbraQueues::Set(DWORD index)
{
    if (m_events[index] && m_events[index] != INVALID_HANDLE_VALUE) SetEvent(m_events[index]);
}

void CLumbraQueues::Reset(DWORD index)
{
    if (m_events[index] && m_events[index] != INVALID_HANDLE_VALUE) ResetEvent(m_events[index]);
}

// ---- Notifications ----
// Event 0 is set and reset under the list's lock, so it is set exactly while entries wait.

bool CLumbraQueues::AddNotification(LumbraNotificationPtr record)
{
    if (!record) return false;
    CAutoLock lock(m_notificationLock);
    m_notifications.push_back(std::move(record));
    Set(EventNotification);
    return true;
}

// Hands out the oldest record, but the result tells whether more are waiting, not whether one was
// handed out. With two queued, the first call returns true and the second returns false, yet both
// fill the output. Callers must therefore test the pointer, and pass an empty one, since it stays
// untouched when nothing is taken.
bool CLumbraQueues::PopNotification(LumbraNotificationPtr& out)
{
    CAutoLock lock(m_notificationLock);
    // A wait of zero only tests the event. This relies on a manual-reset event: an auto-reset one
    // would be cleared here while entries were still queued.
    if (WaitForSingleObject(m_events[EventNotification], 0) != WAIT_OBJECT_0) return false;
    if (!m_notifications.empty()) {
        out = std::move(m_notifications.front());
        m_notifications.pop_front();
    }
    // Also covers an event that was set while the list was empty: it is reset here, so a waiting
    // thread does not spin on it.
    if (m_notifications.empty()) {
        Reset(EventNotification);
        return false;
    }
    return true;
}

// ---- Adapters ----

namespace {

// The predicate keeps a reference to the GUID, so it must not outlive the caller's variable.
auto SameGuid(const GUID& guid)
{
    return [&guid](const LumbraPrivateAdapter& a) { return IsEqualGUID(a.Guid(), guid) != 0; };
}

auto SameDeviceMac(const BYTE* mac)
{
    return [mac](const auto& entry) { return SameMac(entry.DeviceMac, mac); };
}

auto SamePeerMac(const BYTE* mac)
{
    return [mac](const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& c) { return SameMac(c.Peer.DeviceMac, mac); };
}

} // namespace

int CLumbraQueues::GetAdapterCount()
{
    return m_adapters.Count();
}

bool CLumbraQueues::GetAdapterAt(int index, LumbraAdapterPtr& out)
{
    return m_adapters.At(index, out);
}

bool CLumbraQueues::IsInterfaceInList(const GUID& guid)
{
    return m_adapters.Any(SameGuid(guid));
}

void CLumbraQueues::AddInterface(const GUID& guid)
{
    // The adapter opens its handle and asks the library for its description: that happens
    // outside the lock, and the list is checked again before the new adapter goes in.
    if (IsInterfaceInList(guid)) {
        TraceInfo(L"Interface already in list\n");
        return;
    }
    TraceInfo(L"Adding new interface\n");
    auto adapter = std::make_shared<LumbraPrivateAdapter>(LumbraAdapter::GuidToText(guid));
    // Two threads can both pass the first check with the same GUID. This second check and the
    // insertion share one lock, so one thread inserts and the other's adapter is dropped when the
    // function returns.
    const bool added = m_adapters.With([&](LockedList<LumbraPrivateAdapter>::Items& adapters) {
        auto same = SameGuid(guid);
        if (std::any_of(adapters.begin(), adapters.end(), [&](const LumbraAdapterPtr& a) { return a && same(*a); }))
            return false;
        adapters.push_back(adapter);
        Set(EventAdapter);
        return true;
    });
    if (!added) TraceInfo(L"Interface already in list\n");
}

void CLumbraQueues::AddInterfaces(const LUMBRA_INTERFACE_LIST* list)
{
    if (!list) return;
    for (DWORD i = 0; i < list->Count; ++i) AddInterface(list->Interfaces[i].InterfaceGuid);
}

void CLumbraQueues::RemoveInterface(const GUID& guid)
{
    m_adapters.EraseFirst(SameGuid(guid)); // its handle is closed after the lock is left
}

void CLumbraQueues::RemoveAllAdapters()
{
    m_adapters.Clear();
}

// ---- Peers ----

int CLumbraQueues::GetPeerCount()
{
    return m_peers.Count();
}

bool CLumbraQueues::GetPeerAt(int index, LumbraPeerPtr& out)
{
    out.reset();
    return m_peers.At(index, out);
}

// Matches either address of a peer, whereas IsPeerListed, AddPeer and RemovePeer compare the
// device MAC alone. A peer found here by its interface MAC has to be removed by its device MAC.
bool CLumbraQueues::FindPeerByMAC(const BYTE mac[6], LumbraPeerPtr& out)
{
    out.reset();
    return m_peers.Find(
        [&](const CLUMBRA_WFD_PEER_INFO& p) { return SameMac(p.DeviceMac, mac) || SameMac(p.InterfaceMac, mac); }, out);
}

bool CLumbraQueues::IsPeerListed(const BYTE mac[6])
{
    return m_peers.Any(SameDeviceMac(mac));
}

// The first record for a device MAC wins: a later one is refused with false, not merged. The list
// keeps the caller's own pointer, so later changes to that record show up in the list as well.
bool CLumbraQueues::AddPeer(const LumbraPeerPtr& record)
{
    if (!record) return false;
    return m_peers.With([&](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        for (const auto& peer : peers)
            if (peer && SameMac(peer->DeviceMac, record->DeviceMac)) return false;
        TraceInfo(L"Adding item to WFD Device list\n");
        peers.push_back(record);
        return true;
    });
}

void CLumbraQueues::RemovePeer(const BYTE mac[6])
{
    TraceInfo(L"Removing device from WFD Device list\n");
    // Declared outside the locked section, so that the list's reference is dropped, and the record
    // possibly destroyed, after the lock is left.
    LumbraPeerPtr removed;
    m_peers.With([&](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const LumbraPeerPtr& p) { return p && SameMac(p->DeviceMac, mac); });
        if (it != peers.end()) {
            removed = std::move(*it);
            peers.erase(it);
        }
        if (peers.empty()) Reset(EventPeerList);
    });
}

void CLumbraQueues::RemoveAllPeers()
{
    TraceInfo(L"Removing all devices from WFD Device list\n");
    m_peers.Clear([&] { Reset(EventPeerList); });
}

// Peers stay listed and lose only their link state. CLumbraWrapper::SetConnectionStatus calls this
// with its status lock held, so code under the peer-list lock must not take the status lock in
// turn.
void CLumbraQueues::ClearPeersConnected()
{
    m_peers.With([](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        for (const auto& peer : peers) {
            if (!peer) continue;
            peer->Connected = 0;
            peer->IpAddress.clear();
        }
    });
}

// Appends to the caller's vector without clearing it. The result is true when the list holds any
// entry, connected or not, so check the vector to learn whether a connected peer was found. The
// pointers refer to the listed records themselves.
bool CLumbraQueues::GetConnectedPeers(std::vector<LumbraPeerPtr>& list)
{
    return m_peers.With([&](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        for (const auto& peer : peers)
            if (peer && peer->Connected) list.push_back(peer);
        return !peers.empty();
    });
}

// Replaces the vector's content with deep copies, each with its own attribute blob, so the caller
// can go on reading them while the list changes.
void CLumbraQueues::CopyConnectedPeers(std::vector<CLUMBRA_WFD_PEER_INFO>& list)
{
    list.clear();
    m_peers.With([&](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        for (const auto& peer : peers)
            if (peer && peer->Connected) list.push_back(*peer);
    });
}

bool CLumbraQueues::StorePeerIpAddress(const BYTE mac[6], const std::wstring& ip)
{
    return m_peers.With([&](LockedList<CLUMBRA_WFD_PEER_INFO>::Items& peers) {
        for (const auto& peer : peers) {
            if (!peer || !peer->Connected || !SameMac(peer->DeviceMac, mac)) continue;
            if (peer->IpAddress.empty()) peer->IpAddress = ip;
            return true;
        }
        return false;
    });
}

// ---- Incoming connection requests ----

bool CLumbraQueues::AddIncomingConnReqIntoQueue(const LumbraConnInfoPtr& record)
{
    if (!record) return false;
    // Set under the lock, like the reset of ResetIncomingEventIfEmpty: event 4 is then set
    // whenever a request waits.
    m_incomingRequests.With([&](LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>::Items& requests) {
        TraceInfo(L"CLumbraQueues::AddIncomingConnReqIntoQueue - pushing incoming connection request to queue\n");
        requests.push_back(record);
        Set(EventIncomingRequest);
    });
    return true;
}

// The test and the reset are one step under the lock. Were they apart, a request added in between
// would have its event cleared and could wait unnoticed.
bool CLumbraQueues::ResetIncomingEventIfEmpty()
{
    return m_incomingRequests.With([&](LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>::Items& requests) {
        if (!requests.empty()) return false;
        Reset(EventIncomingRequest);
        return true;
    });
}

int CLumbraQueues::GetIncomingConnReqCount()
{
    return m_incomingRequests.Count();
}

bool CLumbraQueues::GetIncomingConnReqAt(int index, LumbraConnInfoPtr& out)
{
    out.reset();
    return m_incomingRequests.At(index, out);
}

// Leaves event 4 alone, even when the last request goes; ResetIncomingEventIfEmpty does that as a
// separate step. Later requests move down by one, so an index read earlier may then mean another
// request.
void CLumbraQueues::RemoveIncomingConnReqAt(int index)
{
    LumbraConnInfoPtr removed;
    m_incomingRequests.With([&](LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>::Items& requests) {
        // The negative test must come first: cast to size_t, -1 would become a huge number and
        // stand for a position.
        if (index < 0 || (size_t)index >= requests.size()) return;
        removed = std::move(requests[index]);
        requests.erase(requests.begin() + index);
    });
}

// ---- Connecting-info changes ----

bool CLumbraQueues::AddConnectingInfo(const LumbraConnInfoPtr& record)
{
    if (!record) return false;
    m_connectingInfos.With(
        [&](LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>::Items& infos) { infos.push_back(record); });
    return true;
}

int CLumbraQueues::GetConnectingInfoCount()
{
    return m_connectingInfos.Count();
}

bool CLumbraQueues::GetConnectingInfoAt(int index, LumbraConnInfoPtr& out)
{
    return m_connectingInfos.At(index, out);
}

bool CLumbraQueues::GetFirstConnectingInfo(LumbraConnInfoPtr& out)
{
    out.reset();
    return m_connectingInfos.At(0, out);
}

bool CLumbraQueues::GetConnectingInfoByMAC(const BYTE mac[6], LumbraConnInfoPtr& out)
{
    out.reset();
    auto same = SamePeerMac(mac);
    return m_connectingInfos.With([&](LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>::Items& infos) {
        // Searches from the back, so the newest record for a peer wins. With records A1, B1, A2 in
        // the list, a query for A returns A2. Several records per peer are normal, because
        // AddConnectingInfo does not check for duplicates.
        for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
            if (*it && same(**it)) {
                out = *it;
                return true;
            }
        }
        return false;
    });
}

void CLumbraQueues::RemoveConnectingInfoByMAC(const BYTE mac[6])
{
    m_connectingInfos.EraseFirst(SamePeerMac(mac));
}

// ---- Persistent-group entries ----

bool CLumbraQueues::GetPersistentDataAt(int index, LumbraPersistentPtr& out)
{
    out.reset();
    return m_persistentData.At(index, out);
}

bool CLumbraQueues::RemovePersistentData(const BYTE mac[6])
{
    return m_persistentData.EraseFirst([mac](const CPersistentData& p) { return SameMac(p.PeerMac, mac); });
}

// A known peer's record is overwritten in place, so holders of its pointer see the new content and
// the entry keeps its index. For an unknown peer the caller's pointer itself goes into the list.
void CLumbraQueues::AddOrUpdatePersistentData(const LumbraPersistentPtr& entry)
{
    if (!entry) return;
    m_persistentData.With([&](LockedList<CPersistentData>::Items& entries) {
        for (const auto& existing : entries) {
            if (existing && SameMac(existing->PeerMac, entry->PeerMac)) {
                *existing = *entry;
                return;
            }
        }
        entries.push_back(entry);
    });
}

// ---- Group-owner peer-state changes ----

bool CLumbraQueues::AddGOPeerStateChange(const LumbraGOPeerStatePtr& record)
{
    if (!record) return false;
    m_goPeerStates.With([&](GOPeerStateList::Items& states) {
        states.push_back(record);
        Set(EventGOPeerState);
    });
    return true;
}

// Without remove this only peeks: the same front record comes back next time and the event stays
// set. With two records and remove true, the first call leaves the event set and the second resets
// it. On an empty list the output is left as it was.
bool CLumbraQueues::GetGOPeerState(LumbraGOPeerStatePtr& out, bool remove)
{
    return m_goPeerStates.With([&](GOPeerStateList::Items& states) {
        if (states.empty()) {
            Reset(EventGOPeerState);
            return false;
        }
        out = states.front();
        if (remove) states.pop_front();
        if (states.empty()) Reset(EventGOPeerState);
        return true;
    });
}

// ---- Whole object ----

void CLumbraQueues::ClearAll()
{
    {
        // Declared before the lock and so destroyed after it: the records are freed once the lock
        // is released, and a callback adding a notification does not wait for that.
        std::deque<LumbraNotificationPtr> removed;
        CAutoLock lock(m_notificationLock);
        removed.swap(m_notifications);
        Reset(EventNotification);
    }
    ClearDeviceLists();
}

// Leaves the notification queue and event 0 untouched, so records that are already queued are
// still delivered afterwards.
void CLumbraQueues::ClearDeviceLists()
{
    RemoveAllAdapters();
    RemoveAllPeers();
    m_connectingInfos.Clear();
    m_incomingRequests.Clear();
    m_persistentData.Clear();
    m_goPeerStates.Clear();
}
