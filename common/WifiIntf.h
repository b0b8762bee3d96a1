#pragma once
// IP address look-ups: the local Wi-Fi Direct address and adapter, and a peer's address.
#include <windows.h>
#include <wlanapi.h>

#include <string>
#include <vector>

// The local Wi-Fi adapter's address part of the wrapper's local adapter details; the
// details record ends with these fields, in this order.
struct LocalAdapterAddress {
    BYTE mac[6];
    wchar_t dhcpServer[16];
    wchar_t ip[16];
};

// IPv4 addresses of the local Wi-Fi Direct adapter and of a connected peer, found in the
// adapter list, the ARP table and name resolution. The adapter is the first one described
// as "wireless" (then "802") that has an address; a peer address is always one of the
// dynamic ARP entries on that adapter, because that is where files will be sent.
class CMSFTWifiIntf {
public:
    CMSFTWifiIntf() = default;
    virtual ~CMSFTWifiIntf();
    CMSFTWifiIntf(const CMSFTWifiIntf&) = delete;
    CMSFTWifiIntf& operator=(const CMSFTWifiIntf&) = delete;

    bool ObtainLocalIPAddress(std::wstring& ip, std::wstring& dhcpServer);
    bool ObtainLocalAdapterDetails(LocalAdapterAddress& details);
    // deviceMac is not compared: ARP entries of a group carry interface addresses.
    bool ObtainRemoteIPAddress(const BYTE* deviceMac, const std::wstring& deviceName, std::wstring& ip,
                               int peerCount, bool severalConnected, bool useIp);
    bool CollectArpAddresses(const BYTE* deviceMac, std::vector<std::wstring>& addresses);

    bool OpenWlanHandle();
    bool QueryInterfaceState(const GUID& interfaceId, WLAN_INTERFACE_STATE& state);

    const BYTE* AdapterMac() const { return m_adapterMac; }
    DWORD AdapterIndex() const { return m_adapterIndex; }

private:
    bool PickByReverseName(const std::vector<std::wstring>& arp, const std::wstring& name, bool useIp,
                           std::wstring& ip);
    bool PickByForwardName(const std::vector<std::wstring>& arp, const std::wstring& name, std::wstring& ip);

    BYTE m_adapterMac[6] = {};
    DWORD m_adapterIndex = 0;
    HANDLE m_wlanHandle = nullptr;
    bool m_wlanReady = false;
};
