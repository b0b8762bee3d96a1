#pragma once
// Turns every trace on for a test: HalcyxTraceFlag 1, read again by the process trace form.
#include "RegistryPaths.h"
#include "Trace.h"

#include <windows.h>

inline void TracesOn(DWORD flag = 1)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kWfdDebugSettingsKey, L"HalcyxTraceFlag", REG_DWORD, &flag, sizeof(flag));
    ReadProcessTraceFlag();
}
