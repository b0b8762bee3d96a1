// The device-API wrapper behind the peer-query client.
#include "WrapperPeerQueryHost.h"

#include "LumbraWrapper.h"
#include "MacText.h"
#include "Trace.h"
#include "WifiIntf.h"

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

bool CWrapperPeerQueryHost::ConnectedPeerAddresses(std::vector<std::wstring>& addresses)
{
    addresses.clear();
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    std::vector<CLUMBRA_WFD_PEER_INFO> peers;
    wrapper->CopyConnectedPeers(peers);
    bool several = peers.size() > 1;
    for (const auto& peer : peers) {
        std::wstring ip = peer.IpAddress;
        if (ip.empty()) {
            // The look-up runs without the list's lock; what it finds is stored back under
            // it, so that the next question does not look again.
            TraceInfo(L"CPeerResponse::SetupPeerResponseSocket-Querying remote address:%s\n", peer.FullName.c_str());
            CMSFTWifiIntf intf;
            if (!intf.ObtainRemoteIPAddress(peer.DeviceMac, peer.FullName, ip, (int)peers.size(), several, true))
                ip.clear();
            else if (ip != L"0.0.0.0")
                wrapper->StorePeerIpAddress(peer.DeviceMac, ip);
        }
        if (!ip.empty()) addresses.push_back(ip);
    }
    return !addresses.empty();
}

std::wstring CWrapperPeerQueryHost::LocalMacText()
{
    LocalAdapterAddress details = {};
    CMSFTWifiIntf intf;
    std::wstring text;
    if (!intf.ObtainLocalAdapterDetails(details) || !FormatMacText(details.mac, text)) text = L"00:00:00:00:00:00";
    return text;
}

bool CWrapperPeerQueryHost::ObtainConnectedPeerDeviceDetails(std::wstring& list)
{
    list.clear();
    return m_connectedList && m_connectedList(list);
}
