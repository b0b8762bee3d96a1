// The device-API wrapper behind the peer-query client.
#include "WrapperPeerQueryHost.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "Trace.h"
#include "WifiIntf.h"

// Answers the peer-query client from the wrapper singleton, the Wi-Fi interface and the list
// source given at construction. It caches no answers, so each question is asked afresh, and the
// calls that fill a list clear it first.
bool CWrapperPeerQueryHost::IsLocalDeviceConnected()
{
    DWORD status = CLumbraWrapper::GetInstance()->GetLocalDeviceConnectionStatus();
    TraceInfo(L"GetLocalDeviceConnectionStatus called: %d,%d\n", (int)status, (int)CLumbraWrapper::StatusConnected);
    return status == CLumbraWrapper::StatusConnected;
}

bool CWrapperPeerQueryHost::IsLocalGroupOwner()
{
    return CLumbraWrapper::GetInstance()->IsLocalGroupOwner();
}

std::wstring LookUpPeerAddress(const CLUMBRA_WFD_PEER_INFO& peer, size_t connectedPeers)
{
    TraceInfo(L"CPeerResponse::SetupPeerResponseSocket-Querying remote address:%s\n", peer.FullName.c_str());
    std::wstring ip;
    CMSFTWifiIntf intf;
    if (!intf.ObtainRemoteIPAddress(peer.DeviceMac, peer.FullName, ip, (int)connectedPeers, connectedPeers > 1, true))
        return std::wstring();
    if (ip != L"0.0.0.0") CLumbraWrapper::GetInstance()->StorePeerIpAddress(peer.DeviceMac, ip);
    return ip;
}

bool CWrapperPeerQueryHost::ConnectedPeerAddresses(std::vector<std::wstring>& addresses)
{
    addresses.clear();
    std::vector<CLUMBRA_WFD_PEER_INFO> peers;
    CLumbraWrapper::GetInstance()->CopyConnectedPeers(peers);
    for (const auto& peer : peers) {
        std::wstring ip = peer.IpAddress.empty() ? LookUpPeerAddress(peer, peers.size()) : peer.IpAddress;
        if (!ip.empty()) addresses.push_back(ip);
    }
    return !addresses.empty();
}

std::wstring CWrapperPeerQueryHost::LocalMacText()
{
    LocalAdapterAddress details = {};
    CMSFTWifiIntf intf;
    std::wstring text;
    // The order matters: details is formatted only after it was obtained. If either step fails,
    // the text is the all-zero address.
    if (!intf.ObtainLocalAdapterDetails(details) || !FormatMacText(details.mac, text)) text = L"00:00:00:00:00:00";
    return text;
}

bool CWrapperPeerQueryHost::ObtainConnectedPeerDeviceDetails(std::wstring& list)
{
    list.clear();
    // An empty std::function tests false here; calling it would throw.
    return m_connectedList && m_connectedList(list);
}
