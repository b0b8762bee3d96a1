#pragma once
// The registry fixture of tests that use the settings keys.
#include <windows.h>

#include <gtest/gtest.h>
#include <string>

// Tests that touch the settings keys start and end with them removed.
void RemoveSettingsKeys();

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveSettingsKeys(); }
    void TearDown() override { RemoveSettingsKeys(); }

    static void SetDword(const std::wstring& path, const wchar_t* name, DWORD value);
    static void SetRaw(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size);
    static bool KeyExists(const std::wstring& path);
    static bool ValueExists(const std::wstring& path, const wchar_t* name);
};
