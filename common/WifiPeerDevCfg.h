#pragma once
// Remembered devices: one key per device under Devices, and the list of them.
#include "WifiCfg.h"

#include <memory>
#include <string>
#include <vector>

// One remembered device, as stored under Devices\<device MAC text in lower case>.
struct CWifiPeerDev {
    enum { MacChars = 18, NameChars = 520 };
    CWifiPeerDev();

    DWORD Channel = 11;
    DWORD ChannelClass = 0;
    DWORD WpsConfigMethod = 0;
    __int64 AuthnTime = 0;   // seconds since 1970-01-01 UTC
    DWORD AuthnPeriod = 0;   // minutes; kUnlimitedPeriod: no limit
    DWORD DeviceRole = 0;
    DWORD DevCapability = 0;
    DWORD GroupCapability = 0;
    wchar_t IntfMacText[MacChars];
    wchar_t DeviceMacText[MacChars];
    wchar_t DeviceName[NameChars];
    DWORD Category = 1;
    DWORD Subcategory = 5;
    BYTE Oui[3] = {0x04, 0xF2, 0x50};
};

using PeerDevList = std::vector<std::unique_ptr<CWifiPeerDev>>;

class CWifiPeerDevCfg : public CWifiCfg {
public:
    static const DWORD kUnlimitedPeriod = 0xFFFFFFFF;
    enum Mode { PeriodOver = 0, PeriodRunning = 1, AllDevices = 2 };
    enum { IntfMacIndex = 6 };

    // The name is the device's MAC text; it is kept in lower case, as keys are named.
    CWifiPeerDevCfg(const wchar_t* name, const wchar_t* parent = kWfdDevicesKey);

    LONG ReadValues(CWifiRegKey& key) override;
    LONG WriteValue(CWifiRegKey& key, DWORD index) override;
    LONG WriteValues(CWifiRegKey& key) override;

    void SetDeviceName(const wchar_t* text);
    // Stamps the existing key with the current time and the period; creates nothing.
    LONG SetAuthnTime(DWORD periodMinutes);
    LONG SetAuthnTime(DWORD periodMinutes, __int64 now);

    // Appends the devices of the Devices key kept by mode; always true.
    static bool EnumDevices(DWORD mode, PeerDevList& list);
    static bool EnumDevices(DWORD mode, PeerDevList& list, __int64 now);
    static bool IsAuthnPeriodOver(__int64 authnTime, DWORD period);
    static bool IsAuthnPeriodOver(__int64 authnTime, DWORD period, __int64 now);
    // Trusted without a question: remembered without limit, or within a period that still runs.
    // A device accepted without "remember" (period 0) is asked again.
    static bool IsAuthorised(__int64 authnTime, DWORD period);
    static bool IsAuthorised(__int64 authnTime, DWORD period, __int64 now);
    // The read's error code (also when closing the key succeeds).
    static LONG ReadAuthnPeriod(const wchar_t* name, const wchar_t* parent, DWORD& period);
    static bool FormatIPv4(DWORD address, std::wstring& text);

    CWifiPeerDev Device;
};
