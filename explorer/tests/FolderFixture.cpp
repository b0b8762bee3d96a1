// Helpers of the device folder's tests.
#include "FolderFixture.h"

#include "WifiPeerDevCfg.h"

#include <objbase.h>

// Seeds remembered devices in the registry and builds item ids byte by byte, apart from the
// folder's own id code, so tests can also hand the folder ids it would not make. MakeIdBytes gives
// one id, Chain joins several, and IdBytes adds the two zero bytes that end a list. StrRetText
// takes over the returned string and frees it.
void SeedDevices(const std::vector<SeedDevice>& devices)
{
    for (const auto& d : devices) {
        std::wstring path = std::wstring(kWfdDevicesKey) + L"\\" + d.keyName;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        DWORD period = CWifiPeerDevCfg::kUnlimitedPeriod;
        RegSetValueExW(key, L"DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(d.name.c_str()),
                       DWORD((d.name.size() + 1) * sizeof(wchar_t)));
        RegSetValueExW(key, L"AuthnPeriod", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period), sizeof(period));
        RegCloseKey(key);
    }
}

std::vector<BYTE> IdBytes(std::vector<BYTE> bytes)
{
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<BYTE> MakeIdBytes(const std::wstring& name, const BYTE mac[6])
{
    // For "Phone" this is 2 * 5 + 15 = 25: cb 2, signature 2, MAC 6, count 1, characters 10,
    // closing zeros 4. The count byte includes the name's terminator.
    size_t cb = 2 * name.size() + 15;
    std::vector<BYTE> b;
    b.reserve(cb);
    for (BYTE x : {BYTE(cb), BYTE(cb >> 8), BYTE(0x34), BYTE(0x12)}) b.push_back(x);
    b.insert(b.end(), mac, mac + 6);
    b.push_back(BYTE(name.size() + 1));
    for (wchar_t c : name) {
        b.push_back(BYTE(c));
        b.push_back(BYTE(c >> 8));
    }
    b.insert(b.end(), 4, 0);  // the name's terminator and the zero u16 after it
    return b;
}

std::vector<BYTE> Chain(const std::vector<std::vector<BYTE>>& ids)
{
    std::vector<BYTE> all;
    for (const auto& id : ids) all.insert(all.end(), id.begin(), id.end());
    return IdBytes(all);
}

std::wstring StrRetText(STRRET& s)
{
    if (s.uType != STRRET_WSTR || !s.pOleStr) return L"<not wstr>";
    std::wstring text = s.pOleStr;
    CoTaskMemFree(s.pOleStr);
    // Cleared so that a second call on the same STRRET answers "<not wstr>" instead of reading
    // freed memory.
    s.pOleStr = nullptr;
    return text;
}
