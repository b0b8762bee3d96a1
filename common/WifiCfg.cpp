// The settings base class and the local, debug and policy settings.
#include "WifiCfg.h"
#include "Trace.h"

#include <cstdio>


namespace {

// A result longer than 1099 characters is cut there rather than failing.
std::wstring Join(const std::wstring& parent, const std::wstring& name)
{
    wchar_t buf[1100];
    _snwprintf_s(buf, 1100, _TRUNCATE, L"%s\\%s", parent.c_str(), name.c_str());
    return buf;
}

} // namespace

// Fields after the one that failed are not tried and keep the value they had, normally the
// default.
LONG ReadDwordFields(CWifiRegKey& key, const DwordField* fields, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        LONG rc = key.QueryDWORDValue(*fields[i].value, fields[i].name);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

LONG WriteDwordFields(CWifiRegKey& key, const DwordField* fields, size_t count, DWORD index)
{
    for (size_t i = 0; i < count; ++i) {
        // With two fields, index 1 writes only the second, while index 2 or more skips nothing and
        // writes both.
        if (index < count && i != index) continue;
        LONG rc = key.SetDWORDValue(*fields[i].value, fields[i].name);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

// Null becomes an empty string, since a std::wstring must not be built from a null pointer. An
// empty name asks Write and WriteOne to allocate a numbered key.
CWifiCfg::CWifiCfg(const wchar_t* name, const wchar_t* parent)
    : m_parent(parent ? parent : L""), m_name(name ? name : L"")
{
}

// These do nothing and succeed, so a subclass overrides only the hooks it needs; CWifiPolicyCfg
// has just ReadValues.
LONG CWifiCfg::ReadValues(CWifiRegKey&) { return ERROR_SUCCESS; }
LONG CWifiCfg::WriteValue(CWifiRegKey&, DWORD) { return ERROR_SUCCESS; }
LONG CWifiCfg::WriteValues(CWifiRegKey&) { return ERROR_SUCCESS; }

std::wstring CWifiCfg::Path() const { return Join(m_parent, m_name); }

LONG CWifiCfg::Read()
{
    return ReadSubkey(m_name.c_str());
}

LONG CWifiCfg::ReadSubkey(const wchar_t* subkey)
{
    CWifiRegKey key;
    LONG rc = key.Open(m_root, Join(m_parent, subkey).c_str(), KEY_READ);
    if (rc == ERROR_SUCCESS) {
        // The result of ReadValues is dropped: the return code tells whether the key opened, and a
        // value that is missing simply keeps its default.
        ReadValues(key);
        key.Close();
    }
    return rc;
}

LONG CWifiCfg::WriteWith(const std::wstring& path, DWORD index, bool one)
{
    CWifiRegKey key;
    LONG rc = key.Create(m_root, path.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE);
    if (rc == ERROR_SUCCESS) {
        if (one) WriteValue(key, index);
        else WriteValues(key);
        key.Close();
    }
    return rc;
}

LONG CWifiCfg::Write()
{
    // The name found is kept in m_name, so a later write of the same object goes to the same key
    // instead of taking another number.
    if (m_name.empty()) AllocNumberedSubkey(m_name, m_parent, m_root);
    // An empty name would put the values into the parent key itself.
    LONG rc = m_name.empty() ? ERROR_INVALID_NAME : WriteWith(Path(), 0, false);
    if (rc != ERROR_SUCCESS) TraceError(L"Writing to registry failed for Device settings\n");
    return rc;
}

LONG CWifiCfg::WriteOne(DWORD index)
{
    if (m_name.empty()) AllocNumberedSubkey(m_name, m_parent, m_root);
    LONG rc = m_name.empty() ? ERROR_INVALID_NAME : WriteWith(Path(), index, true);
    if (rc != ERROR_SUCCESS) TraceError(L"Writing to registry failed for Device settings\n");
    return rc;
}

LONG CWifiCfg::WriteSubkey(const wchar_t* subkey)
{
    if (!subkey || !*subkey) return ERROR_INVALID_NAME;
    return WriteWith(Join(m_parent, subkey), 0, false);
}

// With a name given, makes sure that the key exists under parent; with an empty one, creates the
// next numbered key and returns its name. An empty name afterwards is the only sign of failure, so
// callers must test it.
void CWifiCfg::AllocNumberedSubkey(std::wstring& name, const std::wstring& parent, HKEY root)
{
    CWifiRegKey parentKey;
    if (parentKey.Create(root, parent.c_str(), nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_READ | KEY_CREATE_SUB_KEY) != ERROR_SUCCESS) {
        name.clear();
        return;
    }
    if (!name.empty()) {
        CWifiRegKey sub;
        if (sub.Create(parentKey, name.c_str()) != ERROR_SUCCESS) name.clear();
        return;
    }
    int highest = 0;
    // Keeps looking after a gap, as the number must follow the highest in use: with 0001 and 0003
    // present the next is 0004, not 0002.
    for (int n = 1; n <= 31; ++n) {
        wchar_t text[16];
        _snwprintf_s(text, 16, _TRUNCATE, L"%4.4d", n);
        CWifiRegKey probe;
        if (probe.Open(parentKey, text, KEY_READ) == ERROR_SUCCESS) highest = n;
    }
    wchar_t next[16];
    _snwprintf_s(next, 16, _TRUNCATE, L"%4.4d", highest + 1);
    CWifiRegKey created;
    DWORD disposition = 0;
    LONG rc = created.Create(parentKey, next, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                             nullptr, &disposition);
    // Only a key that this call created may be used; one that was already there belongs to other
    // settings. This also ends the numbering: with 0031 and 0032 present, 0032 is tried again,
    // merely opened, and the name is cleared.
    if (rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY) name = next;
    else name.clear();
}

// The parent is a full path below m_root, independent of the object's own m_parent.
LONG CWifiCfg::DeleteSubKey(const wchar_t* parent, const wchar_t* name)
{
    if (!name || !*name) return ERROR_INVALID_PARAMETER;
    CWifiRegKey key;
    LONG rc = key.Open(m_root, parent, KEY_WRITE);
    if (rc != ERROR_SUCCESS) return rc;
    return key.DeleteSubKey(name);
}

// --- LocalSettings -------------------------------------------------------------

CWifiLocalSettingsCfg::CWifiLocalSettingsCfg() : CWifiDwordSettingsCfg(L"LocalSettings", kWfdSettingsKey) {}

// The position is the index for WriteOne: 0 is ListenTime, 1 is NetworkOwnerIntent. The order
// counts for reading too, as a missing ListenTime leaves NetworkOwnerIntent unread. The pointers
// lead into this object, so the array must not outlive it.
std::array<DwordField, 2> CWifiLocalSettingsCfg::Fields()
{
    return {{{L"ListenTime", &ListenTime}, {L"NetworkOwnerIntent", &NetworkOwnerIntent}}};
}


// --- DebugSettings -------------------------------------------------------------

CWifiDebugSettingsCfg::CWifiDebugSettingsCfg() : CWifiDwordSettingsCfg(L"DebugSettings", kWfdSettingsKey) {}

// Same order as ReadTraceFlags, which reads these two values without this class; keep both in
// step.
std::array<DwordField, 2> CWifiDebugSettingsCfg::Fields()
{
    return {{{L"HalcyxTraceFlag", &HalcyxTraceFlag}, {L"CorvixTraceFlag", &CorvixTraceFlag}}};
}


// --- Policy --------------------------------------------------------------------

CWifiPolicyCfg::CWifiPolicyCfg() : CWifiCfg(L"WFDP2P", kWfdPolicyParent) {}

LONG CWifiPolicyCfg::ReadValues(CWifiRegKey& key)
{
    DWORD enabled = 1;
    LONG rc = key.QueryDWORDValue(enabled, L"P2PAppEnabled");
    // Without P2PAppEnabled the other value is not looked at, and both members stay as they were.
    if (rc != ERROR_SUCCESS) return rc;
    P2PAppEnabled = enabled;
    if (enabled == 0) {
        // A disabled application overrides the file setting, whatever the registry holds for it.
        FileSendReceive = 0;
        return ERROR_SUCCESS;
    }
    // This value is optional: its result is ignored and the member keeps its value when the read
    // fails.
    key.QueryDWORDValue(FileSendReceive, L"FileSendReceive");
    return ERROR_SUCCESS;
}
