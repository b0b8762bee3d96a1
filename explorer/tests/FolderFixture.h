// Seeded remembered devices and raw item ids for the device folder's tests.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "RegistryFixture.h"

#include <string>
#include <vector>

struct SeedDevice {
    std::wstring keyName;  // Devices\<keyName>
    std::wstring name;
};

// Writes each device as a remembered one whose period never ends (listed by the folder).
void SeedDevices(const std::vector<SeedDevice>& devices);

// An id list made of the given bytes and a 2-byte terminator, as a persisted list would be.
std::vector<BYTE> IdBytes(std::vector<BYTE> bytes);
inline PCUITEMID_CHILD AsId(const std::vector<BYTE>& bytes) { return reinterpret_cast<PCUITEMID_CHILD>(bytes.data()); }
// A well-formed id for name and MAC, without terminator.
std::vector<BYTE> MakeIdBytes(const std::wstring& name, const BYTE mac[6]);
// Several ids one after another, then the terminator.
std::vector<BYTE> Chain(const std::vector<std::vector<BYTE>>& ids);

std::wstring StrRetText(STRRET& s);
