// The registry fixture: settings keys removed around each test, and small value helpers.
#include "RegistryFixture.h"
#include "RegistryPaths.h"

// Clears the settings trees under HKEY_LOCAL_MACHINE and gives tests small helpers to write and
// probe values there. The fixture runs the removal both before and after a test, so keys left by a
// run that ended halfway do not reach the next one. Writes go through SetRaw, which creates a
// missing key on the way; the probes change nothing.
void RemoveSettingsKeys()
{
    // The results are ignored on purpose: a tree that is already absent is the usual case.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kWfdVendorKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kWfdPolicyParent);
}

void RegistryTest::SetRaw(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    // A failed ASSERT leaves only this function; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
}

void RegistryTest::SetDword(const std::wstring& path, const wchar_t* name, DWORD value)
{
    SetRaw(path, name, REG_DWORD, &value, sizeof(value));
}

bool RegistryTest::KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool RegistryTest::ValueExists(const std::wstring& path, const wchar_t* name)
{
    // With no buffer and no size asked for, success means just that the value exists, whatever its
    // type.
    return RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}
