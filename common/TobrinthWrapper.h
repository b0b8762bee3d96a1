#pragma once
// Keeps the resource library loaded and current while texts are loaded.
#include <windows.h>

// Brackets code that loads texts: while at least one wrapper lives, the resource library
// Tobrinth is loaded and is the current resource handle (GetResourceHandle, LoadStr);
// when the last one goes, the library is freed and the program's own module is the
// resource handle again. Without the library, text loads in the bracket find nothing.
// Dialog templates, icons and cursors must be taken from the own module, not in a bracket.
class TobrinthWrapper {
public:
    TobrinthWrapper() { LoadResourceDll(); }
    virtual ~TobrinthWrapper() { UnloadResourceDll(); }
    TobrinthWrapper(const TobrinthWrapper&) = delete;
    TobrinthWrapper& operator=(const TobrinthWrapper&) = delete;

    // One use more; true when the library is loaded after the call. A failed load still
    // counts as a use: every call is balanced by one UnloadResourceDll.
    static bool LoadResourceDll();
    static void UnloadResourceDll();
};
