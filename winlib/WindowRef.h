#pragma once
// A window handle registered under a lock, which another thread may post to.
#include <windows.h>

#include "CritSec.h"

// The owner registers its window and clears it when the window stops being the one to
// reach; other threads post through it. A post to a window that is gone, or to none,
// fails harmlessly: only the handle is kept, never a pointer to the object behind it.
class WindowRef {
public:
    WindowRef() = default;
    WindowRef(const WindowRef&) = delete;
    WindowRef& operator=(const WindowRef&) = delete;

    void Set(HWND window);
    // Clears only when window is still the registered one, so a late clear by an old owner
    // cannot drop its successor's registration.
    void ClearIf(HWND window);
    void Clear() { Set(nullptr); }
    HWND Get() const;
    bool IsSet() const { return Get() != nullptr; }

    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // To the parent of the registered window (a wizard page's sheet).
    bool PostToParent(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Sent without the lock held; a window that is gone or hangs gives false and result 0.
    bool Send(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr, UINT timeoutMs = 5000) const;

private:
    mutable CCritSec m_lock;
    HWND m_window = nullptr;
};
