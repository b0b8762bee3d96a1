// Remembered devices and the stored PINs (local and per device) of the device-API wrapper.
// Remembered devices and PINs of the device-API wrapper.
#include "LumbraStore.h"
#include "KeyContainer.h"
#include "MacText.h"
#include "RegValues.h"
#include "SecUtils.h"
#include "SecureBuffer.h"
#include "Trace.h"

#include <cstring>
#include <cwchar>

namespace {

// A PIN has exactly this many characters and is stored without a NUL.
const size_t kPinChars = 8;
// In bytes: 20 bytes hold 10 characters, more than the 16 bytes WritePIN stores.
const DWORD kPinReadBytes = 20;

// Copies the two bytes in memory order, without swapping them, from an address that need not be
// aligned.
WORD Word16(const BYTE* at)
{
    WORD v;
    memcpy(&v, at, sizeof(v));
    return v;
}

// The key that holds the PIN: LocalSettings, or Devices\<MAC text>. A device's text must be a
// MAC text, so that no caller can point the PIN at another key.
bool PinKeyPath(bool local, const wchar_t* macText, std::wstring& path)
{
    if (local) {
        path = kWfdLocalSettingsKey;
        return true;
    }
    std::wstring mac = TrimText(macText ? macText : L"");
    // The all-zero address has the form of a MAC text but names no device, so it gets no key.
    if (!IsMacText(mac) || mac == L"00:00:00:00:00:00") return false;
    path = std::wstring(kWfdDevicesKey) + L"\\" + LowerText(mac);
    return true;
}

const wchar_t* Which(bool local) { return local ? L"local device" : L"device"; }

} // namespace

namespace LumbraStore {

// Builds a complete device entry from what the peer reported and writes it under the peer's MAC
// text. The type field is split by offset: the Oui bytes from 0, the category at 4 and the
// subcategory at 6.
bool SavePeerDevInRegistry(const CLUMBRA_WFD_PEER_INFO* peer)
{
    std::wstring name;
    if (!peer || !FormatMacText(peer->DeviceMac, name)) return false;
    CWifiPeerDevCfg cfg(name.c_str());
    CWifiPeerDev& dev = cfg.Device;
    dev.WpsConfigMethod = peer->WpsConfigMethod;
    dev.Channel = peer->Channel;
    dev.DeviceRole = peer->DeviceRole;
    dev.DevCapability = peer->DeviceCapability;
    dev.GroupCapability = peer->GroupCapability;
    dev.ChannelClass = peer->ChannelClass;
    dev.Category = Word16(peer->PrimaryDeviceType + 4);
    dev.Subcategory = Word16(peer->PrimaryDeviceType + 6);
    memcpy(dev.Oui, peer->PrimaryDeviceType, sizeof(dev.Oui));
    cfg.SetDeviceName(peer->DisplayName.c_str());
    return cfg.Write() == ERROR_SUCCESS;
}

bool SetIntfMACInRegistry(const BYTE deviceMac[6], const BYTE interfaceMac[6])
{
    std::wstring device, intf;
    if (!deviceMac || !interfaceMac || !FormatMacText(deviceMac, device) || !FormatMacText(interfaceMac, intf))
        return false;
    CWifiPeerDevCfg cfg(device.c_str());
    wcsncpy_s(cfg.Device.IntfMacText, CWifiPeerDev::MacChars, intf.c_str(), _TRUNCATE);
    // Names just the one field to write, because nothing else in this new cfg was filled in here.
    return cfg.WriteOne(CWifiPeerDevCfg::IntfMacIndex) == ERROR_SUCCESS;
}

bool GetPeerDevListInRegistry(DWORD mode, PeerDevList& list)
{
    // Cleared first, so that entries from an earlier call do not mix with the new ones.
    list.clear();
    return CWifiPeerDevCfg::EnumDevices(mode, list);
}

bool RemoveDeviceInRegistry(const BYTE mac[6])
{
    std::wstring name;
    if (!mac || !FormatMacText(mac, name)) {
        TraceError(L"CLumbraWrapper::RemoveDeviceInRegistry failed\n");
        return false;
    }
    name = TrimText(name);
    CWifiPeerDevCfg cfg(name.c_str());
    if (cfg.DeleteSubKey(kWfdDevicesKey, name.c_str()) != ERROR_SUCCESS) {
        TraceError(L"CLumbraWrapper::RemoveDeviceInRegistry failed\n");
        return false;
    }
    TraceInfo(L"CLumbraWrapper::RemoveDeviceInRegistry success\n");
    return true;
}

// Succeeds without a PIN as long as pinMode is 0; with pinMode 1 a PIN must have been found. When
// the key cannot be opened it fails with pinMode 0 and an empty pin.
bool ReadPIN(bool local, const wchar_t* macText, std::wstring& pin, DWORD& pinMode)
{
    pinMode = 0;
    // Wiping has to come before clear, which drops the length but leaves the old characters in
    // memory.
    WipeText(pin);
    pin.clear();
    std::wstring path;
    if (!PinKeyPath(local, macText, path)) return false;
    if (!WFDEnsureMachineKeyContainer()) {
        TraceError(L"CLumbraWrapper::ReadPIN: no key container for the %s\n", Which(local));
        return false;
    }
    CWifiRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ) != ERROR_SUCCESS) return false;
    DWORD mode = 0;
    // A missing value, a failed query or a number other than 1 leaves pinMode at 0.
    if (QueryDword(key, L"SecurityMode", mode) == ERROR_SUCCESS && mode == 1) pinMode = 1;

    WipedArray<wchar_t, kPinReadBytes / sizeof(wchar_t)> buffer;
    DWORD size = buffer.bytes();
    DWORD type = 0;
    CSecUtils sec;
    // A missing value also gives ERROR_SUCCESS and leaves size at 20. The buffer starts zeroed, so
    // wcsnlen then finds no characters and pin stays empty. A stored PIN gives size 16, and the
    // limit of 8 characters stands in for the NUL it lacks.
    if (sec.ReadEncryptedValue(key, L"PIN", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
            ERROR_SUCCESS &&
        size <= buffer.bytes())
        pin.assign(buffer.data(), wcsnlen(buffer.data(), size / sizeof(wchar_t)));
    key.Close();
    const bool found = !pin.empty();
    return pinMode == 1 ? found : true;
}

bool WritePIN(bool local, bool& invalid, const wchar_t* macText, const wchar_t* pin, const PinValidator& validator)
{
    invalid = false;
    std::wstring path;
    // Looks at no more than 9 characters: a longer text counts as 9 and is refused without being
    // read to its end.
    if (!pin || wcsnlen(pin, kPinChars + 1) != kPinChars || !PinKeyPath(local, macText, path)) {
        TraceError(L"CLumbraWrapper::WritePIN: PIN of wrong length or no device for the %s %s\n", Which(local),
                   local || !macText ? L"" : macText);
        return false;
    }
    // Only this refusal sets invalid, which lets the caller tell a PIN the library rejects from
    // other failures. An empty validator skips the check.
    if (validator && !validator(pin)) {
        invalid = true;
        TraceError(L"CLumbraWrapper::WritePIN: PIN refused by the library for the %s %s\n", Which(local),
                   local ? L"" : macText);
        return false;
    }
    CWifiRegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE) != ERROR_SUCCESS) {
        TraceError(L"CLumbraWrapper::Unable to create key for writing the PIN\n");
        return false;
    }
    if (!WFDEnsureMachineKeyContainer()) {
        TraceError(L"CLumbraWrapper::WritePIN: no key container for the %s %s\n", Which(local), local ? L"" : macText);
        return false;
    }
    CSecUtils sec;
    LONG rc = sec.WriteEncryptedValue(key, L"PIN", 0, REG_BINARY, reinterpret_cast<const BYTE*>(pin),
                                      (DWORD)(kPinChars * sizeof(wchar_t)));
    // Written after the PIN, so that a failed PIN write does not switch the mode to 1 with nothing
    // to read.
    if (rc == ERROR_SUCCESS) rc = key.SetDWORDValue(1, L"SecurityMode");
    if (rc != ERROR_SUCCESS) {
        TraceError(L"CLumbraWrapper::WritePIN: writing the PIN failed for the %s %s, Error=%d\n", Which(local),
                   local ? L"" : macText, rc);
        return false;
    }
    TraceInfo(L"CLumbraWrapper::WritePIN: PIN stored for the %s %s\n", Which(local), local ? L"" : macText);
    return true;
}

} // namespace LumbraStore
