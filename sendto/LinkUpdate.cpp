// Creating and removing the Send To shortcut and its localized name.
#include "LinkUpdate.h"

#include "Trace.h"

#include <lm.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cerrno>
#include <cstdio>

using Microsoft::WRL::ComPtr;

namespace {

// The desktop.ini section in which Explorer looks up display names for the files of a folder.
constexpr const wchar_t* kSection = L"LocalizedFileNames";

// WritePrivateProfileString keeps a file's encoding: a new desktop.ini starts as UTF-16 so
// that a localized link name survives.
void EnsureUnicodeIni(const std::wstring& ini)
{
    // CREATE_NEW fails when the file exists, so an existing desktop.ini keeps its contents and
    // encoding.
    HANDLE file = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    // The byte order mark of little-endian UTF-16, which the profile functions recognize.
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, bom, sizeof(bom), &written, nullptr);
    CloseHandle(file);
}

std::wstring IniPath(const std::wstring& folder)
{
    wchar_t path[MAX_PATH] = {};
    // Fails when the joined path does not fit MAX_PATH; the empty result then makes WriteIniLine
    // give up before it touches a file.
    if (!PathCombineW(path, folder.c_str(), L"desktop.ini")) return std::wstring();
    return path;
}

bool WriteIniLine(const std::wstring& folder, const std::wstring& key, const std::wstring& value)
{
    std::wstring ini = IniPath(folder);
    if (ini.empty()) return false;
    EnsureUnicodeIni(ini);
    if (WritePrivateProfileStringW(kSection, key.c_str(), value.c_str(), ini.c_str())) return true;
    TraceError(L"SENDTO:configSendToDropTarget: _tfopen failed. error=%d\n", (int)GetLastError());
    return false;
}

std::wstring SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    // TRUE creates the folder if it is missing; a failure comes back as an empty string.
    return SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE) ? path : L"";
}

} // namespace

bool ReadModulePath(HMODULE module, std::wstring& path)
{
    path.clear();
    // Doubles the buffer until the path fits. A path of 300 characters fills the first buffer of
    // 260, which counts as cut; the next try with 520 returns 300, and the string is shortened to
    // that.
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring buffer(size, L'\0');
        DWORD n = GetModuleFileNameW(module, &buffer[0], size);
        if (n == 0) return false;
        if (n < size) { // a cut path fills the buffer exactly
            buffer.resize(n);
            path = buffer;
            return true;
        }
    }
    return false;
}

CLinkUpdate::CLinkUpdate(const std::wstring& linkName, const std::wstring& programPath)
    : LinkName(linkName), m_programPath(programPath)
{
    // If this fails the path stays empty, and CreateSendToShortcut refuses to make a link.
    if (m_programPath.empty()) ReadModulePath(nullptr, m_programPath);
}

// Needs COM initialized on the calling thread. The link is saved first and its display name
// written afterwards; a failure to write the name is only traced, and the result is still that of
// the save.
HRESULT CLinkUpdate::CreateSendToShortcut()
{
    std::wstring sendTo = SpecialFolder(CSIDL_SENDTO);
    if (sendTo.empty()) {
        TraceInfo(L"SENDTO:'SHGetSpecialFolderPath' failed - cannot retrieve the SendTo path\n");
        return E_FAIL;
    }
    // A shell link holds at most MAX_PATH characters: a longer target would be cut.
    if (m_programPath.empty() || m_programPath.size() >= MAX_PATH) {
        TraceError(L"SENDTO: program path does not fit a shortcut\n");
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
    std::wstring linkPath = sendTo + L"\\" + LinkName;
    ComPtr<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link));
    if (FAILED(hr)) return hr;
    link->SetPath(m_programPath.c_str());
    link->SetArguments(L"");
    link->SetIconLocation(m_programPath.c_str(), 0);
    ComPtr<IPersistFile> file;
    // The same link object is asked for its file interface, so Save writes the target and icon set
    // above.
    hr = link.As(&file);
    if (SUCCEEDED(hr)) hr = file->Save(linkPath.c_str(), TRUE);
    if (SUCCEEDED(hr)) configSendToDropTarget(sendTo, true);
    return hr;
}

HRESULT CLinkUpdate::RemoveSendToShortcuts()
{
    std::wstring profile = SpecialFolder(CSIDL_PROFILE);
    if (profile.empty()) {
        TraceError(L"SENDTO:'SHGetSpecialFolderPath' failed - cannot retreive the profile path");
        return E_FAIL;
    }
    // Cuts the last folder off the profile path, so C:\Users\name gives C:\Users, below which the
    // other profiles are expected.
    std::wstring root = profile.substr(0, profile.rfind(L'\\'));
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    // Level 0 returns account names only, and the null server means this computer. The call
    // allocates the buffer, which has to go back through NetApiBufferFree.
    NET_API_STATUS status = NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, &buffer, MAX_PREFERRED_LENGTH, &read,
        &total, nullptr);
    // ERROR_MORE_DATA still delivers the entries counted in read, so these are used.
    if (status != NERR_Success && status != ERROR_MORE_DATA) {
        TraceError(L"SENDTO: A system error has occurred: %d\n", (int)status);
    } else {
        std::vector<std::wstring> accounts;
        auto* users = reinterpret_cast<USER_INFO_0*>(buffer);
        for (DWORD i = 0; users && i < read; ++i)
            if (users[i].usri0_name) accounts.push_back(users[i].usri0_name);
        RemoveForAccounts(root, accounts);
    }
    if (buffer) NetApiBufferFree(buffer);
    return E_FAIL;
}

// Takes each account name as the name of its profile folder. An account without the link fails on
// its own and does not stop the rest.
void CLinkUpdate::RemoveForAccounts(const std::wstring& profilesRoot, const std::vector<std::wstring>& accounts)
{
    for (const auto& account : accounts)
        configSendToDropTarget(profilesRoot + L"\\" + account + L"\\AppData\\Roaming\\Microsoft\\Windows\\sendto\\",
            false);
}

// Returns 1 on success and 0 on failure. Installing only writes the display name, while removing
// deletes the link file as well.
int CLinkUpdate::configSendToDropTarget(const std::wstring& folder, bool install)
{
    TraceInfo(L"SENDTO:configSendToDropTarget: bInstall=%d szSendToPath=%ws\n", install, folder.c_str());
    if (install) {
        std::wstring value;
        size_t slash = m_programPath.rfind(L'\\');
        // The indirect string form names a DLL and, after the minus sign, a string resource id. A
        // program at C:\App\Mistrel.exe gives @C:\App\Tobrinth.dll,-456.
        if (slash != std::wstring::npos) value = L"@" + m_programPath.substr(0, slash) + L"\\Tobrinth.dll,-456";
        if (!WriteIniLine(folder, LinkName, value)) return 0;
    } else {
        wchar_t link[MAX_PATH] = {};
        // The link goes first: where there is none, the function returns before WriteIniLine could
        // create a desktop.ini in that folder.
        if (!PathCombineW(link, folder.c_str(), LinkName.c_str()) || _wremove(link) != 0) {
            TraceError(L"SENDTO:configSendToDropTarget: _tremove failed. error=%d\n", errno);
            return 0;
        }
        if (!WriteIniLine(folder, LinkName, L"")) return 0;
    }
    TraceInfo(L"SENDTO:configSendToDropTarget: success\n");
    return 1;
}
