#pragma once
// The local Wi-Fi Direct address that lines and listeners bind to.
#include <functional>
#include <string>

// Finds the local address to bind; the default asks for the Wi-Fi Direct adapter's.
using LocalAddressLookup = std::function<bool(std::wstring& address)>;
// Up to 11 look-ups, a pause apart, until the address is one of the group's ("192.").
bool LookupWifiDirectAddress(std::wstring& address);
// One look-up, for callers that pace their own retries.
bool LookupWifiDirectAddressOnce(std::wstring& address);
bool IsUsableLocalAddress(const std::wstring& address);
