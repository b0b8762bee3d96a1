#pragma once
// Helpers of the receive tests: a condition polled with a deadline, and a text of the resource library.
#include "ResourceHandle.h"
#include "TobrinthWrapper.h"

#include <windows.h>

#include <functional>
#include <string>

// True as soon as done() holds; false when the deadline passes first. The windows under test
// run on threads of their own, so this thread only looks.
inline bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000)
{
    ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(10);
    }
    return true;
}

inline std::wstring Text(UINT id)
{
    TobrinthWrapper texts;
    return LoadStr(id);
}
