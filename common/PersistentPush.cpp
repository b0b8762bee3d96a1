// Persistent groups of the remembered devices, from the registry to the library.
#include "LumbraStore.h"
#include "RegValues.h"
#include "WifiPersistentCfg.h"

namespace LumbraStore {

// Collects the MAC texts of the remembered devices, reads the persistent groups stored for them,
// and hands those to the library as a single property.
bool LoadPersistentData(PersistRecordList& list)
{
    std::vector<std::wstring> macs;
    {
        PeerDevList devices;
        GetPeerDevListInRegistry(CWifiPeerDevCfg::PeriodOver, devices);
        for (const auto& dev : devices) {
            std::wstring mac = TrimText(dev->DeviceMacText);
            if (!mac.empty()) macs.push_back(mac);
        }
    }
    // Without a usable MAC the list is left as it came.
    if (macs.empty()) return false;
    CWifiPersistentCfg groups;
    return groups.ReadPersistentData(macs, list);
}

bool PushPersistentData(LumbraPrivateAdapter& adapter)
{
    CWFDConfigData config;
    // The result is ignored because the list itself decides: with no groups, nothing is sent.
    LoadPersistentData(config.PersistentGroups);
    if (config.PersistentGroups.empty()) return false;
    return SetWFDProperty(adapter, LUMBRA_WFD_PROP_PERSISTENT, config);
}

} // namespace LumbraStore
