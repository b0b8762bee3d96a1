/*
 * Keeps two process-wide module handles in atomics, so threads can read them without a lock, and
 * loads strings through whichever one GetResourceHandle picks at that moment.
 */
#include "ResourceHandle.h"

#include <atomic>

namespace {
std::atomic<HINSTANCE> g_instance{nullptr};
std::atomic<HINSTANCE> g_resource{nullptr};
} // namespace

HINSTANCE GetInstanceHandle()
{
    return g_instance.load();
}

void SetInstanceHandle(HINSTANCE module)
{
    g_instance.store(module);
    g_resource.store(module);
}

HINSTANCE GetResourceHandle()
{
    HINSTANCE resource = g_resource.load();
    return resource ? resource : g_instance.load();
}

void SetResourceHandle(HINSTANCE module)
{
    g_resource.store(module);
}

std::wstring LoadStr(UINT id)
{
    // A zero buffer size hands back a pointer into the string table (not terminated).
    const wchar_t* text = nullptr;
    int length = LoadStringW(GetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
    // An id with no string gives length 0, and the pointer is then not used.
    if (length <= 0 || !text) return std::wstring();
    return std::wstring(text, (size_t)length);
}
