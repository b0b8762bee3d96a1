// The library's own module handle and what keeps the library loaded.
#pragma once
#include <windows.h>

#include <string>

HINSTANCE CorvaneInstance();
// The device-API wrapper and its thread run code of this library until the process ends:
// once it exists the library never unloads.
void PinModule();
bool IsModulePinned();
// The device-API wrapper, with the library pinned once it exists; null when it cannot be made.
class CLumbraWrapper;
CLumbraWrapper* PinnedWrapper();
// The library's full path, as %MODULE% in the registry scripts.
std::wstring CorvaneModulePath();
