#pragma once
// The simulated adapter of this machine. Each setting comes from the environment variable
// ZRDPEERSIM_<NAME>, else the value <Name> under HKLM\Software\zrdpeersim, else a default
// that works on a fresh machine.
#include <winsock2.h>
#include <windows.h>
#include <string>

namespace zrdsim {

struct AdapterConfig {
    std::wstring machine;    // names the control pipe
    std::wstring deviceName;
    BYTE deviceMac[6] = {};
    BYTE interfaceMac[6] = {};
    GUID interfaceGuid = {};
    DWORD udpPort = 0;
    bool haveWireless = false; // an adapter on the peer subnet exists
    IN_ADDR wirelessAddress = {};
    DWORD callLogLimit = 10000; // calls kept for GetCalls; a real library keeps none
};

constexpr DWORD DefaultUdpPort = 50321;

std::wstring MachineName();
std::wstring PipeNameFor(const std::wstring& machine);
AdapterConfig LoadAdapterConfig();

// The only subnet the radio talks to: 192.168.49.0/24.
bool OnPeerSubnet(const IN_ADDR& a);

} // namespace zrdsim
