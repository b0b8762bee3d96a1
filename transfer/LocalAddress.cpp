// Looking up the local Wi-Fi Direct address.
#include "LocalAddress.h"

#include "TextUtil.h"
#include "Timing.h"
#include "WifiIntf.h"

namespace {
constexpr int kAddressLookups = 11;
}

bool IsUsableLocalAddress(const std::wstring& text)
{
    return !text.empty() && text.find(L"0.0.0.0") == std::wstring::npos && text.find(L"192.") != std::wstring::npos;
}

bool LookupWifiDirectAddress(std::wstring& address)
{
    CMSFTWifiIntf intf; // closes its WLAN handle when it goes
    std::wstring dhcp;
    address.clear();
    if (!intf.ObtainLocalIPAddress(address, dhcp)) return false;
    address = TrimText(address);
    for (int i = 1; i < kAddressLookups && address.find(L"192.") == std::wstring::npos; ++i) {
        Sleep(TimingMs(Timing::LineAddressRetryPause));
        intf.ObtainLocalIPAddress(address, dhcp);
        address = TrimText(address);
    }
    return IsUsableLocalAddress(address);
}

bool LookupWifiDirectAddressOnce(std::wstring& address)
{
    CMSFTWifiIntf intf;
    std::wstring dhcp;
    address.clear();
    bool found = intf.ObtainLocalIPAddress(address, dhcp);
    address = TrimText(address);
    return found;
}
