// The wrapper's stored-device, PIN and property operations: the adapter is the wrapper's
// first one, the work is LumbraStore's.
#include "LumbraStore.h"

// Registry and PIN calls pass their arguments and results straight through and take no adapter.
// The property calls give OnFirstAdapter a lambda that receives the adapter and captures by
// reference, so LumbraStore works on the caller's own config. PushPersistentData belongs to
// another class and therefore starts from the wrapper's single instance.
bool CLumbraWrapper::SavePeerDevInRegistry(const CLUMBRA_WFD_PEER_INFO* peer)
{
    return LumbraStore::SavePeerDevInRegistry(peer);
}

bool CLumbraWrapper::SetIntfMACInRegistry(const BYTE deviceMac[6], const BYTE interfaceMac[6])
{
    return LumbraStore::SetIntfMACInRegistry(deviceMac, interfaceMac);
}

bool CLumbraWrapper::GetPeerDevListInRegistry(DWORD mode, PeerDevList& list)
{
    return LumbraStore::GetPeerDevListInRegistry(mode, list);
}

// Empties the caller's list only; the registry is not touched.
void CLumbraWrapper::FreePeerRegDevList(PeerDevList& list) { list.clear(); }

bool CLumbraWrapper::RemoveDeviceInRegistry(const BYTE mac[6]) { return LumbraStore::RemoveDeviceInRegistry(mac); }

bool CLumbraWrapper::ReadPIN(bool local, const wchar_t* macText, std::wstring& pin, DWORD& pinMode)
{
    return LumbraStore::ReadPIN(local, macText, pin, pinMode);
}

bool CLumbraWrapper::WritePIN(bool local, bool& invalid, const wchar_t* macText, const wchar_t* pin, bool validate)
{
    LumbraStore::PinValidator validator;
    // Without validate the validator stays empty, and WritePIN receives it that way. The lambda
    // captures this, so it must not be kept beyond the wrapper's life.
    if (validate) validator = [this](const wchar_t* text) { return ValidateWpsPin(text); };
    return LumbraStore::WritePIN(local, invalid, macText, pin, validator);
}

bool CLumbraWrapper::QueryWFDProperty(DWORD id, CWFDConfigData& config)
{
    // The lambda refers to this method's parameters, so it is valid only while this call lasts.
    return LumbraStore::OnFirstAdapter(
        *this, [&](LumbraPrivateAdapter& adapter) { return LumbraStore::QueryWFDProperty(adapter, id, config); });
}

bool CLumbraWrapper::QueryAllWFDProperties(CWFDConfigData& config)
{
    return LumbraStore::OnFirstAdapter(
        *this, [&](LumbraPrivateAdapter& adapter) { return LumbraStore::QueryAllWFDProperties(adapter, config); });
}

bool CLumbraWrapper::SetWFDProperty(DWORD id, CWFDConfigData& config)
{
    return LumbraStore::OnFirstAdapter(
        *this, [&](LumbraPrivateAdapter& adapter) { return LumbraStore::SetWFDProperty(adapter, id, config); });
}

bool CLumbraWrapper::SetPersistentGroups(CWFDConfigData& config)
{
    return LumbraStore::OnFirstAdapter(
        *this, [&](LumbraPrivateAdapter& adapter) { return LumbraStore::SetPersistentGroups(adapter, config); });
}

bool CLumbraWrapper::LoadPersistentData(PersistRecordList& list)
{
    return LumbraStore::LoadPersistentData(list);
}

bool PersistDataHdl::PushPersistentData()
{
    CLumbraWrapper* wrapper = CLumbraWrapper::GetInstance();
    // The null test comes first, so without a wrapper the result is false and nothing is
    // dereferenced.
    return wrapper && LumbraStore::OnFirstAdapter(*wrapper, [](LumbraPrivateAdapter& adapter) {
               return LumbraStore::PushPersistentData(adapter);
           });
}
