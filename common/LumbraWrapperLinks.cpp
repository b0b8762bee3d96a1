// Making and ending links, and the answers to the requests of other devices.
#include "LumbraWrapper.h"
#include "LumbraQueues.h"

#include "MacText.h"
#include "SecureBuffer.h"
#include "Timing.h"
#include "Trace.h"

#include <cstring>

namespace {

// Starts, stops and completes Wi-Fi Direct links through the first adapter of the list, and
// answers the requests of other devices. A start and the event thread settle under the link lock
// whether a request is still pending, by means of the count of link-ups. A completion takes over
// the MAC that the event thread stored there and looks up the queued record for it. Descriptions
// and PINs go to the library as local copies made from the peer records and requests.
const BYTE kZeroMac[6] = {};
const DWORD kPinBufferChars = 32;

bool IsZeroMac(const BYTE* mac)
{
    // A null pointer counts as a zero address, so CreateLink refuses both with one test.
    return !mac || memcmp(mac, kZeroMac, sizeof(kZeroMac)) == 0;
}

bool IsPinMethod(DWORD method)
{
    return method == LUMBRA_WPS_DISPLAY || method == LUMBRA_WPS_KEYPAD;
}

// The request's PIN as text that ends inside its field, wiped when done.
struct RequestPin {
    explicit RequestPin(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request)
    {
        // Copies at most one character less than the field holds, which leaves room for the
        // terminator when the PIN fills its field.
        size_t length = wcsnlen(request.Pin, buffer.size() - 1);
        memcpy(buffer.data(), request.Pin, length * sizeof(wchar_t));
    }
    const wchar_t* text() { return buffer.data(); }
    WipedArray<wchar_t, _countof(LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE::Pin)> buffer;
};

// The description of a queued record, without a blob pointer that cannot be ours.
LUMBRA_WFD_PEER_DESCRIPTION DescriptionOf(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& record)
{
    LUMBRA_WFD_PEER_DESCRIPTION description = record.Peer;
    description.AttributeBlob = nullptr;
    description.DeviceName[_countof(description.DeviceName) - 1] = 0;
    return description;
}

} // namespace

bool CLumbraWrapper::CreateLink(const BYTE mac[6])
{
    if (IsZeroMac(mac)) return false;
    // Comes before the lookup, so a running search is stopped even when the peer turns out not to
    // be listed. The result is not looked at: the link is tried either way.
    if (IsDiscoveryRunning()) StopWFDDeviceDiscovery();
    LumbraPeerPtr peer;
    if (!m_queues->FindPeerByMAC(mac, peer)) return false;
    bool started = true;
    StartCreateLink(&started, peer.get());
    return started;
}

// The flag works both ways: it must be true on entry or no link is started, and on return it holds
// the outcome. With a null flag nothing is done at all.
void CLumbraWrapper::StartCreateLink(bool* started, const CLUMBRA_WFD_PEER_INFO* peer)
{
    if (!started) return;
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) {
        *started = false;
        return;
    }
    if (!*started || !peer) {
        *started = false;
        return;
    }
    LUMBRA_WFD_PEER_DESCRIPTION description = {};
    // ConvertPeerInfo serves both directions and so takes a record it could write to; the copy
    // keeps the caller's record unchanged.
    CLUMBRA_WFD_PEER_INFO copy(*peer);
    ConvertPeerInfo(copy, description, true);

    // Reset before the call: a link that comes up while the call returns sets them again,
    // and that must not be undone here.
    DWORD linkUps;
    {
        CAutoLock lock(m_linkLock);
        linkUps = m_linkUpCount;
        ResetEvent(m_linkRequestedEvent.Get());
    }
    SetDeviceEvent(false, EventStatusSet);
    DWORD reason = 0;
    bool ok = adapter->WFDCreateLinkStart(&description, &reason);
    // Freed on success and failure alike, and not before the call that reads the description has
    // returned.
    CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(description);
    if (ok) {
        CAutoLock lock(m_linkLock);
        // If the count was 4 before the call and is 5 now, the link is already up and the event
        // stays reset. If it is still 4, the event is set under the lock, and a later link-up
        // resets it.
        if (m_linkUpCount == linkUps) SetEvent(m_linkRequestedEvent.Get());
    }
    *started = ok;
    TraceInfo(L"Create the link - return value:%d\n", reason);
}

bool CLumbraWrapper::StopLink()
{
    TraceInfo(L"LumbraWrapper::StopLink called\n");
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) return false;
    DWORD status = GetLocalDeviceConnectionStatus();
    bool result = true;
    // With no request pending and the status unavailable there is nothing to stop, and the result
    // stays true.
    if (IsEventSet(m_linkRequestedEvent.Get()) || status == StatusAvailable || status == StatusConnected) {
        DWORD reason = 0;
        result = adapter->WFDCreateLinkStop(&reason);
    }
    // The request mark is cleared and the pause kept even when the library refused to stop. The
    // pause blocks the calling thread.
    ResetLinkRequested();
    Sleep(TimingMs(Timing::StopLinkPause));
    return result;
}

void CLumbraWrapper::ResetLinkRequested()
{
    ResetEvent(m_linkRequestedEvent.Get());
}

bool CLumbraWrapper::AcceptRejectIncomingConnRequest(bool accept, DWORD authnPeriod,
                                                     const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request)
{
    if (!request) return false;
    std::wstring macText;
    if (!FormatMacText(request->Peer.DeviceMac, macText)) return false;
    LumbraAdapterPtr adapter;
    // No refresh here: an empty adapter list ends the call before the stored device or the peer
    // list is touched.
    if (!GetFirstAdapter(adapter, false)) {
        TraceInfo(L"AcceptRejectIncomingConnRequest-fail reason : %d\n", 0);
        return false;
    }

    // A refusal refreshes the time of a remembered device but keeps its period: period 0
    // from a reject would demote a device remembered without limit.
    CWifiPeerDevCfg device(macText.c_str());
    DWORD period = authnPeriod;
    // A refusal writes back the period it read, so a stored 7200 stays 7200 whatever the caller
    // passed. When none can be read, the caller's value is put back, since the failed read may
    // have changed it.
    if (!accept && CWifiPeerDevCfg::ReadAuthnPeriod(macText.c_str(), kWfdDevicesKey, period) != ERROR_SUCCESS)
        period = authnPeriod;
    device.SetAuthnTime(period);

    LUMBRA_WFD_PEER_DESCRIPTION description = DescriptionOf(*request);
    if (!m_queues->IsPeerListed(description.DeviceMac)) AddPeerFromDescription(description);

    RequestPin pin(*request);
    // Push button has no PIN and passes null. Otherwise the text points into the local buffer,
    // which must live until the library call returns.
    const wchar_t* pinText = request->WpsConfigMethod == LUMBRA_WPS_PUSHBUTTON ? nullptr : pin.text();
    DWORD reason = 0;
    bool ok;
    if (request->Reason == LUMBRA_CONN_REASON_PROVISION_DISCOVERY) {
        ok = adapter->WFDAcceptRejectProvDisRequest(&description, accept, pinText, &reason);
        TraceInfo(L"CLumbraWrapper::WFDAcceptRejectProvDisRequest called:%d,%d\n", accept ? 1 : 0, request->Reason);
    } else {
        ok = adapter->WFDAcceptRejectCreateLink(&description, accept, pinText, &reason);
        TraceInfo(L"CLumbraWrapper::AcceptRejectIncomingConnRequest called:%d,%d\n", accept ? 1 : 0, request->Reason);
    }
    // A call that succeeds but gives a reason other than 0 still counts as failed.
    if (ok && reason == 0) return true;
    TraceInfo(L"AcceptRejectIncomingConnRequest-fail reason : %d\n", reason);
    return false;
}

void CLumbraWrapper::CompletePeerLink(const BYTE* data, DWORD size)
{
    (void)data;
    (void)size;
    BYTE mac[6];
    {
        CAutoLock lock(m_linkLock);
        // Test, clearing and copy share one lock, so each stored record leads to at most one
        // attempt. If a later step fails, only a new complete-link record arms it again.
        if (!m_awaitingCompletion) return;
        m_awaitingCompletion = 0;
        memcpy(mac, m_awaitingMac, sizeof(mac));
    }
    LumbraAdapterPtr adapter;
    if (!GetFirstAdapter(adapter)) return;
    // The entry of the peer now completing: an older one of a link that failed stays listed.
    LumbraConnInfoPtr entry;
    if (!m_queues->GetConnectingInfoByMAC(mac, entry)) return;

    LUMBRA_WFD_DISCOVERY_PARAMS params = {};
    params.ListenOnly = IsListenDiscoveryRunning() ? 1 : 0;
    LUMBRA_WFD_PEER_DESCRIPTION description = DescriptionOf(*entry);
    RequestPin pin(*entry);
    DWORD reason = 0;
    bool ok = false;
    // A method that is neither push button nor PIN makes no call and leaves the result false, so
    // the peer is not added.
    if (entry->WpsConfigMethod == LUMBRA_WPS_PUSHBUTTON)
        ok = adapter->WFDWaitForPeerCompleteCreateLink(&description, nullptr, &params, &reason);
    else if (IsPinMethod(entry->WpsConfigMethod))
        ok = adapter->WFDWaitForPeerCompleteCreateLink(&description, pin.text(), &params, &reason);
    if (ok && !m_queues->IsPeerListed(description.DeviceMac)) AddPeerFromDescription(description);
}

bool CLumbraWrapper::ValidateWpsPin(const wchar_t* pin)
{
    // The check itself uses no adapter object, yet it is refused while no adapter is listed.
    if (!pin || GetAdapterCount() == 0) return false;
    return LumbraPrivateAdapter::ValidateWpsPin(pin);
}

bool CLumbraWrapper::GenerateWpsPin(std::wstring& pin)
{
    if (GetAdapterCount() == 0) return false;
    WipedArray<wchar_t, kPinBufferChars> buffer;
    if (!LumbraPrivateAdapter::GenerateWpsPin(buffer.data(), kPinBufferChars)) return false;
    // Takes at most 31 characters of the 32, so the read ends inside the buffer even without a
    // terminator. On failure the caller's string is left as it was.
    pin.assign(buffer.data(), wcsnlen(buffer.data(), kPinBufferChars - 1));
    return true;
}
