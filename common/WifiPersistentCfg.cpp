// Persistent groups: reading them for the library, saving one group, and the record owner.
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
#include <cwctype>
#include <set>

namespace {

// Keeps persistent Wi-Fi Direct groups in the registry: a group key holds SSID and ModSSID, and a
// subkey per peer MAC holds GroupOwner with the encrypted PMK and Passphrase. ReadPersistentData
// goes through the groups, and ReadGroup makes one record for each peer the caller asked for.
// SavePersistentData works the other way: it checks the record, has OpenGroupFor find or create
// the group, then writes the peer below it. Both directions ensure the machine key container
// before a secret is read or written.
const DWORD kSsidBytes = 68;
// Room for 66 wide characters, two more than a secret field takes, so a slightly overlong text can
// still be read and recognised as too long.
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
        TraceError(L"ReadSecretText: Persistent group peer %s: %s could not be read, Error=%d\n", peerName.c_str(),
                   valueName, rc);
        return;
    }
    // Both callers pass 2, the size of one wide character; less than that cannot hold any text.
    if (size < minBytes) return;
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(data.data());
    // The search is bounded by the bytes read, because WriteSecretText stores the text without a
    // terminating NUL.
    const int chars = (int)wcsnlen(wide, size / sizeof(wchar_t));
    if (chars == 0) return;
    WipedArray<char, 4 * kSecretBytes> narrow;
    // Zero marks a text of more than 64 characters, which is then not converted at all. The byte
    // count is tested again below because a character may need several bytes: 40 characters of two
    // bytes make 80, too many for the field.
    int n = chars > (int)kSecretChars
                ? 0
                : WideCharToMultiByte(CP_ACP, 0, wide, chars, narrow.data(), (int)narrow.size(), nullptr, nullptr);
    if (n <= 0 || n > (int)kSecretChars) {
        TraceError(L"ReadSecretText: Persistent group peer %s: %s is too long, ignored\n", peerName.c_str(), valueName);
        return;
    }
    memcpy(field, narrow.data(), n);
    // n is at most 64 here, so the NUL still falls inside the 65-byte field.
    field[n] = '\0';
}

// The wide form of a narrow field of at most fieldBytes bytes, in the code page it is read with.
int WidenField(UINT codePage, const char* field, size_t fieldBytes, wchar_t* wide, int wideChars)
{
    // The field may be filled to its end without a NUL, so the length search stops at fieldBytes.
    const int n = (int)strnlen(field, fieldBytes);
    // wide is left untouched for an empty field; a caller that reads it anyway must have cleared
    // it.
    if (n == 0) return 0;
    // With an explicit length no NUL is added by the conversion, so one place is held back for it.
    // A text that does not fit gives 0 and thus an empty result.
    const int chars = MultiByteToWideChar(codePage, 0, field, n, wide, wideChars - 1);
    wide[chars > 0 ? chars : 0] = L'\0';
    return chars > 0 ? chars : 0;
}

// A text as REG_SZ of its characters, without a terminating NUL.
LONG SetBareText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          (DWORD)(text.size() * sizeof(wchar_t)));
}

// Writes a narrow secret field encrypted as wide text; ERROR_NO_DATA when the field is empty.
LONG WriteSecretText(HKEY peer, const wchar_t* valueName, const char* field)
{
    WipedArray<wchar_t, kSecretChars + 1> wide;
    const int chars = WidenField(CP_ACP, field, kSecretChars + 1, wide.data(), (int)wide.size());
    if (chars == 0) return ERROR_NO_DATA;
    CSecUtils sec;
    // Only the characters are stored: a 64-character key is 128 bytes of plain text, within the
    // 132 that ReadSecretText allows.
    return sec.WriteEncryptedValue(peer, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(wide.data()),
                                   (DWORD)(chars * sizeof(wchar_t)));
}

bool ContainsDirect(const std::wstring& ssid)
{
    return LowerText(ssid).find(L"direct") != std::wstring::npos;
}

// A group name read as a decimal number; 0 when it reads as none.
unsigned long GroupNumber(const std::wstring& name)
{
    // Leading digits are enough: "12a" reads as 12, while "abc" reads as 0, which OpenGroupFor
    // treats as having no number.
    return wcstoul(name.c_str(), nullptr, 10);
}

const REGSAM kGroupsAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY; // 0x2001F

} // namespace

void PersistRecordFree::operator()(LUMBRA_WFD_PERSIST_DATA* record) const noexcept
{
    if (!record) return;
    // A plain memset just before free may be optimised away; SecureZeroMemory is not, so the keys
    // do not stay behind in the heap.
    SecureZeroMemory(record, sizeof(*record));
    free(record);
}

PersistRecordPtr NewPersistRecord()
{
    // calloc leaves each field zero, so a secret that is not read later is an empty string. The
    // pointer is null when memory runs out, and it must be released with free, as
    // PersistRecordFree does.
    return PersistRecordPtr(static_cast<LUMBRA_WFD_PERSIST_DATA*>(calloc(1, sizeof(LUMBRA_WFD_PERSIST_DATA))));
}

CWifiPersistentCfg::CWifiPersistentCfg(const wchar_t* name, const wchar_t* parent) : CWifiCfg(name, parent) {}

// The comparison is exact, including case, so the caller's MACs must be spelled like the peer key
// names.
bool CWifiPersistentCfg::IsMacInList(const std::wstring& mac, const std::vector<std::wstring>& macs)
{
    for (const auto& m : macs)
        if (m == mac) return true;
    return false;
}

void CWifiPersistentCfg::FreePersistentData(PersistRecordList& records)
{
    records.clear();
}

bool CWifiPersistentCfg::ReadPersistentData(const std::vector<std::wstring>& macs, PersistRecordList& records)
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
    // True is returned even if the groups key cannot be opened. Records are appended, so what the
    // caller had in the list remains.
    return true;
}

void CWifiPersistentCfg::ReadGroup(HKEY group, const std::vector<std::wstring>& macs, PersistRecordList& records)
{
    wchar_t ssid[kSsidBytes / sizeof(wchar_t)] = {};
    wchar_t modSsid[kSsidBytes / sizeof(wchar_t)] = {};
    // ModSSID does not go into the record, yet a group lacking it is passed over with all its
    // peers.
    if (QueryText(group, L"SSID", kSsidBytes, ssid, _countof(ssid)) != ERROR_SUCCESS ||
        QueryText(group, L"ModSSID", kSsidBytes, modSsid, _countof(modSsid)) != ERROR_SUCCESS) {
        TraceError(L"CWifiPersistentCfg::ReadGroup: group without a readable SSID or ModSSID, skipped\n");
        return;
    }
    const int ssidChars = (int)wcslen(ssid);
    char narrowSsid[4 * _countof(ssid)] = {};
    int narrowLen = WideCharToMultiByte(CP_THREAD_ACP, 0, ssid, ssidChars, narrowSsid, (int)sizeof(narrowSsid),
                                        nullptr, nullptr);
    // A failed conversion gives length 0, and the size of the Ssid field caps the copy below.
    DWORD ssidLen = (DWORD)std::min({ssidChars, narrowLen > 0 ? narrowLen : 0, (int)sizeof(_LUMBRA_WFD_PERSIST_DATA::Ssid)});

    for (const auto& rawName : SubkeyNames(group)) {
        CWifiRegKey peer;
        // The key is opened by its raw name, since the trimmed one used for comparing may not
        // exist as a key.
        if (peer.Open(group, rawName.c_str(), KEY_READ) != ERROR_SUCCESS) continue;
        const std::wstring name = TrimText(rawName);
        if (name.empty() || !IsMacInList(name, macs)) continue;
        if (!WFDEnsureMachineKeyContainer()) continue;
        DWORD groupOwner = 0;
        if (QueryDword(peer, L"GroupOwner", groupOwner) != ERROR_SUCCESS) {
            TraceError(L"CWifiPersistentCfg::ReadGroup: Persistent group peer %s has no readable GroupOwner, skipped\n",
                       name.c_str());
            continue;
        }
        PersistRecordPtr record = NewPersistRecord();
        if (!record) continue;
        memcpy(record->Ssid, narrowSsid, ssidLen);
        record->SsidLength = ssidLen;
        ParseMacText(name, record->PeerMac);
        // Only a stored 1 counts as group owner; any other number becomes 0.
        record->GroupOwner = groupOwner == 1 ? 1 : 0;
        // ReadSecretText reports nothing back, so a peer whose secrets cannot be read is still
        // returned, with those fields empty.
        ReadSecretText(peer, L"PMK", name, 2, record->Pmk);
        ReadSecretText(peer, L"Passphrase", name, 2, record->Passphrase);
        records.push_back(std::move(record));
    }
}

bool CWifiPersistentCfg::OpenGroupFor(CWifiRegKey& groups, const std::wstring& ssid, CWifiRegKey& group)
{
    // For an SSID containing "direct" in any case, ModSSID is what follows the first nine
    // characters: "DIRECT-abOffice" gives "Office". Other SSIDs, and those of nine characters or
    // fewer, give an empty text.
    const std::wstring modSsid = ContainsDirect(ssid) && ssid.size() > 9 ? ssid.substr(9) : std::wstring();
    std::set<unsigned long> taken;
    for (const auto& name : SubkeyNames(groups)) {
        // The number is noted before the key is opened, so a group that cannot be opened still
        // keeps its number from being given out again.
        taken.insert(GroupNumber(name));
        CWifiRegKey candidate;
        if (candidate.Open(groups, name.c_str(), KEY_READ | KEY_SET_VALUE) != ERROR_SUCCESS) continue;
        wchar_t stored[kSsidBytes / sizeof(wchar_t)] = {};
        if (QueryText(candidate, L"ModSSID", kSsidBytes, stored, _countof(stored)) != ERROR_SUCCESS) continue;
        // An empty ModSSID occurs in every text; such a group is the same group only by its SSID.
        wchar_t storedSsid[kSsidBytes / sizeof(wchar_t)] = {};
        // The stored text need only occur in the new one: a stored "Office" matches "Office2", but
        // a stored "Office2" does not match "Office".
        const bool same = *stored ? modSsid.find(stored) != std::wstring::npos
                                  : QueryText(candidate, L"SSID", kSsidBytes, storedSsid, _countof(storedSsid)) ==
                                            ERROR_SUCCESS && ssid == storedSsid;
        if (!same) continue;
        // A match without a usable number ends the search and fails the save; no second group is
        // created for the same network.
        if (GroupNumber(name) == 0) {
            TraceError(L"CWifiPersistentCfg::OpenGroupFor: group %s has no number\n", name.c_str());
            return false;
        }
        // The handle changes owner here, so it stays open when candidate goes out of scope. The
        // SSID is then brought up to date, while ModSSID stays as stored.
        group.Attach(candidate.Detach());
        return SetBareText(group, L"SSID", ssid) == ERROR_SUCCESS;
    }
    // The lowest free number is used: with groups 1, 2 and 4 the new one becomes 3. Names that
    // read as 0 do not get in the way.
    unsigned long number = 1;
    while (taken.count(number)) ++number;
    wchar_t name[16];
    _snwprintf_s(name, _countof(name), _TRUNCATE, L"%lu", number);
    if (group.Create(groups, name, nullptr, REG_OPTION_NON_VOLATILE, kGroupsAccess) != ERROR_SUCCESS) return false;
    return SetBareText(group, L"SSID", ssid) == ERROR_SUCCESS && SetBareText(group, L"ModSSID", modSsid) == ERROR_SUCCESS;
}

bool CWifiPersistentCfg::SavePersistentData(const _LUMBRA_WFD_PERSIST_DATA* record)
{
    if (!record || record->SsidLength == 0 || record->Ssid[0] == '\0') {
        TraceError(L"SavePersistentData: no SSID\n");
        return false;
    }
    wchar_t wideSsid[sizeof(record->Ssid) + 1] = {};
    // Ssid is measured by SsidLength and need not end in a NUL; the cap keeps a wrong length from
    // reading past the field.
    const size_t ssidBytes = std::min<size_t>(record->SsidLength, sizeof(record->Ssid));
    WidenField(CP_THREAD_ACP, reinterpret_cast<const char*>(record->Ssid), ssidBytes, wideSsid, (int)_countof(wideSsid));
    const std::wstring ssid = wideSsid;
    std::wstring macText;
    // Without a PMK the save fails anyway; it fails before a peer without its key is written.
    if (ssid.empty() || !FormatMacText(record->PeerMac, macText) || record->Pmk[0] == '\0') {
        TraceError(L"SavePersistentData: no SSID text, peer MAC or PMK\n");
        return false;
    }
    CWifiRegKey groups, group, peer;
    if (groups.Create(m_root, Path().c_str(), nullptr, REG_OPTION_NON_VOLATILE, kGroupsAccess) != ERROR_SUCCESS ||
        !OpenGroupFor(groups, ssid, group)) {
        TraceError(L"SavePersistentData: the group for %s could not be written\n", ssid.c_str());
        return false;
    }
    // The container is ensured before the peer key is created, so a failure there leaves no new
    // peer behind. A group created just above does remain.
    if (!WFDEnsureMachineKeyContainer() || peer.Create(group, macText.c_str()) != ERROR_SUCCESS ||
        peer.SetDWORDValue(record->GroupOwner ? 1 : 0, L"GroupOwner") != ERROR_SUCCESS) {
        TraceError(L"SavePersistentData: peer %s could not be written\n", macText.c_str());
        return false;
    }
    if (WriteSecretText(peer, L"PMK", record->Pmk) != ERROR_SUCCESS) {
        TraceError(L"SavePersistentData: no PMK written for peer %s\n", macText.c_str());
        return false;
    }
    // The passphrase is optional, so ERROR_NO_DATA is accepted. Nothing is written in that case,
    // and a passphrase saved earlier for this peer stays in place.
    const LONG rc = WriteSecretText(peer, L"Passphrase", record->Passphrase);
    if (rc != ERROR_SUCCESS && rc != ERROR_NO_DATA) {
        TraceError(L"SavePersistentData: no passphrase written for peer %s\n", macText.c_str());
        return false;
    }
    TraceInfo(L"SavePersistentData: peer %s saved\n", macText.c_str());
    return true;
}
