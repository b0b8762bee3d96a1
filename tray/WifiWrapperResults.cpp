// The link manager's connection results: the link recorded, the peer's address, the role,
// the connected-device list text and group-owner peer-state changes.
#include "WifiWrapperInterface.h"

#include "MacText.h"
#include "TextUtil.h"
#include "Timing.h"
#include "Trace.h"
#include "TrayMessages.h"
#include "WifiIntf.h"
#include "WifiPeerDevCfg.h"

#include <commctrl.h>
#include <cstring>
#include <prsht.h>

namespace {

bool IsZeroMac(const BYTE mac[6])
{
    static const BYTE zero[6] = {};
    return memcmp(mac, zero, 6) == 0;
}

// The order of the tests matters: mac has no starting value, so IsZeroMac may read it only after
// ParseMacText has succeeded. Empty, unreadable and all-zero texts all give false.
bool IsUsableMacText(const std::wstring& text)
{
    BYTE mac[6];
    return !text.empty() && ParseMacText(text, mac) && !IsZeroMac(mac);
}

void AppendListItem(std::wstring& text, const std::wstring& name, const std::wstring& ip, const BYTE mac[6])
{
    // Six pairs of hex digits and five colons make 17 characters, plus the terminator.
    wchar_t macText[18];
    _snwprintf_s(macText, 18, _TRUNCATE, L"%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                 mac[5]);
    if (!text.empty()) text += L";";
    text += name + L"\\" + ip + L"\\" + macText;
}

} // namespace

// Only a connected status goes on to HandleConnRes, and only there can the result be false. The
// other states end in a status balloon, and Next is pressed on the wizard first when a link event
// left the device available.
bool CWifiWrapperInterface::HandleStateChanges()
{
    bool fromLinkEvent = false;
    DWORD status = m_wrapper->GetLocalDeviceConnectionStatus(&fromLinkEvent);
    if (status == CLumbraWrapper::StatusConnected) return HandleConnRes();
    if (fromLinkEvent && status == CLumbraWrapper::StatusAvailable && m_wizardPage.IsSet()) {
        TraceInfo(L"OnTimer -HandleStateChanges-PSBTN_NEXT\n");
        m_wizardPage.PostToParent(PSM_PRESSBUTTON, PSBTN_NEXT);
    }
    if (ITrayMainWindow* main = MainWindow()) main->ShowStatusBalloon(status, Target());
    return true;
}

// The MAC of the link that is up: the target's, or the first persistent group's peer.
bool CWifiWrapperInterface::ResolveLinkMac(std::wstring& macText, BYTE mac[6], bool& fromPersistent)
{
    // Works on a copy, so the target lock is not held during the calls into the wrapper.
    CLUMBRA_WFD_PEER_INFO target = Target();
    fromPersistent = false;
    FormatMacText(target.DeviceMac, macText);
    memcpy(mac, target.DeviceMac, 6);
    if (!IsZeroMac(target.DeviceMac)) return true;
    LumbraPersistentPtr entry;
    if (!m_wrapper->GetPersistentDataAt(0, entry) || !entry) return false;
    // The entry is taken off the persistent list before its MAC is checked, so an entry with a
    // zero MAC is dropped as well.
    m_wrapper->RemovePersistentData(entry->PeerMac);
    if (IsZeroMac(entry->PeerMac)) return false;
    FormatMacText(entry->PeerMac, macText);
    memcpy(mac, entry->PeerMac, 6);
    fromPersistent = true;
    // The target gets the MAC too, because HandleConnRes and the code it calls read the device
    // from m_target again.
    CAutoLock lock(m_targetLock);
    memcpy(m_target.DeviceMac, mac, 6);
    return true;
}

// Looks for macText among the stored devices and, on a match, copies the stored details into
// m_target. The result is null when nothing matches or when the stored MAC text is unusable.
LumbraPeerPtr CWifiWrapperInterface::FindStoredDevice(const std::wstring& macText)
{
    LumbraPeerPtr peer;
    TraceInfo(L"Finding device in HandleConnRes:%s\n", macText.c_str());
    PeerDevList list;
    m_wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list);
    for (const auto& stored : list) {
        // This is a plain text comparison in which only the stored side is trimmed, so macText
        // must have the spelling that FormatMacText gives.
        if (TrimText(stored->DeviceMacText) != macText) continue;
        std::wstring interfaceText, deviceText = macText;
        UseStoredDeviceDetails(*stored, interfaceText, deviceText, peer);
        // Leaves the loop instead of returning, so that the list is still freed below.
        break;
    }
    m_wrapper->FreePeerRegDevList(list);
    return peer;
}

// Records a link that has come up, in a fixed order: find its MAC, mark the peer connected, fill
// in missing target details, save the device, tell the windows, then look for the address. Returns
// false at once, with nothing recorded, when no MAC can be found.
bool CWifiWrapperInterface::HandleConnRes()
{
    std::wstring macText;
    BYTE mac[6];
    bool fromPersistent = false;
    if (!ResolveLinkMac(macText, mac, fromPersistent)) return false;

    DWORD storedPeriod = 0;
    // Read before the device is saved below, so the test for 0 further down sees the period as it
    // stood before this link.
    CWifiPeerDevCfg::ReadAuthnPeriod(macText.c_str(), kWfdDevicesKey, storedPeriod);
    if (ITrayMainWindow* main = MainWindow()) PostMessageW(main->Window(), WM_CONN_PROGRESS, 0, 0);
    StopListenTimer();

    LumbraPeerPtr peer;
    if (m_wrapper->FindPeerByMAC(mac, peer) && peer) peer->Connected = 1;
    bool nameless;
    {
        // The lock ends with this block, before FindStoredDevice, which takes the same lock
        // through UseStoredDeviceDetails.
        CAutoLock lock(m_targetLock);
        m_target.DisplayName = TrimText(m_target.DisplayName);
        nameless = m_target.DisplayName.empty();
    }
    if (nameless) {
        LumbraPeerPtr stored = FindStoredDevice(macText);
        if (!peer) peer = stored;
    }
    // Copied only now, because FindStoredDevice may just have filled in the name, channel and
    // capabilities that are to be saved.
    CLUMBRA_WFD_PEER_INFO target = Target();
    if (!fromPersistent) m_wrapper->SavePeerDevInRegistry(&target);
    if (target.OwnLink && storedPeriod == 0) {
        // A device connected on the user's own command is remembered without time limit.
        CWifiPeerDevCfg device(macText.c_str());
        device.SetAuthnTime(CWifiPeerDevCfg::kUnlimitedPeriod);
    }
    m_wizardPage.Post(WM_UPDATE_STATUS_TEXT);
    if (ITrayMainWindow* main = MainWindow()) main->ShowStatusBalloon(CLumbraWrapper::StatusConnected, target);
    m_wrapper->RemoveConnectingInfoByMAC(mac);
    int tries = 0;
    return HandleIPAddress(tries, peer, fromPersistent);
}

// Fills m_target from a stored device. When peer is null it also adds a connected peer record and
// hands it back through peer; a peer that is already set is left alone.
void CWifiWrapperInterface::UseStoredDeviceDetails(const CWifiPeerDev& stored, std::wstring& interfaceMacText,
                                                   std::wstring& deviceMacText, LumbraPeerPtr& peer)
{
    CAutoLock lock(m_targetLock);
    m_target.Channel = stored.Channel;
    m_target.ChannelClass = stored.ChannelClass;
    m_target.DeviceRole = stored.DeviceRole;
    m_target.DeviceCapability = stored.DevCapability;
    m_target.GroupCapability = stored.GroupCapability;
    m_target.DisplayName = stored.DeviceName;
    m_target.WpsConfigMethod = stored.WpsConfigMethod;
    interfaceMacText = stored.IntfMacText;
    TraceInfo(L"Found device in Registry-HandleConnRes:%s,%s\n", interfaceMacText.c_str(), stored.DeviceName);
    ParseMacText(interfaceMacText, m_target.InterfaceMac);
    if (peer) return;
    deviceMacText = stored.DeviceMacText;
    if (!IsUsableMacText(deviceMacText)) return;
    ParseMacText(deviceMacText, m_target.DeviceMac);
    // The record is a copy of m_target, so the stored fields and both MACs must be in place before
    // this line.
    auto record = std::make_shared<CLUMBRA_WFD_PEER_INFO>(m_target);
    record->Connected = 1;
    // Cleared only in the new record; the target keeps its own OwnLink, which HandleConnRes still
    // tests.
    record->OwnLink = 0;
    m_wrapper->AddPeerRecord(record);
    peer = record;
}

// Returns true on each path, also when no address was found or the handler is being stopped. The
// caller can read tries: 2 means that the third look-up succeeded, 20 that none did.
bool CWifiWrapperInterface::HandleIPAddress(int& tries, const LumbraPeerPtr& peer, bool fromPersistentData)
{
    tries = 0;
    bool several = m_wrapper->HasMultipleConnectedPeers();
    int count = m_wrapper->GetPeerCount();
    // A stop of the device handler ends the look-ups and the rest of the link's work.
    if (!several && !HandlerPause(TimingMs(Timing::LinkAddressFirstPause))) return true;
    CMSFTWifiIntf lookup;
    for (; tries < 20; ++tries) {
        std::wstring ip;
        // A null peer never finds an address, so the loop then runs through its 20 passes and
        // their pauses.
        bool found = peer && lookup.ObtainRemoteIPAddress(peer->DeviceMac, peer->DisplayName, ip, count, several, false);
        if (found && !ip.empty() && ip != L"0.0.0.0") {
            peer->IpAddress = ip;
            break;
        }
        TraceError(L"Failed to obtain remote IP Address in loop:%d\n", tries);
        if (!HandlerPause(TimingMs(Timing::LinkAddressRetryPause))) return true;
    }
    bool localGO = IsLocalGO(fromPersistentData, peer.get());
    TraceInfo(L"Entering LocalGO logic: %d\n", localGO ? 1 : 0);
    ResponderStarter starter;
    {
        // The starter is copied under the lock and called after it is released, so its work does
        // not run while m_windowLock is held.
        CAutoLock lock(m_windowLock);
        starter = m_responderStarter;
    }
    if (starter) starter();
    ITrayMainWindow* main = MainWindow();
    if (Target().SendTo && main) WaitSendToAnswer();
    if (m_wizardPage.IsSet()) {
        TraceInfo(L"CWifiWrapperInterface::HandleIPAddress - Posting PSBTN_NEXT\n");
        m_wizardPage.PostToParent(PSM_PRESSBUTTON, PSBTN_NEXT);
    }
    return true;
}

void CWifiWrapperInterface::WaitSendToAnswer()
{
    // A signal left from an earlier answer must not end this wait before the pipe has answered.
    ResetEvent(m_sendToWakeEvent.Get());
    // Posted after the reset above; in the other order a quick answer could be wiped out and the
    // wait would run its full time.
    if (ITrayMainWindow* main = MainWindow()) PostMessageW(main->Window(), WM_SENDTO_LINK_READY, 0, 0);
    TraceInfo(L"OnTimer-HandleConnectResult-PSBTN_NEXT for SendTo\n");
    HandlerPause(TimingMs(Timing::SendToWakeWait), m_sendToWakeEvent.Get());
    ResetEvent(m_sendToWakeEvent.Get());
}

// A known peer role settles ours as the opposite: role 1 gives false, any other non-zero role
// gives true. With role 0, no peer, or the wrapper already reporting group owner, decided stays
// false. QueryLocalGroupOwner gets both values, and the outcome is kept in m_localGroupOwner.
bool CWifiWrapperInterface::IsLocalGO(bool fromPersistentData, const CLUMBRA_WFD_PEER_INFO* peer)
{
    bool decided = false;
    bool localGO = false;
    if (peer && !m_wrapper->IsLocalGroupOwner() && peer->DeviceRole != 0) {
        localGO = peer->DeviceRole != 1;
        decided = true;
    }
    m_wrapper->QueryLocalGroupOwner(decided, &localGO);
    m_localGroupOwner = localGO ? 1 : 0;
    TraceInfo(L"Local machine is : %d,%d\n", localGO ? 1 : 0, decided ? 1 : 0);
    return localGO;
}

// Builds the device list that only a group owner has; otherwise the text is empty and the result
// false. This computer comes first, then each connected peer with an address.
bool CWifiWrapperInterface::ObtainConnectedPeerDeviceDetails(std::wstring& text)
{
    text.clear();
    if (!m_wrapper->IsLocalGroupOwner()) return false;
    CMSFTWifiIntf lookup;
    LocalAdapterAddress local = {};
    std::wstring localIp;
    // Reads at most 15 characters, the longest dotted IPv4 address, so a missing terminator does
    // no harm.
    if (lookup.ObtainLocalAdapterDetails(local)) localIp.assign(local.ip, wcsnlen(local.ip, 15));
    if (localIp.empty()) localIp = L"0.0.0.0";
    wchar_t computer[260] = {};
    DWORD size = 260;
    GetComputerNameExW(ComputerNameNetBIOS, computer, &size);
    AppendListItem(text, computer, localIp, local.mac);

    int count = m_wrapper->GetPeerCount();
    TraceInfo(L"Count of remote devices in LocalGO list: %d\n", count);
    // The count is asked for again on each pass, since the peer list may change during the slow
    // look-ups; an index that has gone is skipped.
    for (int i = 0; i < m_wrapper->GetPeerCount(); ++i) {
        LumbraPeerPtr peer;
        if (!m_wrapper->GetPeerAt(i, peer) || !peer || !peer->Connected) continue;
        std::wstring name = TrimText(peer->DisplayName);
        std::wstring ip = peer->IpAddress;
        // A kept address without "192." in it is looked up again. The result replaces it even when
        // empty, so the next call tries once more.
        if (ip.empty() || ip.find(L"192.") == std::wstring::npos) {
            ip.clear();
            lookup.ObtainRemoteIPAddress(peer->DeviceMac, name, ip, count, m_wrapper->HasMultipleConnectedPeers(), false);
            peer->IpAddress = ip;
        }
        ip = TrimText(ip);
        if (!ip.empty()) AppendListItem(text, name, ip, peer->DeviceMac);
    }
    return !text.empty();
}

// Takes the first connected peer whose stored address equals ipText exactly. A match without a
// name also gives false.
bool CWifiWrapperInterface::ObtainConnectedDeviceName(const std::wstring& ipText, std::wstring& name)
{
    TraceInfo(L"Entering ObtainConnectedDeviceName in WFDWrapper\n");
    name.clear();
    for (int i = 0; i < m_wrapper->GetPeerCount(); ++i) {
        LumbraPeerPtr peer;
        if (!m_wrapper->GetPeerAt(i, peer) || !peer || !peer->Connected || peer->IpAddress != ipText) continue;
        name = TrimText(peer->DisplayName);
        break;
    }
    return !name.empty();
}

// Only a null change gives false. A MAC that fits no peer changes nothing and still gives true.
bool CWifiWrapperInterface::HandleGOPeerStateChange(const LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE* change)
{
    if (!change) return false;
    CLUMBRA_WFD_PEER_INFO target = Target();
    bool targetSet = !IsZeroMac(target.DeviceMac);
    LumbraPeerPtr peer;
    m_wrapper->FindPeerByMAC(change->PeerMac, peer);
    // An unknown MAC is the target's only while the target's interface address is unknown
    // or is that MAC: another client of our group must not be charged to the target.
    bool targetMayOwn = IsZeroMac(target.InterfaceMac) || memcmp(target.InterfaceMac, change->PeerMac, 6) == 0;
    if (!peer && targetSet && targetMayOwn) m_wrapper->FindPeerByMAC(target.DeviceMac, peer);
    if (!peer) return true;
    // Every state other than joined counts as leaving, and the address goes too, so that a later
    // link does not show an old one.
    if (change->State != LUMBRA_GO_PEER_JOINED) {
        peer->Connected = 0;
        peer->IpAddress.clear();
        return true;
    }
    BYTE deviceMac[6];
    memcpy(deviceMac, peer->DeviceMac, 6);
    if (!targetSet || memcmp(target.DeviceMac, deviceMac, 6) == 0) {
        CAutoLock lock(m_targetLock);
        if (!targetSet) CopyPeerInfo(&m_target, peer.get());
        // Must follow CopyPeerInfo, which would otherwise put the peer's older interface address
        // over the reported one.
        memcpy(m_target.InterfaceMac, change->PeerMac, 6);
    }
    // Each device's own entry learns its interface address; the target's is never touched
    // for another client.
    m_wrapper->SetIntfMACInRegistry(deviceMac, change->PeerMac);
    peer->Connected = 1;
    return true;
}
