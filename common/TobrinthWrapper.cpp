// The use count that keeps the resource library loaded and current.
#include "TobrinthWrapper.h"

#include "ResourceHandle.h"
#include "ResourceLibrary.h"
#include "Trace.h"

#include <string>

namespace {

// Shared by all wrappers of the program; the lock lives as long as the program.
struct TobrinthBinding {
    TobrinthBinding() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    HMODULE library = nullptr; // the main file
    HMODULE texts = nullptr;   // its language file, when opened by us
    volatile LONG useCount = 0;
};

TobrinthBinding& Binding()
{
    static TobrinthBinding binding;
    return binding;
}

class BindingLock {
public:
    BindingLock() { EnterCriticalSection(&Binding().lock); }
    ~BindingLock() { LeaveCriticalSection(&Binding().lock); }
    BindingLock(const BindingLock&) = delete;
    BindingLock& operator=(const BindingLock&) = delete;
};

// "<folder of the own module>\Tobrinth.dll", or empty when the name has no folder.
std::wstring PathNextToOwnModule()
{
    HINSTANCE own = GetInstanceHandle();
    if (!own) TraceInfo(L"TobrinthWrapper::Instance Value is NULL\n");
    wchar_t name[256] = {};
    DWORD n = GetModuleFileNameW(own, name, 256);
    if (n == 0 || n >= 256) return std::wstring(); // a cut name would point elsewhere
    std::wstring path(name, n);
    size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0) return std::wstring();
    return path.substr(0, slash + 1) + kTobrinthFileName;
}

void BindLibrary(TobrinthBinding& b)
{
    std::wstring path = PathNextToOwnModule();
    HMODULE library = path.empty() ? nullptr : LoadLibraryW(path.c_str());
    TraceInfo(L"Resource DLL Path name:%s\n", path.c_str());
    if (!library) library = LoadLibraryByName(kTobrinthFileName);
    if (!library) {
        DWORD error = GetLastError();
        TraceError(L"Failed to load resource DLL:%x\n", error);
        return;
    }
    b.library = library;
    b.texts = LoadLanguageFile(library);
    SetResourceHandle(b.texts ? b.texts : b.library);
    TraceInfo(L"Loaded resource DLL\n");
}

} // namespace

bool TobrinthWrapper::LoadResourceDll()
{
    TobrinthBinding& b = Binding();
    BindingLock guard;
    InterlockedIncrement(&b.useCount);
    if (!b.library) BindLibrary(b);
    return b.library != nullptr;
}

void TobrinthWrapper::UnloadResourceDll()
{
    TobrinthBinding& b = Binding();
    BindingLock guard;
    if (b.useCount == 1 && b.library) {
        SetResourceHandle(GetInstanceHandle());
        if (b.texts) FreeLibrary(b.texts);
        FreeLibrary(b.library);
        b.texts = nullptr;
        b.library = nullptr;
        TraceInfo(L"Unloaded resource DLL\n");
    }
    if (b.useCount > 0) InterlockedDecrement(&b.useCount);
}
