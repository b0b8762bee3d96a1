// Running registry scripts forward (register) and in reverse (unregister).
#include "Registrar.h"

#include "CorvaneGuids.h"

#include <algorithm>
#include <set>

namespace {

// Writes and removes the keys and values that a script's rows describe. Both directions cut a
// row's path to a level with Prefix, then let RootKey turn it into a real root and path. That
// order matters: levels count components of the row's path, without the per-user prefix. Register
// works row by row and stops at an error, while Unregister deletes values first and then collects
// the keys to be removed by depth.
constexpr wchar_t kUserClasses[] = L"Software\\Classes";

// The first `levels` components of a backslash path.
std::wstring Prefix(const std::wstring& path, unsigned levels)
{
    // For "A\B\C" and 2 levels, the separators are found at 1 and 3, giving "A\B". Asking for 3 or
    // more gives the whole path, and 0 gives an empty string.
    size_t end = 0;
    for (unsigned i = 0; i < levels; ++i) {
        end = path.find(L'\\', i ? end + 1 : 0);
        if (end == std::wstring::npos) return path;
    }
    return path.substr(0, end);
}

unsigned Levels(const std::wstring& path) { return 1 + (unsigned)std::count(path.begin(), path.end(), L'\\'); }

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

bool IsEmptyKey(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    // A key that is missing or cannot be opened counts as not empty, so the caller leaves it
    // alone. A default value that is set counts as a value.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    LONG rc = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

} // namespace

Registrar::Registrar(std::wstring modulePath, bool perUser) : m_modulePath(std::move(modulePath)), m_perUser(perUser)
{
}

// Changes path in place: per user, "AppID\X" becomes "Software\Classes\AppID\X". Call it once for
// each path, as a second call would add the prefix again.
HKEY Registrar::RootKey(RegRoot root, std::wstring& path) const
{
    switch (root) {
    case RegRoot::ClassesRoot:
        if (!m_perUser) return HKEY_CLASSES_ROOT;
        path = std::wstring(kUserClasses) + L"\\" + path;
        return HKEY_CURRENT_USER;
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    }
    return nullptr;
}

std::wstring Registrar::Expand(const wchar_t* text) const
{
    std::wstring result = text ? text : L"";
    ReplaceAll(result, L"%MODULE%", m_modulePath);
    ReplaceAll(result, L"%APPID%", kAppIdText);
    return result;
}

HRESULT Registrar::Register(const RegScript& script) const
{
    std::set<std::pair<HKEY, std::wstring>> cleared;
    for (size_t i = 0; i < script.count; ++i) {
        const RegRow& row = script.rows[i];
        std::wstring path = row.path;
        HKEY root = RootKey(row.root, path);
        if (row.forceRemove) {
            std::wstring top = Prefix(row.path, row.forceRemove);
            HKEY topRoot = RootKey(row.root, top);
            // The set lets each subtree be cleared once per script. Several rows name the same
            // class key, and clearing it again would delete what the earlier rows had written. The
            // result of the deletion is ignored, since on a first registration there is nothing to
            // delete.
            if (cleared.insert({topRoot, top}).second) RegDeleteTreeW(topRoot, top.c_str());
        }
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return FromWin32(rc);
        if (row.type == REG_SZ) {
            std::wstring data = Expand(row.text);
            // The size is in bytes and includes the terminator: "Apartment" takes (9 + 1) * 2 =
            // 20.
            rc = RegSetValueExW(key, row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                DWORD((data.size() + 1) * sizeof(wchar_t)));
        } else if (row.type == REG_DWORD) {
            rc = RegSetValueExW(key, row.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.number),
                                sizeof(row.number));
        }
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return FromWin32(rc);
    }
    return S_OK;
}

HRESULT Registrar::Unregister(const RegScript& script) const
{
    struct Candidate {
        HKEY root;
        std::wstring path;
        unsigned levels;
    };
    std::vector<Candidate> keys;
    for (size_t i = 0; i < script.count; ++i) {
        const RegRow& row = script.rows[i];
        std::wstring path = row.path;
        HKEY root = RootKey(row.root, path);
        if (row.type != REG_NONE) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, row.name);
                RegCloseKey(key);
            }
        }
        // Starting one above noRemove keeps the protected levels out of the list. With noRemove 1,
        // "CLSID\{id}\ProgID" adds levels 2 and 3 but never CLSID.
        for (unsigned level = row.noRemove + 1; level <= Levels(row.path); ++level) {
            std::wstring sub = Prefix(row.path, level);
            HKEY subRoot = RootKey(row.root, sub);
            keys.push_back({subRoot, sub, level});
        }
    }
    // Children must go before their parents: a parent passes the empty test only once its subkeys
    // are deleted.
    std::stable_sort(keys.begin(), keys.end(), [](const Candidate& a, const Candidate& b) { return a.levels > b.levels; });
    std::set<std::pair<HKEY, std::wstring>> done;
    for (const Candidate& c : keys) {
        if (!done.insert({c.root, c.path}).second) continue;
        // The test is needed because RegDeleteKeyW refuses a key with subkeys but would delete one
        // that still holds values.
        if (IsEmptyKey(c.root, c.path)) RegDeleteKeyW(c.root, c.path.c_str());
    }
    return S_OK;
}
