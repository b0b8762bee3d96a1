// Running regsvr32 on the built Corvane.dll inside the test prefix.
#pragma once
#include <windows.h>

#include <string>

// The library beside the test program.
const std::wstring& CorvaneModule();
// regsvr32 /s with the given switches; its exit code (~0 when it could not be run).
DWORD Regsvr32(const std::wstring& switches);
