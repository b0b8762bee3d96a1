#include "LumbraQueues.h"

#include "Trace.h"

#include <algorithm>
#include <cstring>

namespace {

bool SameMac(const BYTE* a, const BYTE* b)
{
    return a && b && memcmp(a, b, 6) == 0;
}

// The entry at index, shared with the caller; false when there is none there.
template <class T>
bool EntryAt(const std::vector<std::shared_ptr<T>>& list, int index, std::shared_ptr<T>& out)
{
    if (index < 0 || (size_t)index >= list.size()) return false;
    out = list[index];
    return out != nullptr;
}

template <class List, class Match>
bool EraseFirst(List& list, Match match)
{
    auto it = std::find_if(list.begin(), list.end(), match);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

} // namespace

CLumbraQueues::CLumbraQueues() = default;

CLumbraQueues::~CLumbraQueues()
{
    ClearAll();
    for (HANDLE& event : m_events) event = INVALID_HANDLE_VALUE;
}

bool CLumbraQueues::SetEventHandle(DWORD index, HANDLE event)
{
    // Event 5 belongs to the wrapper alone.
    if (index >= EventSlots || index == 5) return false;
    m_events[index] = event;
    return true;
}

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
    Set(0);
    return true;
}

bool CLumbraQueues::PopNotification(LumbraNotificationPtr& out)
{
    CAutoLock lock(m_notificationLock);
    if (WaitForSingleObject(m_events[0], 0) != WAIT_OBJECT_0) return false;
    if (!m_notifications.empty()) {
        out = std::move(m_notifications.front());
        m_notifications.pop_front();
    }
    if (m_notifications.empty()) {
        Reset(0);
        return false;
    }
    return true;
}

// ---- Adapters ----

int CLumbraQueues::GetAdapterCount()
{
    CAutoLock lock(m_adapterLock);
    return (int)m_adapters.size();
}

bool CLumbraQueues::GetAdapterAt(int index, LumbraAdapterPtr& out)
{
    CAutoLock lock(m_adapterLock);
    return EntryAt(m_adapters, index, out);
}

bool CLumbraQueues::IsInterfaceInList(const GUID& guid)
{
    CAutoLock lock(m_adapterLock);
    return std::any_of(m_adapters.begin(), m_adapters.end(),
                       [&](const LumbraAdapterPtr& a) { return a && IsEqualGUID(a->Guid(), guid); });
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
    {
        CAutoLock lock(m_adapterLock);
        bool listed = std::any_of(m_adapters.begin(), m_adapters.end(),
                                  [&](const LumbraAdapterPtr& a) { return a && IsEqualGUID(a->Guid(), guid); });
        if (!listed) {
            m_adapters.push_back(adapter);
            Set(1);
            return;
        }
    }
    TraceInfo(L"Interface already in list\n");
}

void CLumbraQueues::AddInterfaces(const LUMBRA_INTERFACE_LIST* list)
{
    if (!list) return;
    for (DWORD i = 0; i < list->Count; ++i) AddInterface(list->Interfaces[i].InterfaceGuid);
}

void CLumbraQueues::RemoveInterface(const GUID& guid)
{
    LumbraAdapterPtr removed; // its handle is closed after the lock is left
    CAutoLock lock(m_adapterLock);
    auto it = std::find_if(m_adapters.begin(), m_adapters.end(),
                           [&](const LumbraAdapterPtr& a) { return a && IsEqualGUID(a->Guid(), guid); });
    if (it == m_adapters.end()) return;
    removed = std::move(*it);
    m_adapters.erase(it);
}

void CLumbraQueues::RemoveAllAdapters()
{
    std::vector<LumbraAdapterPtr> removed;
    CAutoLock lock(m_adapterLock);
    removed.swap(m_adapters);
}

// ---- Peers ----

int CLumbraQueues::GetPeerCount()
{
    CAutoLock lock(m_peerLock);
    return (int)m_peers.size();
}

bool CLumbraQueues::GetPeerAt(int index, LumbraPeerPtr& out)
{
    out.reset();
    CAutoLock lock(m_peerLock);
    return EntryAt(m_peers, index, out);
}

bool CLumbraQueues::FindPeerByMAC(const BYTE mac[6], LumbraPeerPtr& out)
{
    out.reset();
    CAutoLock lock(m_peerLock);
    for (const auto& peer : m_peers) {
        if (peer && (SameMac(peer->DeviceMac, mac) || SameMac(peer->InterfaceMac, mac))) {
            out = peer;
            return true;
        }
    }
    return false;
}

bool CLumbraQueues::IsPeerListed(const BYTE mac[6])
{
    CAutoLock lock(m_peerLock);
    return std::any_of(m_peers.begin(), m_peers.end(),
                       [&](const LumbraPeerPtr& p) { return p && SameMac(p->DeviceMac, mac); });
}

bool CLumbraQueues::AddPeer(const LumbraPeerPtr& record)
{
    if (!record) return false;
    CAutoLock lock(m_peerLock);
    for (const auto& peer : m_peers)
        if (peer && SameMac(peer->DeviceMac, record->DeviceMac)) return false;
    TraceInfo(L"Adding item to WFD Device list\n");
    m_peers.push_back(record);
    return true;
}

void CLumbraQueues::RemovePeer(const BYTE mac[6])
{
    TraceInfo(L"Removing device from WFD Device list\n");
    CAutoLock lock(m_peerLock);
    EraseFirst(m_peers, [&](const LumbraPeerPtr& p) { return p && SameMac(p->DeviceMac, mac); });
    if (m_peers.empty()) Reset(2);
}

void CLumbraQueues::RemoveAllPeers()
{
    TraceInfo(L"Removing all devices from WFD Device list\n");
    CAutoLock lock(m_peerLock);
    m_peers.clear();
    Reset(2);
}

void CLumbraQueues::ClearPeersConnected()
{
    CAutoLock lock(m_peerLock);
    for (const auto& peer : m_peers) {
        if (!peer) continue;
        peer->Connected = 0;
        peer->IpAddress.clear();
    }
}

bool CLumbraQueues::GetConnectedPeers(std::vector<LumbraPeerPtr>& list)
{
    CAutoLock lock(m_peerLock);
    for (const auto& peer : m_peers)
        if (peer && peer->Connected) list.push_back(peer);
    return !m_peers.empty();
}

void CLumbraQueues::CopyConnectedPeers(std::vector<CLUMBRA_WFD_PEER_INFO>& list)
{
    list.clear();
    CAutoLock lock(m_peerLock);
    for (const auto& peer : m_peers)
        if (peer && peer->Connected) list.push_back(*peer);
}

// ---- Incoming connection requests ----

bool CLumbraQueues::AddIncomingConnReqIntoQueue(const LumbraConnInfoPtr& record)
{
    if (!record) return false;
    // Set under the lock, like the reset of ResetIncomingEventIfEmpty: event 4 is then set
    // whenever a request waits.
    CAutoLock lock(m_incomingLock);
    TraceInfo(L"CLumbraQueues::AddIncomingConnReqIntoQueue - pushing incoming connection request to queue\n");
    m_incomingRequests.push_back(record);
    Set(4);
    return true;
}

bool CLumbraQueues::ResetIncomingEventIfEmpty()
{
    CAutoLock lock(m_incomingLock);
    if (!m_incomingRequests.empty()) return false;
    Reset(4);
    return true;
}

int CLumbraQueues::GetIncomingConnReqCount()
{
    CAutoLock lock(m_incomingLock);
    return (int)m_incomingRequests.size();
}

bool CLumbraQueues::GetIncomingConnReqAt(int index, LumbraConnInfoPtr& out)
{
    out.reset();
    CAutoLock lock(m_incomingLock);
    return EntryAt(m_incomingRequests, index, out);
}

void CLumbraQueues::RemoveIncomingConnReqAt(int index)
{
    CAutoLock lock(m_incomingLock);
    if (index >= 0 && (size_t)index < m_incomingRequests.size())
        m_incomingRequests.erase(m_incomingRequests.begin() + index);
}

// ---- Connecting-info changes ----

bool CLumbraQueues::AddConnectingInfo(const LumbraConnInfoPtr& record)
{
    if (!record) return false;
    CAutoLock lock(m_connectingInfoLock);
    m_connectingInfos.push_back(record);
    return true;
}

int CLumbraQueues::GetConnectingInfoCount()
{
    CAutoLock lock(m_connectingInfoLock);
    return (int)m_connectingInfos.size();
}

bool CLumbraQueues::GetConnectingInfoAt(int index, LumbraConnInfoPtr& out)
{
    CAutoLock lock(m_connectingInfoLock);
    return EntryAt(m_connectingInfos, index, out);
}

bool CLumbraQueues::GetFirstConnectingInfo(LumbraConnInfoPtr& out)
{
    out.reset();
    CAutoLock lock(m_connectingInfoLock);
    return EntryAt(m_connectingInfos, 0, out);
}

bool CLumbraQueues::GetConnectingInfoByMAC(const BYTE mac[6], LumbraConnInfoPtr& out)
{
    out.reset();
    CAutoLock lock(m_connectingInfoLock);
    for (auto it = m_connectingInfos.rbegin(); it != m_connectingInfos.rend(); ++it) {
        if (*it && SameMac((*it)->Peer.DeviceMac, mac)) {
            out = *it;
            return true;
        }
    }
    return false;
}

void CLumbraQueues::RemoveConnectingInfoByMAC(const BYTE mac[6])
{
    CAutoLock lock(m_connectingInfoLock);
    EraseFirst(m_connectingInfos, [&](const LumbraConnInfoPtr& c) { return c && SameMac(c->Peer.DeviceMac, mac); });
}

// ---- Persistent-group entries ----

bool CLumbraQueues::GetPersistentDataAt(int index, LumbraPersistentPtr& out)
{
    out.reset();
    CAutoLock lock(m_persistentLock);
    return EntryAt(m_persistentData, index, out);
}

bool CLumbraQueues::RemovePersistentData(const BYTE mac[6])
{
    CAutoLock lock(m_persistentLock);
    return EraseFirst(m_persistentData, [&](const LumbraPersistentPtr& p) { return p && SameMac(p->PeerMac, mac); });
}

void CLumbraQueues::AddOrUpdatePersistentData(const LumbraPersistentPtr& entry)
{
    if (!entry) return;
    CAutoLock lock(m_persistentLock);
    for (const auto& existing : m_persistentData) {
        if (existing && SameMac(existing->PeerMac, entry->PeerMac)) {
            *existing = *entry;
            return;
        }
    }
    m_persistentData.push_back(entry);
}

// ---- Group-owner peer-state changes ----

bool CLumbraQueues::AddGOPeerStateChange(const LumbraGOPeerStatePtr& record)
{
    if (!record) return false;
    CAutoLock lock(m_goPeerStateLock);
    m_goPeerStates.push_back(record);
    Set(6);
    return true;
}

bool CLumbraQueues::GetGOPeerState(LumbraGOPeerStatePtr& out, bool remove)
{
    CAutoLock lock(m_goPeerStateLock);
    if (m_goPeerStates.empty()) {
        Reset(6);
        return false;
    }
    out = m_goPeerStates.front();
    if (remove) m_goPeerStates.pop_front();
    if (m_goPeerStates.empty()) Reset(6);
    return true;
}

// ---- Whole object ----

void CLumbraQueues::ClearAll()
{
    {
        std::deque<LumbraNotificationPtr> removed;
        CAutoLock lock(m_notificationLock);
        removed.swap(m_notifications);
        Reset(0);
    }
    ClearDeviceLists();
}

void CLumbraQueues::ClearDeviceLists()
{
    RemoveAllAdapters();
    RemoveAllPeers();
    {
        CAutoLock lock(m_connectingInfoLock);
        m_connectingInfos.clear();
    }
    {
        CAutoLock lock(m_incomingLock);
        m_incomingRequests.clear();
    }
    {
        CAutoLock lock(m_persistentLock);
        m_persistentData.clear();
    }
    {
        CAutoLock lock(m_goPeerStateLock);
        m_goPeerStates.clear();
    }
}
