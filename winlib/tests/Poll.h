#pragma once
// Waits for a condition with a deadline while pumping this thread's messages.
#include <windows.h>

#include <functional>

// True as soon as done() holds; false when the deadline passes first.
inline bool PollUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000)
{
    ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
