// Owners for item-id lists and strings from the shell's task allocator.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <shtypes.h>

#include <memory>

struct CoTaskMemDeleter {
    void operator()(void* p) const { ::CoTaskMemFree(p); }
};

using UniquePidl = std::unique_ptr<ITEMIDLIST, CoTaskMemDeleter>;
using UniqueCoString = std::unique_ptr<wchar_t, CoTaskMemDeleter>;
