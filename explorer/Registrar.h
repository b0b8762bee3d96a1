// Table-driven registrar: registry scripts as rows, with NoRemove and ForceRemove levels.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine };

// One key, and optionally one value in it. noRemove: how many leading levels of the path
// are never deleted; forceRemove: the level (1-based) whose subtree is cleared before the
// script writes, 0 for none. type REG_NONE: the key only.
struct RegRow {
    RegRoot root;
    const wchar_t* path;
    unsigned noRemove;
    unsigned forceRemove;
    const wchar_t* name;  // nullptr: the default value
    DWORD type;
    const wchar_t* text;  // REG_SZ data, with %MODULE% and %APPID%
    DWORD number;         // REG_DWORD data
};

struct RegScript {
    const RegRow* rows;
    size_t count;
};

class Registrar {
public:
    // perUser: the classes root is the current user's classes (HKCU\Software\Classes).
    Registrar(std::wstring modulePath, bool perUser);

    // Stops at the first failure; nothing is rolled back.
    HRESULT Register(const RegScript& script) const;
    // Deletes the script's values, then each of its keys, deepest first, that is neither
    // NoRemove nor holds anything else (a subkey or a value that the script did not write).
    HRESULT Unregister(const RegScript& script) const;

    HKEY RootKey(RegRoot root, std::wstring& path) const;
    std::wstring Expand(const wchar_t* text) const;

private:
    std::wstring m_modulePath;
    bool m_perUser;
};
