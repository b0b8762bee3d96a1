/*
 * Gives the settings-store tests their shared registry paths and the helpers that plant and
 * inspect values under them. WriteSecret and ReadSecret go through CWifiRegKey and CSecUtils, so a
 * test meets a secret as plain text, while RawValue reads the stored bytes without decrypting
 * them. The StoreTest fixture adds plain text values through its base class. WriteSecret returns
 * the first error code it meets, and ReadSecret folds errors into its text result.
 */
#pragma once
// Registry helpers of the settings-store tests: the key paths, encrypted and raw values.
#include "RegistryFixture.h"
#include "RegistryPaths.h"
#include "SecUtils.h"
#include "WifiRegKey.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

const std::wstring kWfdKey = kWfdSettingsKey;
const std::wstring kLocalKey = kWfdKey + L"\\LocalSettings";
const std::wstring kDevicesKeyPath = kWfdKey + L"\\Devices";
const std::wstring kGroupsKey = kWfdKey + L"\\PersistentNetwork";
// A remembered device's key, by its MAC text.
inline std::wstring DeviceKey(const std::wstring& mac) { return kDevicesKeyPath + L"\\" + mac; }

// Encrypted wide text under HKLM (or root)\path.
inline LONG WriteSecret(const std::wstring& path, const wchar_t* name, const std::wstring& text,
                            HKEY root = HKEY_LOCAL_MACHINE)
    {
        CWifiRegKey key;
        LONG rc = key.Create(root, path.c_str());
        if (rc != ERROR_SUCCESS) return rc;
        CSecUtils sec;
        // The length leaves out the terminator: a text of 5 characters is handed over as 10 bytes.
        return sec.WriteEncryptedValue(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                                       (DWORD)(text.size() * sizeof(wchar_t)));
    }

    // The decrypted text, or the error code as text (e.g. "#6001").
inline std::wstring ReadSecret(const std::wstring& path, const wchar_t* name, DWORD bytes = 132,
                                   HKEY root = HKEY_LOCAL_MACHINE)
    {
        CWifiRegKey key;
        LONG rc = key.Open(root, path.c_str(), KEY_READ);
        // Open and decryption errors share this form, so a test compares one string for either
        // outcome.
        if (rc != ERROR_SUCCESS) return L"#" + std::to_wstring(rc);
        std::vector<BYTE> buf(bytes, 0);
        DWORD size = bytes, type = 0;
        CSecUtils sec;
        rc = sec.ReadEncryptedValue(key, name, nullptr, &type, buf.data(), &size);
        if (rc != ERROR_SUCCESS) return L"#" + std::to_wstring(rc);
        // A reported size above the buffer would make the constructor below read past its end. The
        // default of 132 bytes has room for 66 characters.
        if (size > bytes) return L"#size";
        return std::wstring(reinterpret_cast<const wchar_t*>(buf.data()), size / sizeof(wchar_t));
    }

inline std::vector<BYTE> RawValue(const std::wstring& path, const wchar_t* name, DWORD* type = nullptr)
    {
        DWORD size = 0, t = 0;
        // Asks only for the size. When this fails the result is empty and the caller's type stays
        // untouched.
        if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, &t, nullptr, &size) != ERROR_SUCCESS)
            return {};
        std::vector<BYTE> data(size);
        RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_ANY, &t, data.data(), &size);
        if (type) *type = t;
        return data;
    }

// Registry fixture with a helper for text values.
class StoreTest : public RegistryTest {
protected:
    static void SetText(const std::wstring& path, const wchar_t* name, const std::wstring& text)
    {
        // The added 1 stores the terminator that REG_SZ data should carry, so an empty text takes
        // 2 bytes.
        SetRaw(path, name, REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
    }
};
