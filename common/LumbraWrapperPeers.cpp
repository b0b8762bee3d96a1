// The wrapper's peer list, discovery, and the local adapter's properties.
#include "LumbraWrapper.h"
#include "LumbraQueues.h"

#include "Timing.h"
#include "Trace.h"

#include <cstring>
#include <new>

namespace {

// Turns discovery results into peer records in m_queues, starts and stops discovery, and reads the
// local adapter's properties. The adapter operations begin with GetFirstAdapter and give up when
// it finds none. Start and stop do not rely on the library call alone: they wait on
// m_listenDiscoveryEvent and m_discoveryEvent to see what discovery really does.
// ProcessDiscoverResults holds m_discoverLock while it uses m_discoverResult, and sets
// EventPeerList once the peers are in the queue.
const size_t kDescriptionNameChars = _countof(LUMBRA_WFD_PEER_DESCRIPTION::DeviceName) - 1;
// Bounds the wait in StopWFDDeviceDiscovery to 30 sleeps of DiscoveryStopPoll before the final
// settle check.
const DWORD kStopPolls = 30;

void ClearText(wchar_t* text, size_t chars)
{
    // The whole array is zeroed, not just its first character, so no tail of an older text stays
    // behind the terminator.
    memset(text, 0, chars * sizeof(wchar_t));
}

} // namespace

void ClearLumbraRecord(LumbraLocalAdapterDetails& details)
{
    // Only texts are cleared here; State and the Id of each entry keep their values.
    for (LUMBRA_INTERFACE_TEXT& entry : details.Entries) ClearText(entry.Text, _countof(entry.Text));
    ClearText(details.Address.dhcpServer, _countof(details.Address.dhcpServer));
    ClearText(details.Address.ip, _countof(details.Address.ip));
}

void CLumbraWrapper::ConvertPeerInfo(CLUMBRA_WFD_PEER_INFO& record, LUMBRA_WFD_PEER_DESCRIPTION& description,
                                     bool toDescription)
{
    if (!toDescription) {
        record.FromDescription(description);
        return;
    }
    // A name that is too long is only traced, and the conversion below still runs. The limit
    // leaves one character of DeviceName for the terminator.
    if (record.FullName.size() > kDescriptionNameChars)
        TraceInfo(L"CLumbraWrapper::ConvertPeerInfo: peer name of %d characters does not fit the description\n",
                  (DWORD)record.FullName.size());
    record.ToDescription(description);
}

void CLumbraWrapper::TextBeforeBackslash(const std::wstring& text, std::wstring& out)
{
    ::TextBeforeBackslash(text, out);
}

bool CLumbraWrapper::AddPeerFromDescription(const LUMBRA_WFD_PEER_DESCRIPTION& description)
{
    try {
        auto record = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
        // The cast is needed because ConvertPeerInfo takes one non-const reference for both
        // directions; with false the description is only handed to FromDescription.
        ConvertPeerInfo(*record, const_cast<LUMBRA_WFD_PEER_DESCRIPTION&>(description), false);
        m_queues->AddPeer(record);
        return true;
    } catch (const std::bad_alloc &) {
        TraceError(L"CLumbraWrapper::AddPeerFromDescription: no memory for a peer record\n");
        return false;
    }
}

bool CLumbraWrapper::ProcessDiscoverResults(bool fromDiscoveryNotification)
{
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) return false;
    // Held to the end of the method, so a second caller cannot replace m_discoverResult while the
    // loop still reads its peers.
    CAutoLock lock(m_discoverLock);
    m_discoverResult = adapter->WFDDiscoverGetResult();
    DWORD count = m_discoverResult ? m_discoverResult->Count : 0;
    TraceInfo(L"LUMBRA: Discover result:%d,%d\n", count, fromDiscoveryNotification ? 1 : 0);
    // An empty or missing result counts as failure and sets no event. Later only a failed add
    // turns this false, which also ends the loop.
    bool added = count > 0;
    for (DWORD i = 0; i < count && added; ++i) {
        const LUMBRA_WFD_PEER_DESCRIPTION& entry = m_discoverResult->Peers[i];
        const BYTE* m = entry.DeviceMac;
        TraceInfo(L"Obtained Device MAC Address: %02X : %02X : %02X : %02X : %02X : %02X\n", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
        // A listed peer is skipped but leaves the outcome true: with three entries that are all
        // listed already, nothing is added, yet the event is set and the method returns true.
        if (m_queues->IsPeerListed(entry.DeviceMac)) {
            TraceInfo(L"LUMBRA::Duplicate device found in Discover result:%d\n", i);
            continue;
        }
        added = AddPeerFromDescription(entry);
    }
    if (added) SetDeviceEvent(true, EventPeerList);
    m_discoverResult.reset();
    return added;
}

bool CLumbraWrapper::StartWFDDeviceDiscovery(bool listenOnly)
{
    m_listenMode = listenOnly;
    HANDLE adapterWait[2] = {m_deviceEvents[EventAdapter].Get(), m_stopEvent.Get()};
    // Only the adapter event lets the start go on; the stop event and a timeout both return false.
    // If both events are set, the lower index wins and the start proceeds.
    if (WaitForMultipleObjects(2, adapterWait, FALSE, TimingMs(Timing::DiscoveryAdapterWait)) != WAIT_OBJECT_0)
        return false;
    // Cleared before the start call, so a signal left by an earlier run of this mode is not taken
    // for the answer to this one.
    ResetEvent(listenOnly ? m_listenDiscoveryEvent.Get() : m_discoveryEvent.Get());

    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter, false)) {
        TraceError(L"CLumbraWrapper::StartWFDDeviceDiscovery-No adapter found\n");
        if (!GetFirstAdapter(adapter)) return false;
    }
    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    params.ListenOnly = listenOnly ? 1 : 0;
    DWORD reason = 0;
    // A start refused because discovery is already running counts as success and skips the waits
    // below.
    if (!adapter->WFDDiscoverStart(&params, &reason)) return reason == LUMBRA_REASON_DISCOVERY_RUNNING;

    HANDLE running[2] = {m_listenDiscoveryEvent.Get(), m_discoveryEvent.Get()};
    // A first timeout earns one further wait. Neither wait decides the result; IsDiscoveryRunning
    // does.
    if (WaitForMultipleObjects(2, running, FALSE, TimingMs(Timing::DiscoveryStartWait)) == WAIT_TIMEOUT)
        WaitForMultipleObjects(2, running, FALSE, TimingMs(Timing::DiscoveryStartGrace));
    return IsDiscoveryRunning();
}

bool CLumbraWrapper::StopWFDDeviceDiscovery()
{
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter, false)) {
        TraceError(L"CLumbraWrapper::StopWFDDeviceDiscovery-No adapter found\n");
        if (!GetFirstAdapter(adapter)) return false;
    }
    // False also means that nothing was running, so a caller cannot read it as a failed stop
    // alone.
    if (!IsDiscoveryRunning()) return false;
    DWORD reason = 0;
    // The call's own result is not used and the reason is only traced; the polling below finds out
    // whether discovery ended.
    adapter->WFDDiscoverStop(&reason);
    TraceInfo(L"LumbraWrapper::StopWFDDeviceDiscovery called:%d\n", reason);
    for (DWORD i = 0; i < kStopPolls && IsDiscoveryRunning(); ++i) Sleep(TimingMs(Timing::DiscoveryStopPoll));
    // Stopped only when no discovery report sets an event again for a while.
    HANDLE running[2] = {m_listenDiscoveryEvent.Get(), m_discoveryEvent.Get()};
    return WaitForMultipleObjects(2, running, FALSE, TimingMs(Timing::DiscoveryStopSettle)) == WAIT_TIMEOUT;
}

bool CLumbraWrapper::HasMultipleConnectedPeers()
{
    int connected = 0;
    LumbraPeerPtr peer;
    for (int i = 0; m_queues->GetPeerAt(i, peer); ++i)
        if (peer->Connected) ++connected;
    return connected >= 2;
}

bool CLumbraWrapper::GetInterfaceProperty(DWORD id, LumbraLocalAdapterDetails* details)
{
    // Any id that passes this check and is not the state property is read below as the two text
    // entries.
    if (!details || id > LUMBRA_INTF_PROP_DESCRIPTION) return false;
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) return false;
    DWORD size = 0;
    LumbraBuffer buffer;
    if (!adapter->InterfaceQueryProperty(id, size, buffer) || !buffer) return false;
    if (id == LUMBRA_INTF_PROP_STATE) {
        if (size < sizeof(details->State)) return false;
        memcpy(details->State, buffer.get(), sizeof(details->State));
        return true;
    }
    // A buffer too short for the entries is refused before details is touched; bytes beyond them
    // are ignored.
    if (size < sizeof(details->Entries)) return false;
    const auto* entries = static_cast<const LUMBRA_INTERFACE_TEXT*>(buffer.get());
    for (int i = 0; i < 2; ++i) {
        LUMBRA_INTERFACE_TEXT& out = details->Entries[i];
        memcpy(out.Id, entries[i].Id, sizeof(out.Id));
        // The library's text need not end inside its field.
        size_t length = wcsnlen(entries[i].Text, _countof(out.Text) - 1);
        memcpy(out.Text, entries[i].Text, length * sizeof(wchar_t));
        out.Text[length] = 0;
    }
    return true;
}

bool CLumbraWrapper::GetLocalAdapterDetails(LumbraLocalAdapterDetails* details)
{
    if (!details) return false;
    // The description is asked for only after the state was read. Neither outcome reaches the
    // caller: the return value speaks for Address alone, so State and Entries may be unfilled when
    // it is true.
    if (GetInterfaceProperty(LUMBRA_INTF_PROP_STATE, details)) GetInterfaceProperty(LUMBRA_INTF_PROP_DESCRIPTION, details);
    CMSFTWifiIntf intf;
    return intf.ObtainLocalAdapterDetails(details->Address);
}
