#pragma once
// What a library built with the static C++ runtime hands back when it is unloaded.
#include <windows.h>

// For DllMain's DLL_PROCESS_DETACH. The runtime's reserve for exceptions (about 73 KiB,
// taken when the library is loaded) outlives FreeLibrary: a library loaded and freed again
// and again (texts loaded on demand, a shell extension) would leave one behind each time.
// Nothing is done at process end (reserved set): the process gives it all back.
void ReleaseModuleRuntime(LPVOID reserved);
