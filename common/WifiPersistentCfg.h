#pragma once
#include "zrdpeerapi.h"
#include "WifiCfg.h"

#include <string>
#include <vector>

// Persistent groups: PersistentNetwork\<n> (SSID, ModSSID) \<peer MAC text> (GroupOwner and
// the encrypted PMK and Passphrase).
class CWifiPersistentCfg : public CWifiCfg {
public:
    CWifiPersistentCfg(const wchar_t* name = L"PersistentNetwork", const wchar_t* parent = kWfdSettingsKey);

    // Appends one record per group peer whose MAC text is in macs; always true. The records
    // are malloc'ed and the caller's; they hold key material, so free them with FreePersistentData.
    bool ReadPersistentData(const std::vector<std::wstring>& macs, std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records);
    static bool IsMacInList(const std::wstring& mac, const std::vector<std::wstring>& macs);
    // Wipes and frees every record and empties the list.
    static void FreePersistentData(std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records);

private:
    void ReadGroup(HKEY group, const std::vector<std::wstring>& macs, std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records);
};
