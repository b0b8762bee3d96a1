// Looking up the local Wi-Fi Direct address.
#include "LocalAddress.h"

#include "TextUtil.h"
#include "Timing.h"
#include "WifiIntf.h"

namespace {

constexpr int kAddressLookups = 11;

bool LookOnce(CMSFTWifiIntf& intf, std::wstring& address)
{
    std::wstring dhcp;
    bool found = intf.ObtainLocalIPAddress(address, dhcp);
    address = TrimText(address);
    return found;
}

} // namespace

bool IsUsableLocalAddress(const std::wstring& text)
{
    return !text.empty() && text.find(L"0.0.0.0") == std::wstring::npos && text.find(L"192.") != std::wstring::npos;
}

bool LookupWifiDirectAddress(std::wstring& address)
{
    CMSFTWifiIntf intf; // closes its WLAN handle when it goes
    address.clear();
    if (!LookOnce(intf, address)) return false;
    for (int i = 1; i < kAddressLookups && address.find(L"192.") == std::wstring::npos; ++i) {
        Sleep(TimingMs(Timing::LineAddressRetryPause));
        LookOnce(intf, address);
    }
    return IsUsableLocalAddress(address);
}

bool LookupWifiDirectAddressOnce(std::wstring& address)
{
    CMSFTWifiIntf intf;
    address.clear();
    return LookOnce(intf, address);
}
