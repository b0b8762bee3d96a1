#include "WifiPersistentCfg.h"
#include "KeyContainer.h"
#include "MacText.h"
#include "RegValues.h"
#include "SecUtils.h"
#include "Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const DWORD kSsidBytes = 68;
const DWORD kSecretBytes = 132;
const size_t kSecretChars = sizeof(_LUMBRA_WFD_PERSIST_DATA::Pmk) - 1; // 64

// Reads one encrypted wide text (PMK, Passphrase) into a 65-byte narrow field. A missing
// value leaves the field empty; so does one too long for it, as a cut key is no key.
void ReadSecretText(HKEY peer, const wchar_t* valueName, const std::wstring& peerName, DWORD minBytes, char* field)
{
    WipedArray<BYTE, kSecretBytes> data;
    DWORD size = data.bytes();
    DWORD type = 0;
    CSecUtils sec;
    LONG rc = sec.ReadEncryptedValue(peer, valueName, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) {
        TraceError(L"Persistent group peer %s: %s could not be read, Error=%d\n", peerName.c_str(), valueName, rc);
        return;
    }
    if (size < minBytes) return;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(data.data());
    const int chars = (int)wcsnlen(wide, size / sizeof(wchar_t));
    if (chars == 0) return;
    WipedArray<char, 4 * kSecretBytes> narrow;
    int n = chars > (int)kSecretChars
                ? 0
                : WideCharToMultiByte(CP_ACP, 0, wide, chars, narrow.data(), (int)narrow.size(), nullptr, nullptr);
    if (n <= 0 || n > (int)kSecretChars) {
        TraceError(L"Persistent group peer %s: %s is too long, ignored\n", peerName.c_str(), valueName);
        return;
    }
    memcpy(field, narrow.data(), n);
    field[n] = '\0';
}

} // namespace

CWifiPersistentCfg::CWifiPersistentCfg(const wchar_t* name, const wchar_t* parent) : CWifiCfg(name, parent) {}

bool CWifiPersistentCfg::IsMacInList(const std::wstring& mac, const std::vector<std::wstring>& macs)
{
    for (const auto& m : macs)
        if (m == mac) return true;
    return false;
}

void CWifiPersistentCfg::FreePersistentData(std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records)
{
    for (auto* record : records) {
        if (!record) continue;
        SecureZeroMemory(record, sizeof(*record));
        free(record);
    }
    records.clear();
}

bool CWifiPersistentCfg::ReadPersistentData(const std::vector<std::wstring>& macs,
                                            std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records)
{
    CWifiRegKey groups;
    // Reading needs no write access, so a key that users may only read still works.
    if (groups.Open(m_root, Path().c_str(), KEY_READ) == ERROR_SUCCESS) {
        for (const auto& name : SubkeyNames(groups)) {
            CWifiRegKey group;
            if (group.Open(groups, name.c_str(), KEY_READ) == ERROR_SUCCESS) ReadGroup(group, macs, records);
        }
    }
    TraceInfo(L"Persistent data array size:%d\n", (int)records.size());
    return true;
}

void CWifiPersistentCfg::ReadGroup(HKEY group, const std::vector<std::wstring>& macs,
                                   std::vector<_LUMBRA_WFD_PERSIST_DATA*>& records)
{
    wchar_t ssid[kSsidBytes / sizeof(wchar_t)] = {};
    wchar_t modSsid[kSsidBytes / sizeof(wchar_t)] = {};
    if (QueryText(group, L"SSID", kSsidBytes, ssid, _countof(ssid)) != ERROR_SUCCESS ||
        QueryText(group, L"ModSSID", kSsidBytes, modSsid, _countof(modSsid)) != ERROR_SUCCESS) {
        TraceError(L"Persistent group without a readable SSID or ModSSID, skipped\n");
        return;
    }
    const int ssidChars = (int)wcslen(ssid);
    char narrowSsid[4 * _countof(ssid)] = {};
    int narrowLen = WideCharToMultiByte(CP_THREAD_ACP, 0, ssid, ssidChars, narrowSsid, (int)sizeof(narrowSsid),
                                        nullptr, nullptr);
    DWORD ssidLen = (DWORD)std::min({ssidChars, narrowLen > 0 ? narrowLen : 0, (int)sizeof(_LUMBRA_WFD_PERSIST_DATA::Ssid)});

    for (const auto& rawName : SubkeyNames(group)) {
        CWifiRegKey peer;
        if (peer.Open(group, rawName.c_str(), KEY_READ) != ERROR_SUCCESS) continue;
        const std::wstring name = TrimText(rawName);
        if (name.empty() || !IsMacInList(name, macs)) continue;
        if (!WFDEnsureMachineKeyContainer()) continue;
        DWORD groupOwner = 0;
        if (QueryDword(peer, L"GroupOwner", groupOwner) != ERROR_SUCCESS) {
            TraceError(L"Persistent group peer %s has no readable GroupOwner, skipped\n", name.c_str());
            continue;
        }
        auto* record = static_cast<_LUMBRA_WFD_PERSIST_DATA*>(calloc(1, sizeof(_LUMBRA_WFD_PERSIST_DATA)));
        if (!record) continue;
        memcpy(record->Ssid, narrowSsid, ssidLen);
        record->SsidLength = ssidLen;
        ParseMacText(name, record->PeerMac);
        record->GroupOwner = groupOwner == 1 ? 1 : 0;
        ReadSecretText(peer, L"PMK", name, 2, record->Pmk);
        ReadSecretText(peer, L"Passphrase", name, 2, record->Passphrase);
        records.push_back(record);
    }
}
