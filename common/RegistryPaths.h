/*
 * Joins string literals at compile time, so a change to WFD_VENDOR_KEY or WFD_SETTINGS_KEY moves
 * the paths built on it.
 */
#pragma once
// Every registry path of the system under HKEY_LOCAL_MACHINE, spelled once.

#define WFD_VENDOR_KEY L"Software\\Quintrel"
#define WFD_SETTINGS_KEY WFD_VENDOR_KEY L"\\802.11\\WFD"

inline constexpr wchar_t kWfdVendorKey[] = WFD_VENDOR_KEY;
inline constexpr wchar_t kWfdSettingsKey[] = WFD_SETTINGS_KEY;
inline constexpr wchar_t kWfdLocalSettingsKey[] = WFD_SETTINGS_KEY L"\\LocalSettings";
inline constexpr wchar_t kWfdDebugSettingsKey[] = WFD_SETTINGS_KEY L"\\DebugSettings";
inline constexpr wchar_t kWfdDevicesKey[] = WFD_SETTINGS_KEY L"\\Devices";
inline constexpr wchar_t kWfdGroupsKey[] = WFD_SETTINGS_KEY L"\\PersistentNetwork";
// Spelled out in full, so it does not follow a change to WFD_VENDOR_KEY.
inline constexpr wchar_t kWfdPolicyParent[] = L"SOFTWARE\\Policies\\Quintrel";
