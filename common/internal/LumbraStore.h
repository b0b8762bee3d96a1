#pragma once
// Internal to the wrapper: its stored-device, PIN and property work.
#include "LumbraWrapper.h"

#include <functional>
#include <string>
#include <vector>

// The stored-device, PIN and property work behind CLumbraWrapper's operations of the same
// names. Nothing here holds wrapper state: the registry parts need no adapter, the property
// parts take the adapter the wrapper picked, so each can run on any thread.
namespace LumbraStore {

// ---- Remembered devices (Devices\<device MAC text>) ----
bool SavePeerDevInRegistry(const CLUMBRA_WFD_PEER_INFO* peer);
bool SetIntfMACInRegistry(const BYTE deviceMac[6], const BYTE interfaceMac[6]);
bool GetPeerDevListInRegistry(DWORD mode, PeerDevList& list);
bool RemoveDeviceInRegistry(const BYTE mac[6]);

// ---- PINs: the encrypted value "PIN" and SecurityMode, of LocalSettings or of a device ----
// A device's MAC text must be a MAC text: it names the key.
bool ReadPIN(bool local, const wchar_t* macText, std::wstring& pin, DWORD& pinMode);
// validator: null, or refuses a PIN the library would not take.
using PinValidator = std::function<bool(const wchar_t* pin)>;
bool WritePIN(bool local, bool& invalid, const wchar_t* macText, const wchar_t* pin, const PinValidator& validator);

// ---- Wi-Fi Direct properties 0-3 on one adapter ----
bool QueryWFDProperty(LumbraPrivateAdapter& adapter, DWORD id, CWFDConfigData& config);
bool QueryAllWFDProperties(LumbraPrivateAdapter& adapter, CWFDConfigData& config);
bool SetWFDProperty(LumbraPrivateAdapter& adapter, DWORD id, CWFDConfigData& config);
bool SetPersistentGroups(LumbraPrivateAdapter& adapter, CWFDConfigData& config);

// ---- Persistent groups of the remembered devices ----
bool LoadPersistentData(PersistRecordList& list);
// False when nothing is stored: property 3 is then left as the library has it.
bool PushPersistentData(LumbraPrivateAdapter& adapter);

// work (adapter) on the wrapper's first adapter, refreshed once when none is listed; false
// when there is none.
template <class Work>
bool OnFirstAdapter(CLumbraWrapper& wrapper, Work work)
{
    LumbraAdapterPtr adapter;
    return wrapper.GetFirstAdapter(adapter) && adapter && work(*adapter);
}

} // namespace LumbraStore
