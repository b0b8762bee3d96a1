#pragma once
// The registry key holder that every settings class uses.
#include <windows.h>

// Holder of one open registry key; the destructor closes it. Every open and create uses
// the 64-bit view, also from a 32-bit build under WOW64.
class CWifiRegKey {
public:
    CWifiRegKey() = default;
    ~CWifiRegKey() { Close(); }
    CWifiRegKey(const CWifiRegKey&) = delete;
    CWifiRegKey& operator=(const CWifiRegKey&) = delete;

    LONG Create(HKEY parent, const wchar_t* name, wchar_t* keyClass = nullptr,
                DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_READ | KEY_WRITE,
                LPSECURITY_ATTRIBUTES security = nullptr, DWORD* disposition = nullptr);
    LONG Open(HKEY parent, const wchar_t* name, REGSAM access = KEY_READ | KEY_WRITE);
    LONG Close();

    void Attach(HKEY key);
    HKEY Detach();
    HKEY Handle() const { return m_key; }
    operator HKEY() const { return m_key; }

    LONG QueryDWORDValue(DWORD& value, const wchar_t* name);
    LONG QueryValue(void* buffer, const wchar_t* name, DWORD* size, DWORD* type = nullptr);
    LONG SetDWORDValue(DWORD value, const wchar_t* name);
    LONG SetStringValue(const wchar_t* text, const wchar_t* name);
    LONG SetKeyValue(const wchar_t* subkey, const wchar_t* text, const wchar_t* name);
    static LONG SetKeyValue(HKEY parent, const wchar_t* subkey, const wchar_t* text, const wchar_t* name);

    bool HasSubKeys(const wchar_t* name);
    LONG DeleteSubKeys(const wchar_t* name, bool keep);
    LONG DeleteSubKey(const wchar_t* name);
    LONG DeleteTree(const wchar_t* name);
    LONG DeleteValue(const wchar_t* name);

    // KEY_WOW64_64KEY added when the process runs under WOW64.
    static REGSAM View(REGSAM access);

private:
    HKEY m_key = nullptr;
};
