#pragma once
// The device-API wrapper's seven locked lists and the numbered events they set.
#include <windows.h>

#include <deque>
#include <memory>
#include <vector>

#include "CritSec.h"
#include "DeviceEvents.h"
#include "LockedList.h"
#include "LumbraEntries.h"

// The seven lists through which the device-API wrapper passes work between the library's
// callback thread, its event thread and the callers; each list has its own lock, and no
// operation holds two of them or calls out while holding one.
//
// Entries are shared: a getter hands out a reference that keeps the entry alive after the
// lock is released, even when another thread removes it from the list meanwhile. That keeps
// an entry valid, not its fields consistent: a peer's flags and IP text written by one
// thread while another reads them still need the writers to agree among themselves.
// A getter clears its output first only where that is said; otherwise a miss leaves it
// untouched.
//
// The lists set and reset the wrapper's events 0, 1, 2, 4 and 6 (event 3 is only held);
// they never create or close them.
class CLumbraQueues : public LumbraDeviceEvents {
public:
    CLumbraQueues();
    virtual ~CLumbraQueues();
    CLumbraQueues(const CLumbraQueues&) = delete;
    CLumbraQueues& operator=(const CLumbraQueues&) = delete;

    // The wrapper's event of that number (0, 1, 2, 3, 4 or 6); false for any other number.
    bool SetEventHandle(DWORD index, HANDLE event);

    // Notifications. A null record is not queued. PopNotification is true while more wait.
    bool AddNotification(LumbraNotificationPtr record);
    bool PopNotification(LumbraNotificationPtr& out);

    // Adapters.
    int GetAdapterCount();
    bool GetAdapterAt(int index, LumbraAdapterPtr& out);
    bool IsInterfaceInList(const GUID& guid);
    void AddInterface(const GUID& guid);
    void AddInterfaces(const LUMBRA_INTERFACE_LIST* list);
    void RemoveInterface(const GUID& guid);
    void RemoveAllAdapters();

    // Peers, matched on the device MAC unless said otherwise.
    int GetPeerCount();
    bool GetPeerAt(int index, LumbraPeerPtr& out);
    // Device MAC or interface MAC.
    bool FindPeerByMAC(const BYTE mac[6], LumbraPeerPtr& out);
    bool IsPeerListed(const BYTE mac[6]);
    // False when nothing was added (no record, or its device MAC is listed).
    bool AddPeer(const LumbraPeerPtr& record);
    void RemovePeer(const BYTE mac[6]);
    void RemoveAllPeers();
    void ClearPeersConnected();
    bool GetConnectedPeers(std::vector<LumbraPeerPtr>& list);
    // Copies taken under the list's lock, for readers on other threads.
    void CopyConnectedPeers(std::vector<CLUMBRA_WFD_PEER_INFO>& list);
    // An address looked up for the connected peer of that device MAC becomes its own, under
    // the list's lock; one it has by now is kept. False when no such peer is listed.
    bool StorePeerIpAddress(const BYTE mac[6], const std::wstring& ip);

    // Incoming connection requests.
    bool AddIncomingConnReqIntoQueue(const LumbraConnInfoPtr& record);
    int GetIncomingConnReqCount();
    bool GetIncomingConnReqAt(int index, LumbraConnInfoPtr& out);
    void RemoveIncomingConnReqAt(int index);
    // Resets event 4 when the list is empty, under the lock that adds set it under, so a
    // request queued meanwhile keeps it set; true when the list was empty.
    bool ResetIncomingEventIfEmpty();

    // Connecting-info changes; the peer MAC is the description's device MAC.
    bool AddConnectingInfo(const LumbraConnInfoPtr& record);
    int GetConnectingInfoCount();
    bool GetConnectingInfoAt(int index, LumbraConnInfoPtr& out);
    bool GetFirstConnectingInfo(LumbraConnInfoPtr& out);
    // The newest entry of that peer.
    bool GetConnectingInfoByMAC(const BYTE mac[6], LumbraConnInfoPtr& out);
    void RemoveConnectingInfoByMAC(const BYTE mac[6]);

    // Persistent-group entries.
    bool GetPersistentDataAt(int index, LumbraPersistentPtr& out);
    bool RemovePersistentData(const BYTE mac[6]);
    void AddOrUpdatePersistentData(const LumbraPersistentPtr& entry);

    // Group-owner peer-state changes.
    bool AddGOPeerStateChange(const LumbraGOPeerStatePtr& record);
    bool GetGOPeerState(LumbraGOPeerStatePtr& out, bool remove);

    void ClearAll();
    // Every list but the notifications: those still waiting are handled after the clearing.
    void ClearDeviceLists();

private:
    void Set(DWORD index);
    void Reset(DWORD index);

    HANDLE m_events[DeviceEventCount] = {};

    using GOPeerStateList = LockedList<LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE, std::deque>;

    std::deque<LumbraNotificationPtr> m_notifications; // its entries are not shared
    CCritSec m_notificationLock;
    LockedList<LumbraPrivateAdapter> m_adapters;
    LockedList<CLUMBRA_WFD_PEER_INFO> m_peers;
    LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> m_connectingInfos;
    LockedList<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> m_incomingRequests;
    LockedList<CPersistentData> m_persistentData;
    GOPeerStateList m_goPeerStates;
};
