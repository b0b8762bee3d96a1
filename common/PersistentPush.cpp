// Persistent groups of the remembered devices, from the registry to the library.
#include "LumbraStore.h"
#include "RegValues.h"
#include "WifiPersistentCfg.h"

namespace LumbraStore {

bool LoadPersistentData(std::vector<LUMBRA_WFD_PERSIST_DATA*>& list)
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
    if (macs.empty()) return false;
    CWifiPersistentCfg groups;
    return groups.ReadPersistentData(macs, list);
}

bool PushPersistentData(LumbraPrivateAdapter& adapter)
{
    std::vector<LUMBRA_WFD_PERSIST_DATA*> stored;
    LoadPersistentData(stored);
    if (stored.empty()) return false;
    CWFDConfigData config;
    config.PersistentGroups = stored;
    const bool set = SetWFDProperty(adapter, LUMBRA_WFD_PROP_PERSISTENT, config);
    config.PersistentGroups.clear();
    CWifiPersistentCfg::FreePersistentData(stored);
    return set;
}

} // namespace LumbraStore
