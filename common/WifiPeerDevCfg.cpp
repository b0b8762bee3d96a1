// Remembered devices: their values by one table for reading, writing and enumeration.
#include "WifiPeerDevCfg.h"
#include "MacText.h"
#include "RegValues.h"
#include "Trace.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace {

// Loads, stores and lists remembered devices in the registry, driven by one table that ties each
// value name to a field, a write flag and an enumeration rank. ReadValues and WriteValues walk
// that table over a single key and stop at the first failure. EnumDevices goes through the
// MAC-named subkeys instead, lets ReadDevice match the values it finds by name fragment, and
// appends the records that Keep accepts. SetAuthnTime stamps AuthnTime and AuthnPeriod on a key
// that already exists, so ReadValues gets past those two values only once a key has been stamped.
const DWORD kIntfMacBytes = CWifiPeerDev::MacChars * sizeof(wchar_t);    // 36, the whole field
const DWORD kNameBytes = CWifiPeerDev::NameChars * sizeof(wchar_t);      // 1040, the whole field
const DWORD kMaxIntfMacBytes = 2 * kIntfMacBytes;                        // readers accept up to 72
const DWORD kMaxNameBytes = 2 * kNameBytes;                              // and up to 2080

// The stored values, in the order they are read by exact name (reading stops at the first
// that fails). written: WriteValues writes it, in this order (AuthnTime and AuthnPeriod are
// stamped apart). enumRank: enumeration assigns a value by the first of these names, lower
// case and by rank, that its lower-cased name contains (0: never by enumeration).
enum class Kind { Dword, Time, IntfMac, Name, Oui };
// field is set for Kind::Dword rows and is nullptr for the other kinds, whose member Assign and
// WriteStep name directly. A new row of kind Dword must therefore bring a field, or the access
// through it is undefined.
struct ValueStep {
    const wchar_t* name;
    Kind kind;
    DWORD CWifiPeerDev::*field;
    bool written;
    int enumRank;
};
// Category, Subcategory and OUI have rank 0, so a record from EnumDevices keeps the constructor's
// values for them whatever the key holds.
const ValueStep kValues[] = {
    {L"Channel", Kind::Dword, &CWifiPeerDev::Channel, true, 2},
    {L"WPSConfigMethodValue", Kind::Dword, &CWifiPeerDev::WpsConfigMethod, true, 4},
    {L"DeviceRole", Kind::Dword, &CWifiPeerDev::DeviceRole, true, 8},
    {L"DevCapability", Kind::Dword, &CWifiPeerDev::DevCapability, true, 9},
    {L"GroupCapability", Kind::Dword, &CWifiPeerDev::GroupCapability, true, 10},
    {L"AuthnPeriod", Kind::Dword, &CWifiPeerDev::AuthnPeriod, false, 7},
    {L"ChannelClass", Kind::Dword, &CWifiPeerDev::ChannelClass, true, 1}, // before "channel", which it contains
    {L"AuthnTime", Kind::Time, nullptr, false, 6},
    {L"IntfMACAddr", Kind::IntfMac, nullptr, true, 5},
    {L"DeviceName", Kind::Name, nullptr, true, 3},
    {L"Category", Kind::Dword, &CWifiPeerDev::Category, true, 0},
    {L"Subcategory", Kind::Dword, &CWifiPeerDev::Subcategory, true, 0},
    {L"OUI", Kind::Oui, nullptr, true, 0},
};

// The enumerated values by rank, with their lower-case names.
struct EnumRule {
    std::wstring lower;
    const ValueStep* step;
};
const std::vector<EnumRule>& EnumRules()
{
    // Built on the first call and then shared. The stored step pointers stay valid because kValues
    // has static storage.
    static const std::vector<EnumRule> rules = [] {
        std::vector<EnumRule> r;
        for (const auto& v : kValues)
            if (v.enumRank) r.push_back({LowerText(v.name), &v});
        std::sort(r.begin(), r.end(), [](const EnumRule& a, const EnumRule& b) { return a.step->enumRank < b.step->enumRank; });
        return r;
    }();
    return rules;
}

const ValueStep& IntfMacValue()
{
    // The result is dereferenced without a test, which holds as long as the table has a row of
    // kind IntfMac.
    return *std::find_if(std::begin(kValues), std::end(kValues), [](const ValueStep& v) { return v.kind == Kind::IntfMac; });
}

// One value into its field; false (field untouched) for a wrong type or size.
bool Assign(CWifiPeerDev& dev, const ValueStep& step, DWORD type, const BYTE* data, DWORD size)
{
    unsigned long long number = 0;
    switch (step.kind) {
    case Kind::Dword:
        if (!NumberFromValue(type, data, size, sizeof(DWORD), number)) return false;
        dev.*step.field = (DWORD)number;
        return true;
    case Kind::Time:
        if (!NumberFromValue(type, data, size, sizeof(__int64), number)) return false;
        dev.AuthnTime = (__int64)number;
        return true;
    case Kind::IntfMac:
        // Two limits apply: the stored value may take up to 72 bytes, while the text taken from it
        // has to go into an 18-character field.
        if (!TextFits(data, size, kMaxIntfMacBytes)) return false;
        return TextFromValue(type, data, size, dev.IntfMacText, CWifiPeerDev::MacChars);
    case Kind::Name:
        if (!TextFits(data, size, kMaxNameBytes)) return false;
        return TextFromValue(type, data, size, dev.DeviceName, CWifiPeerDev::NameChars);
    case Kind::Oui:
        // The size must be exactly three bytes; a shorter or longer value is refused, not padded
        // or cut.
        if (type != REG_BINARY || size != sizeof(dev.Oui)) return false;
        memcpy(dev.Oui, data, sizeof(dev.Oui));
        return true;
    }
    return false;
}

// Buffer size for ReadValues. The text kinds get one wide character beyond their limit, 74 and
// 2082 bytes; a value larger than that comes back from the registry as ERROR_MORE_DATA.
DWORD MaxBytes(Kind kind)
{
    switch (kind) {
    case Kind::Dword: return sizeof(DWORD);
    case Kind::Time: return sizeof(__int64);
    case Kind::IntfMac: return kMaxIntfMacBytes + sizeof(wchar_t);
    case Kind::Name: return kMaxNameBytes + sizeof(wchar_t);
    case Kind::Oui: return 3;
    }
    return 0;
}

// Kind::Time ends in ERROR_INVALID_PARAMETER, because AuthnTime is written by SetAuthnTime and not
// from the table.
LONG WriteStep(HKEY key, const CWifiPeerDev& dev, const ValueStep& step)
{
    switch (step.kind) {
    case Kind::Dword: {
        DWORD v = dev.*step.field;
        return RegSetValueExW(key, step.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    }
    case Kind::IntfMac:
        // All 18 characters are stored, padding included, so the value is 36 bytes even for a
        // short text. ReadDevice depends on this, as it turns down anything smaller.
        return RegSetValueExW(key, step.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(dev.IntfMacText),
                              kIntfMacBytes);
    case Kind::Name:
        return RegSetValueExW(key, step.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(dev.DeviceName), kNameBytes);
    case Kind::Oui:
        return RegSetValueExW(key, step.name, 0, REG_BINARY, dev.Oui, sizeof(dev.Oui));
    case Kind::Time:
        break;
    }
    return ERROR_INVALID_PARAMETER;
}

__int64 Now() { return _time64(nullptr); }

// Reads the values of one device key by enumeration; false when the key has none.
bool ReadDevice(HKEY key, const std::wstring& keyName, CWifiPeerDev& dev)
{
    DWORD valueCount = 0;
    // A key without values gives no device. A key whose values are all unknown still gives one,
    // filled with the defaults.
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS || valueCount == 0)
        return false;
    // The device MAC comes from the key's name, not from a value in it.
    wcsncpy_s(dev.DeviceMacText, CWifiPeerDev::MacChars, LowerText(keyName).c_str(), _TRUNCATE);

    // A registry value name can have 16383 characters, and one more is needed for the terminating
    // NUL.
    std::wstring name(16384, L'\0');
    std::vector<BYTE> data(16383);
    for (DWORD index = 0;; ++index) {
        // RegEnumValueW overwrites both sizes with what it returned, so they are reset on each
        // pass; otherwise a short value would shrink the room for the next one.
        DWORD nameChars = (DWORD)name.size();
        DWORD size = (DWORD)data.size();
        DWORD type = 0;
        // Clears the last value's bytes, so that no remnant of a longer value follows a shorter
        // one.
        std::fill(data.begin(), data.end(), 0);
        LONG rc = RegEnumValueW(key, index, &name[0], &nameChars, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue; // too large for any of ours
        // ERROR_NO_MORE_ITEMS is the normal way out. Another error also ends the loop, and the
        // values assigned so far are kept.
        if (rc != ERROR_SUCCESS) break;
        std::wstring lower = LowerText(name.substr(0, nameChars));
        for (const auto& rule : EnumRules()) {
            // The first rule in rank order wins, and the name only has to contain the rule's text:
            // "Channel2" sets Channel too. When several names lead to one field, the last valid
            // one enumerated stays.
            if (lower.find(rule.lower) == std::wstring::npos) continue;
            // Enumeration takes an interface MAC only when it fills the whole field.
            bool shortMac = rule.step->kind == Kind::IntfMac && size < kIntfMacBytes;
            if (shortMac || !Assign(dev, *rule.step, type, data.data(), size))
                TraceError(L"ReadDevice: Device %s: value %s has a wrong type or size\n", dev.DeviceMacText,
                           name.c_str());
            break;
        }
    }
    return true;
}

// PeriodOver and PeriodRunning are exact opposites, so a device falls under one of them at a given
// time. An unknown mode keeps nothing.
bool Keep(DWORD mode, const CWifiPeerDev& dev, __int64 now)
{
    switch (mode) {
    case CWifiPeerDevCfg::PeriodOver: return CWifiPeerDevCfg::IsAuthnPeriodOver(dev.AuthnTime, dev.AuthnPeriod, now);
    case CWifiPeerDevCfg::PeriodRunning:
        return !CWifiPeerDevCfg::IsAuthnPeriodOver(dev.AuthnTime, dev.AuthnPeriod, now);
    case CWifiPeerDevCfg::AllDevices: return true;
    default: return false;
    }
}

} // namespace

CWifiPeerDev::CWifiPeerDev()
{
    // The text arrays have no initialisers in the class, and WriteStep stores them whole, so
    // without this stray memory would reach the registry.
    wmemset(IntfMacText, 0, MacChars);
    wmemset(DeviceMacText, 0, MacChars);
    wmemset(DeviceName, 0, NameChars);
}

CWifiPeerDevCfg::CWifiPeerDevCfg(const wchar_t* name, const wchar_t* parent) : CWifiCfg(name, parent)
{
    m_name = LowerText(m_name);
}

// Values go straight into Device: after a failure the rows before it are already changed, and the
// later ones keep what they held.
LONG CWifiPeerDevCfg::ReadValues(CWifiRegKey& key)
{
    std::vector<BYTE> data;
    for (const auto& step : kValues) {
        const DWORD maxBytes = MaxBytes(step.kind);
        data.assign(maxBytes, 0);
        DWORD size = maxBytes;
        DWORD type = 0;
        LONG rc = RegQueryValueExW(key, step.name, nullptr, &type, data.data(), &size);
        // A value that was read but does not suit its field becomes an error code, so that one
        // return below covers both cases. A missing value is returned without a trace.
        if (rc == ERROR_SUCCESS && !Assign(Device, step, type, data.data(), size)) rc = ERROR_INVALID_DATATYPE;
        if (rc == ERROR_MORE_DATA || rc == ERROR_INVALID_DATATYPE)
            TraceError(L"CWifiPeerDevCfg::ReadValues: Device %s: value %s has a wrong type or size\n", m_name.c_str(),
                       step.name);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

// There is no rollback; when a write fails, the values before it are already in the key.
LONG CWifiPeerDevCfg::WriteValues(CWifiRegKey& key)
{
    for (const auto& step : kValues) {
        if (!step.written) continue;
        LONG rc = WriteStep(key, Device, step);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

LONG CWifiPeerDevCfg::WriteValue(CWifiRegKey& key, DWORD index)
{
    // Other indexes report success and write nothing. Index 6 is the zero-based place of
    // IntfMACAddr among the written rows; in the full table it stands at 8, so the index must not
    // be used on kValues.
    if (index != IntfMacIndex) return ERROR_SUCCESS;
    return WriteStep(key, Device, IntfMacValue());
}

void CWifiPeerDevCfg::SetDeviceName(const wchar_t* text)
{
    std::wstring trimmed = TrimText(text ? text : L"");
    // The whole field is cleared first because WriteStep stores all 1040 bytes; the end of a
    // longer earlier name would be saved with the new one. Names over 519 characters are cut.
    wmemset(Device.DeviceName, 0, CWifiPeerDev::NameChars);
    wcsncpy_s(Device.DeviceName, CWifiPeerDev::NameChars, trimmed.c_str(), _TRUNCATE);
}

LONG CWifiPeerDevCfg::SetAuthnTime(DWORD periodMinutes) { return SetAuthnTime(periodMinutes, Now()); }

LONG CWifiPeerDevCfg::SetAuthnTime(DWORD periodMinutes, __int64 now)
{
    CWifiRegKey key;
    LONG rc = key.Open(m_root, Path().c_str(), KEY_WRITE);
    if (rc != ERROR_SUCCESS) return rc;
    // The time goes first. If writing the period then fails, the key holds the new time beside its
    // old period.
    rc = RegSetValueExW(key, L"AuthnTime", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&now), sizeof(now));
    if (rc != ERROR_SUCCESS) return rc;
    return key.SetDWORDValue(periodMinutes, L"AuthnPeriod");
}

// The clock is read once, so all devices in one listing are judged at the same moment.
bool CWifiPeerDevCfg::EnumDevices(DWORD mode, PeerDevList& list) { return EnumDevices(mode, list, Now()); }

bool CWifiPeerDevCfg::EnumDevices(DWORD mode, PeerDevList& list, __int64 now)
{
    CWifiRegKey parent;
    // Without a readable Devices key there is nothing to list, and the caller's list stays as it
    // was.
    if (parent.Open(HKEY_LOCAL_MACHINE, kWfdDevicesKey, KEY_READ) != ERROR_SUCCESS) return true;
    for (const auto& name : SubkeyNames(parent)) {
        if (!IsMacText(name)) {
            TraceError(L"CWifiPeerDevCfg::EnumDevices: Devices: key %s is not a MAC address, skipped\n", name.c_str());
            continue;
        }
        CWifiRegKey key;
        if (key.Open(parent, name.c_str(), KEY_READ) != ERROR_SUCCESS) continue;
        auto dev = std::make_unique<CWifiPeerDev>();
        // Devices are added behind what the list already holds; a record that is not kept is freed
        // at the end of the pass.
        if (ReadDevice(key, name, *dev) && Keep(mode, *dev, now)) list.push_back(std::move(dev));
    }
    return true;
}

bool CWifiPeerDevCfg::IsAuthnPeriodOver(__int64 authnTime, DWORD period)
{
    return IsAuthnPeriodOver(authnTime, period, Now());
}

bool CWifiPeerDevCfg::IsAuthnPeriodOver(__int64 authnTime, DWORD period, __int64 now)
{
    if (period == kUnlimitedPeriod) return true;
    if (period == 0) return false;
    // Division drops the part minute, so with a period of 5, 359 seconds give 5 minutes and are
    // not over, while 360 give 6 and are. A negative result counts as still running.
    const __int64 minutes = (now - authnTime) / 60; // negative when the clock is behind
    return minutes > (__int64)period;
}

bool CWifiPeerDevCfg::IsAuthorised(__int64 authnTime, DWORD period)
{
    return IsAuthorised(authnTime, period, Now());
}

bool CWifiPeerDevCfg::IsAuthorised(__int64 authnTime, DWORD period, __int64 now)
{
    if (period == kUnlimitedPeriod) return true;
    return period != 0 && !IsAuthnPeriodOver(authnTime, period, now);
}

LONG CWifiPeerDevCfg::ReadAuthnPeriod(const wchar_t* name, const wchar_t* parent, DWORD& period)
{
    CWifiRegKey key;
    // A null parent or name is taken as empty text, and the path is looked up under
    // HKEY_LOCAL_MACHINE.
    std::wstring path = std::wstring(parent ? parent : L"") + L"\\" + (name ? name : L"");
    LONG rc = key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    if (rc != ERROR_SUCCESS) return rc;
    rc = QueryDword(key, L"AuthnPeriod", period);
    key.Close();
    return rc;
}

bool CWifiPeerDevCfg::FormatIPv4(DWORD address, std::wstring& text)
{
    wchar_t buf[32];
    // The highest byte is printed first, so 0xC0A80105 gives 192.168.1.5. An address in network
    // byte order must be swapped before the call on a little-endian machine.
    _snwprintf_s(buf, 32, _TRUNCATE, L"%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                 (address >> 8) & 0xFF, address & 0xFF);
    text = buf;
    return !text.empty();
}
