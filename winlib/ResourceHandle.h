#pragma once
#include <windows.h>

#include <string>

// The class-library layer's process-wide module handles.
//   instance handle - the program's own module, kept by its application object at start;
//   resource handle - where string loads by id look; the own module unless a loader
//                     has put a resource library in its place.

HINSTANCE GetInstanceHandle();
// Also makes the module the resource handle, as at program start.
void SetInstanceHandle(HINSTANCE module);

// Falls back to the instance handle while no resource handle was set.
HINSTANCE GetResourceHandle();
void SetResourceHandle(HINSTANCE module);

// The text of string id from the current resource handle; empty when there is none.
std::wstring LoadStr(UINT id);
