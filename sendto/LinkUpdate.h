// The Send To entry: Mistrel's shortcut in the SendTo folder and its desktop.ini display name.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CLinkUpdate {
public:
    // linkName: string 455 + ".lnk". programPath: the shortcut's target; empty means this
    // program's own file.
    explicit CLinkUpdate(const std::wstring& linkName, const std::wstring& programPath = std::wstring());
    virtual ~CLinkUpdate() = default;

    HRESULT CreateSendToShortcut();
    // Always E_FAIL; callers ignore it.
    HRESULT RemoveSendToShortcuts();
    // The removal for the given accounts below the folder that holds the profiles.
    void RemoveForAccounts(const std::wstring& profilesRoot, const std::vector<std::wstring>& accounts);
    int configSendToDropTarget(const std::wstring& folder, bool install);

    std::wstring LinkName;

private:
    std::wstring m_programPath; // empty when the own path did not fit
};

// The module's whole file path; false (and empty) when it cannot be read.
bool ReadModulePath(HMODULE module, std::wstring& path);
