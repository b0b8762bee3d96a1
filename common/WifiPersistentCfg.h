#pragma once
// Persistent groups in the registry, and the one owner of the records that carry them.
#include "zrdpeerapi.h"
#include "WifiCfg.h"

#include <memory>
#include <string>
#include <vector>

// A persistent-group record holds a pairwise master key and a passphrase: its owner wipes it
// before it goes back to the heap. Records are malloc'ed and zeroed, as the library's own are.
struct PersistRecordFree {
    void operator()(LUMBRA_WFD_PERSIST_DATA* record) const noexcept;
};
using PersistRecordPtr = std::unique_ptr<LUMBRA_WFD_PERSIST_DATA, PersistRecordFree>;
using PersistRecordList = std::vector<PersistRecordPtr>;
// A zeroed record, or null when out of memory.
PersistRecordPtr NewPersistRecord();

// Persistent groups: PersistentNetwork\<n> (SSID, ModSSID) \<peer MAC text> (GroupOwner and
// the encrypted PMK and Passphrase).
class CWifiPersistentCfg : public CWifiCfg {
public:
    CWifiPersistentCfg(const wchar_t* name = L"PersistentNetwork", const wchar_t* parent = kWfdSettingsKey);

    // Appends one record per group peer whose MAC text is in macs; always true.
    bool ReadPersistentData(const std::vector<std::wstring>& macs, PersistRecordList& records);
    static bool IsMacInList(const std::wstring& mac, const std::vector<std::wstring>& macs);
    // Wipes and frees every record and empties the list.
    static void FreePersistentData(PersistRecordList& records);
    // Saves the group of one record: a group whose ModSSID the record's SSID carries is reused,
    // else a new one takes the smallest free number. True when the PMK was written, and the
    // passphrase too unless it is empty.
    bool SavePersistentData(const _LUMBRA_WFD_PERSIST_DATA* record);

private:
    void ReadGroup(HKEY group, const std::vector<std::wstring>& macs, PersistRecordList& records);
    bool OpenGroupFor(CWifiRegKey& groups, const std::wstring& ssid, CWifiRegKey& group);
};
