// The registry key holder: open, create, values and subkey deletion.
#include "WifiRegKey.h"
#include "RegValues.h"

#include <cwchar>

// Wraps the registry calls around one owned key handle: a key is opened, created or attached
// first, and the value and deletion methods then work relative to it. Results are Win32 error
// codes returned directly, not left in GetLastError(). Both ways of opening a key pass their
// access mask through the same view choice, whose WOW64 test runs once per process and is then
// remembered.
REGSAM CWifiRegKey::View(REGSAM access)
{
    static const bool wow64 = [] {
        BOOL w = FALSE;
        return IsWow64Process(GetCurrentProcess(), &w) && w;
    }();
    return wow64 ? (access | KEY_WOW64_64KEY) : access;
}

LONG CWifiRegKey::Create(HKEY parent, const wchar_t* name, wchar_t* keyClass, DWORD options,
                         REGSAM access, LPSECURITY_ATTRIBUTES security, DWORD* disposition)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(parent, name, 0, keyClass, options, View(access), security, &key, disposition);
    if (rc == ERROR_SUCCESS) {
        // The old key is closed only after the new one is open, so a failed call leaves the holder
        // unchanged and parent may be this holder's own key.
        Close();
        m_key = key;
    }
    return rc;
}

LONG CWifiRegKey::Open(HKEY parent, const wchar_t* name, REGSAM access)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(parent, name, 0, View(access), &key);
    if (rc == ERROR_SUCCESS) {
        Close();
        m_key = key;
    }
    return rc;
}

LONG CWifiRegKey::Close()
{
    if (!m_key) return ERROR_SUCCESS;
    LONG rc = RegCloseKey(m_key);
    m_key = nullptr;
    return rc;
}

void CWifiRegKey::Attach(HKEY key)
{
    // Ownership of the handle passes to the holder here, so the caller must not close it as well.
    Close();
    m_key = key;
}

HKEY CWifiRegKey::Detach()
{
    HKEY key = m_key;
    // Clearing the member keeps the destructor from closing a handle that the caller now has to
    // close.
    m_key = nullptr;
    return key;
}

LONG CWifiRegKey::QueryDWORDValue(DWORD& value, const wchar_t* name)
{
    // Only number-like values of at most 4 bytes count; a text of 4 bytes is not a number.
    return QueryDword(m_key, name, value);
}

LONG CWifiRegKey::QueryValue(void* buffer, const wchar_t* name, DWORD* size, DWORD* type)
{
    // size is in bytes, holding the buffer's capacity on entry and the value's length on return.
    // Stored text may lack its NUL, so callers must not rely on one.
    return RegQueryValueExW(m_key, name, nullptr, type, static_cast<BYTE*>(buffer), size);
}

LONG CWifiRegKey::SetDWORDValue(DWORD value, const wchar_t* name)
{
    return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG CWifiRegKey::SetStringValue(const wchar_t* text, const wchar_t* name)
{
    // The registry counts bytes including the terminator: "ab" gives (2 + 1) * 2 = 6.
    DWORD bytes = (DWORD)((wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

LONG CWifiRegKey::SetKeyValue(const wchar_t* subkey, const wchar_t* text, const wchar_t* name)
{
    return SetKeyValue(m_key, subkey, text, name);
}

LONG CWifiRegKey::SetKeyValue(HKEY parent, const wchar_t* subkey, const wchar_t* text, const wchar_t* name)
{
    CWifiRegKey key;
    LONG rc = key.Create(parent, subkey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS) return rc;
    return key.SetStringValue(text, name);
}

bool CWifiRegKey::HasSubKeys(const wchar_t* name)
{
    CWifiRegKey sub;
    // A subkey that cannot be opened counts as having no children.
    if (sub.Open(m_key, name, KEY_ALL_ACCESS) != ERROR_SUCCESS) return false;
    wchar_t first[256];
    DWORD chars = 256;
    LONG rc = RegEnumKeyExW(sub, 0, first, &chars, nullptr, nullptr, nullptr, nullptr);
    return rc == ERROR_SUCCESS && chars > 0;
}

// Deletes every child tree, then the key itself unless keep is set; the key's own values survive
// with keep. With children A, B and C where B resists, A goes at index 0, B moves index to 1, C
// goes there, and B's error is returned.
LONG CWifiRegKey::DeleteSubKeys(const wchar_t* name, bool keep)
{
    CWifiRegKey sub;
    LONG rc = sub.Open(m_key, name, KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS) return rc;
    LONG firstError = ERROR_SUCCESS;
    // A subkey that cannot be deleted is stepped over, else enumeration would return it for ever.
    DWORD index = 0;
    for (;;) {
        wchar_t child[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(sub, index, child, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        LONG del = RegDeleteTreeW(sub, child);
        if (del != ERROR_SUCCESS) {
            if (firstError == ERROR_SUCCESS) firstError = del;
            ++index;
        }
    }
    sub.Close();
    if (!keep) {
        LONG del = RegDeleteKeyW(m_key, name);
        if (del != ERROR_SUCCESS && firstError == ERROR_SUCCESS) firstError = del;
    }
    return firstError;
}

LONG CWifiRegKey::DeleteSubKey(const wchar_t* name)
{
    if (!name || !*name) return ERROR_INVALID_PARAMETER;
    // Unlike DeleteTree, this fails when the key still has subkeys.
    return RegDeleteKeyW(m_key, name);
}

LONG CWifiRegKey::DeleteTree(const wchar_t* name)
{
    // Given a null name, RegDeleteTreeW would empty the open key itself.
    if (!name || !*name) return ERROR_INVALID_PARAMETER;
    return RegDeleteTreeW(m_key, name);
}

LONG CWifiRegKey::DeleteValue(const wchar_t* name)
{
    return RegDeleteValueW(m_key, name);
}
