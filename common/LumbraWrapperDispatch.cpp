// Dispatch of the library's notifications on the wrapper's event thread. Every block comes
// from the library (and through it from peers): its size is checked before a field is read,
// and what does not fit is traced and dropped.
#include "LumbraWrapper.h"
#include "LumbraQueues.h"

#include "Trace.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Sorts the library's notifications by source and code and turns them into changes of the queues,
// the connection status and the events. OnLumbraNotification picks the handler by source, and the
// WFD handler checks the block against the table in NeededSize before it switches on the code.
// What a queue is to keep is copied out first, because the block does not outlive its
// notification. A link is completed in two steps: a complete-link record stores the peer's MAC and
// a flag under the link lock, and a later peer-ready notification uses them. OnLinkUp shares a
// counter under the same lock with the code that starts links.
const size_t kMacOffsetInBlock = 4; // the state-change block names its peer at its bytes 4-9
const size_t kStateBlockOffset = offsetof(LUMBRA_WFD_STATE_CHANGE, Block);
// The size a state change needs when it carries persistent data: the header plus the first ten
// bytes of the block, so that the MAC at its bytes 4-9 lies inside.
const size_t kStateWithMac = kStateBlockOffset + kMacOffsetInBlock + 6;

// Checks no bounds itself: the caller must have passed FitsCode for a size that covers offset + 4.
// memcpy is used because the block need not be aligned for a DWORD.
DWORD WordAt(const LUMBRA_NOTIFICATION_DATA& n, size_t offset)
{
    DWORD value = 0;
    memcpy(&value, static_cast<const BYTE*>(n.pData) + offset, sizeof(value));
    return value;
}

// The smallest data block each code needs; 0 for codes that read nothing.
size_t NeededSize(DWORD source, DWORD code)
{
    struct Need {
        DWORD source, code;
        size_t size;
    };
    // HandleLumbraWFDNotification also takes a size other than 0 as the sign of a known code, so a
    // WFD code added to its switch needs a row here or it is dropped before the switch. The
    // state-change row asks for the header only; the block behind it is checked where it is
    // needed.
    static const Need kNeeds[] = {
        {LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_ARRIVAL_REMOVAL, 4},
        {LUMBRA_SOURCE_INTERFACE, LUMBRA_INTF_CODE_RADIO_STATE, 8},
        {LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE, kStateBlockOffset},
        {LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_PEER_READY, 4},
        {LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_DISCOVERY, 4},
        {LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_GO_PEER_STATE, sizeof(LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE)},
        {LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO, sizeof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE)},
    };
    for (const Need& need : kNeeds)
        if (need.source == source && need.code == code) return need.size;
    return 0;
}

// True when the block can be read as the code needs; a short one is traced.
bool FitsCode(const LUMBRA_NOTIFICATION_DATA& n)
{
    size_t needed = NeededSize(n.NotificationSource, n.NotificationCode);
    // The sizes are minimums, so a longer block passes. A radio-state block of 4 bytes fails
    // against the 8 in the table, and a null pointer fails even for a code that needs 0.
    if (!n.pData || n.dwDataSize < needed) {
        TraceError(L"FitsCode: LUMBRA: notification %d,%d with %d bytes ignored (needs %d)\n", n.NotificationSource,
                   n.NotificationCode, n.dwDataSize, (DWORD)needed);
        return false;
    }
    return true;
}

// A copy of a connecting-info record that is safe to keep: the texts end inside their fields,
// and the blob pointer, which pointed into the library's memory of the callback, is dropped.
std::shared_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> KeepConnectingInfo(const void* data)
{
    auto copy = std::shared_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>(
        new (std::nothrow) LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE{});
    if (!copy) return nullptr;
    // Reads the whole structure, so the data must already have passed FitsCode, whose table asks
    // for exactly this size.
    memcpy(copy.get(), data, sizeof(*copy));
    // A text that fills its field to the end loses its last character to the terminator; a shorter
    // one is unchanged.
    copy->Peer.DeviceName[_countof(copy->Peer.DeviceName) - 1] = 0;
    copy->Pin[_countof(copy->Pin) - 1] = 0;
    if (copy->Peer.AttributeBlob)
        TraceInfo(L"KeepConnectingInfo: attribute blob of a connecting-info change not kept\n");
    copy->Peer.AttributeBlob = nullptr;
    return copy;
}

} // namespace

// Returns 1 on every path, also for a null notification or an unknown source, and the result of
// the interface handler is not passed on.
DWORD CLumbraWrapper::OnLumbraNotification(void* context, LumbraNotificationPtr notification)
{
    (void)context;
    TraceInfo(L"(%d) PeerTest: OnLumbraNotification\n", GetCurrentThreadId());
    if (!notification) return 1;
    switch (notification->NotificationSource) {
    case LUMBRA_SOURCE_INTERFACE:
        HandleLumbraInterfaceNotification(*notification);
        break;
    case LUMBRA_SOURCE_SOFTAP:
        TraceInfo(L"LUMBRA: LUMBRA_NOTIFICATION_SOURCE_SOFTAP notification %d\n", notification->NotificationCode);
        break;
    case LUMBRA_SOURCE_WFD:
        HandleLumbraWFDNotification(*notification);
        break;
    default:
        TraceInfo(L"LUMBRA: Unknown notification %d\n", notification->NotificationSource);
        break;
    }
    return 1; // the copy is freed with the pointer
}

void CLumbraWrapper::HandleLumbraWFDNotification(const LUMBRA_NOTIFICATION_DATA& n)
{
    TraceInfo(L"LUMBRA: HandleLumbraWFDNotification called with Notification code:%d\n", n.NotificationCode);
    bool known = NeededSize(n.NotificationSource, n.NotificationCode) != 0;
    if (!known) {
        TraceInfo(L"LUMBRA: WFD notification ::%d\n", n.NotificationCode);
        return;
    }
    // A known code without data is dropped here without the error trace that FitsCode would write.
    if (!n.pData) return;
    if (!FitsCode(n)) return;
    switch (n.NotificationCode) {
    case LUMBRA_WFD_CODE_STATE_CHANGE: {
        bool persist = WordAt(n, 8) == 1;
        // The second size check, needed only with persistent data, because HandleWFDStateChange
        // then reads a MAC from the block. Without such data the header is enough.
        if (persist && n.dwDataSize < kStateWithMac) {
            TraceError(L"CLumbraWrapper::HandleLumbraWFDNotification: "
                       L"state change with persistent data but %d bytes ignored\n",
                       n.dwDataSize);
            return;
        }
        // The pointer may stand at the very end of the data when no persistent data is present, so
        // it must not be read unless the first argument is true.
        HandleWFDStateChange(persist, static_cast<const BYTE*>(n.pData) + kStateBlockOffset, WordAt(n, 0),
                             WordAt(n, 4));
        break;
    }
    case LUMBRA_WFD_CODE_PEER_READY: {
        bool awaiting;
        {
            // The lock covers just this look at the flag. CompletePeerLink takes the lock itself
            // and then goes on to the queues and the library, which must not happen inside it; it
            // tests the flag again before it acts.
            CAutoLock lock(m_linkLock);
            awaiting = m_awaitingCompletion != 0;
        }
        if (awaiting && WordAt(n, 0) == 1) CompletePeerLink(static_cast<const BYTE*>(n.pData), n.dwDataSize);
        break;
    }
    case LUMBRA_WFD_CODE_DISCOVERY: {
        DWORD value = WordAt(n, 0);
        // A search that ended without results takes the same path as one with results.
        if (value == LUMBRA_WFD_DISCOVERY_NO_RESULTS || value == LUMBRA_WFD_DISCOVERY_RESULTS)
            ProcessDiscoverResults(true);
        else if (value == LUMBRA_WFD_DISCOVERY_REINVOKE)
            TraceInfo(L"Reinvoke request received\n");
        break;
    }
    case LUMBRA_WFD_CODE_GO_PEER_STATE:
        HandleGOPeerStateChange(n);
        break;
    case LUMBRA_WFD_CODE_CONNECTING_INFO:
        HandleConnectingInfoChange(n);
        break;
    }
}

void CLumbraWrapper::HandleGOPeerStateChange(const LUMBRA_NOTIFICATION_DATA& n)
{
    TraceInfo(L"Peer State change received\n");
    auto record = std::shared_ptr<LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE>(
        new (std::nothrow) LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE{});
    if (!record) return;
    // The record must be a copy, since the queue keeps it after the notification is freed.
    // FitsCode has checked that the block holds all of it.
    memcpy(record.get(), n.pData, sizeof(*record));
    const BYTE* m = record->PeerMac;
    TraceInfo(L"MAC Address for device - State change: %02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4],
              m[5]);
    m_queues->AddGOPeerStateChange(record);
}

void CLumbraWrapper::HandleConnectingInfoChange(const LUMBRA_NOTIFICATION_DATA& n)
{
    const auto* change = static_cast<const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE*>(n.pData);
    DWORD reason = change->Reason;
    // Provision discovery counts as a request unless both words are set: WordA 1 with WordB 0 is
    // queued, while 1 and 1 is only traced.
    bool request = reason == LUMBRA_CONN_REASON_REQUEST || reason == LUMBRA_CONN_REASON_REQUEST_PERSISTENT ||
                   (reason == LUMBRA_CONN_REASON_PROVISION_DISCOVERY && !(change->WordA && change->WordB));
    if (request) {
        m_queues->AddIncomingConnReqIntoQueue(KeepConnectingInfo(change));
    } else if (reason == LUMBRA_CONN_REASON_COMPLETE_LINK) {
        auto record = KeepConnectingInfo(change);
        if (record) {
            // One entry per peer: the newest record is the one its completion uses.
            m_queues->RemoveConnectingInfoByMAC(record->Peer.DeviceMac);
            m_queues->AddConnectingInfo(record);
            // Taken after the queue calls, because no list lock may be taken inside the link lock.
            // There is room for one awaited MAC, so a record from another peer replaces it, while
            // the earlier peer's entry stays in the queue.
            CAutoLock lock(m_linkLock);
            m_awaitingCompletion = 1;
            memcpy(m_awaitingMac, record->Peer.DeviceMac, sizeof(m_awaitingMac));
        }
    }
    TraceInfo(L"LUMBRA: WFD notification - Changereason ::%d,%d\n", n.NotificationCode, reason);
    if (reason == LUMBRA_CONN_REASON_FAILED) SetDeviceEvent(true, EventConnectFailed);
}

// Acts on the pair of state and reason. The idle state alone does not tell whether a search or a
// link has ended, so idle with any other reason changes nothing here.
void CLumbraWrapper::HandleWFDStateChange(bool persistPresent, const BYTE* stateData, DWORD state, DWORD reason)
{
    TraceInfo(L"LUMBRA: HandleWFDStateChange-State value:%d,%d\n", state, reason);
    bool linkReason = reason == LUMBRA_WFD_REASON_LINK || reason == LUMBRA_WFD_REASON_PERSISTENT_LINK;
    bool discoveryReason = reason == LUMBRA_WFD_REASON_DISCOVERY_ENDED || reason == LUMBRA_WFD_REASON_DISCOVERY_STOPPED;
    if (state == LUMBRA_WFD_STATE_IDLE && discoveryReason) {
        ResetEvent(m_listenDiscoveryEvent.Get());
        ResetEvent(m_discoveryEvent.Get());
        ProcessDiscoverResults(false);
    } else if (state == LUMBRA_WFD_STATE_IDLE && linkReason) {
        if (persistPresent) {
            const BYTE* mac = stateData + kMacOffsetInBlock;
            // The persistent data names the one peer whose link ended, so the others stay listed.
            // Without it the peer is not known and the whole list goes.
            if (m_queues->IsPeerListed(mac)) m_queues->RemovePeer(mac);
        } else {
            m_queues->RemoveAllPeers();
        }
        TraceInfo(L"Setting connection status to %d in HandleWFDStateChange after removing device(s) in list\n",
                  StatusAvailable);
        SetConnectionStatus(StatusAvailable, true);
    } else if (state == LUMBRA_WFD_STATE_DISCOVERING) {
        // The notification does not say which kind of search has begun, so the mode noted by its
        // starter picks the event.
        SetEvent(m_listenMode.load() ? m_listenDiscoveryEvent.Get() : m_discoveryEvent.Get());
    } else if (state == LUMBRA_WFD_STATE_CONNECTED && linkReason) {
        // Comes before the status change, so that this link's request is no longer marked as
        // pending once the status reads connected.
        OnLinkUp();
        ResetEvent(m_listenDiscoveryEvent.Get());
        ResetEvent(m_discoveryEvent.Get());
        TraceInfo(L"Setting connection status to %d in HandleWFDStateChange\n", StatusConnected);
        SetConnectionStatus(StatusConnected, true);
        TraceInfo(L"LUMBRA: Link Creation completed\n");
    }
    if (!persistPresent) TraceInfo(L"No persistent data available in event : %d,%d\n", state, reason);
}

void CLumbraWrapper::OnLinkUp()
{
    // Under the lock that a link start decides under, so it cannot set the event again
    // after this reset.
    CAutoLock lock(m_linkLock);
    // StartCreateLink compares this count for equality only, so wrapping round to 0 does no harm.
    ++m_linkUpCount;
    ResetEvent(m_linkRequestedEvent.Get());
}

// Returns 0 only for a notification of another source; unknown codes and short blocks give 1 like
// handled ones.
DWORD CLumbraWrapper::HandleLumbraInterfaceNotification(const LUMBRA_NOTIFICATION_DATA& n)
{
    if (n.NotificationSource != LUMBRA_SOURCE_INTERFACE) return 0;
    TraceInfo(L"LUMBRA: HandleLumbraInterfaceNotification called:%d\n", n.NotificationCode);
    if (n.NotificationCode != LUMBRA_INTF_CODE_ARRIVAL_REMOVAL && n.NotificationCode != LUMBRA_INTF_CODE_RADIO_STATE) {
        TraceInfo(L"LUMBRA: Unknown Interface notification %d\n", n.NotificationCode);
        return 1;
    }
    if (!FitsCode(n)) return 1;
    if (n.NotificationCode == LUMBRA_INTF_CODE_ARRIVAL_REMOVAL) {
        DWORD what = WordAt(n, 0);
        if (what == LUMBRA_INTF_ARRIVAL) {
            int before = m_queues->GetAdapterCount();
            if (before <= 1) {
                TraceInfo(L"Setting connection status to %d in HandleWFDStateChange\n", StatusAvailable);
                SetConnectionStatus(StatusAvailable, false);
            } else {
                TraceInfo(L"Trying to set connection status with Count > 1 to %d in HandleWFDStateChange\n",
                          StatusAvailable);
                // With two or more adapters already listed, an arrival only lifts the unavailable
                // status, so a connected status survives it.
                if (GetLocalDeviceConnectionStatus() == StatusUnavailable) SetConnectionStatus(StatusAvailable, false);
            }
            m_queues->AddInterface(n.InterfaceGuid);
        } else if (what == LUMBRA_INTF_REMOVAL) {
            m_queues->RemoveInterface(n.InterfaceGuid);
            // Counted after the removal, so the lists are cleared only when the last adapter has
            // gone.
            if (m_queues->GetAdapterCount() == 0) m_queues->ClearDeviceLists();
        }
        return 1;
    }
    DWORD software = WordAt(n, 0), hardware = WordAt(n, 4);
    TraceInfo(L"Radio State change value (HW/SW): %d,%d\n", hardware, software);
    // Off wins: software on with hardware off still clears the lists and makes the device
    // unavailable. The branch for on is reached only when neither is off.
    if (software == LUMBRA_RADIO_OFF || hardware == LUMBRA_RADIO_OFF) {
        m_queues->ClearDeviceLists();
        SetConnectionStatus(StatusUnavailable, false);
    } else if (software == LUMBRA_RADIO_ON || hardware == LUMBRA_RADIO_ON) {
        // The adapters are refreshed first, so that whoever sees the available status finds the
        // list already renewed.
        RefreshAdapters();
        SetConnectionStatus(StatusAvailable, false);
    }
    return 1;
}
