// Window handles registered under a lock.
#include "WindowRef.h"

void WindowRef::Set(HWND window)
{
    CAutoLock lock(m_lock);
    m_window = window;
}

void WindowRef::ClearIf(HWND window)
{
    CAutoLock lock(m_lock);
    // Comparing and clearing happen under one hold of the lock, so a Set from another thread
    // cannot fall between them.
    if (m_window == window) m_window = nullptr;
}

HWND WindowRef::Get() const
{
    CAutoLock lock(m_lock);
    return m_window;
}

bool WindowRef::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    CAutoLock lock(m_lock); // posting never blocks, so it may happen under the lock
    return m_window && IsWindow(m_window) && PostMessageW(m_window, message, wParam, lParam);
}

bool WindowRef::PostToParent(UINT message, WPARAM wParam, LPARAM lParam) const
{
    CAutoLock lock(m_lock);
    // For a top-level popup GetParent returns the owner instead of a parent.
    HWND parent = m_window && IsWindow(m_window) ? GetParent(m_window) : nullptr;
    return parent && PostMessageW(parent, message, wParam, lParam);
}

bool WindowRef::Send(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, UINT timeoutMs) const
{
    // Get releases the lock before the send. If it were held, a receiver that calls Set or ClearIf
    // from its own thread would block until the send timed out.
    HWND window = Get();
    DWORD_PTR r = 0;
    bool sent = window && IsWindow(window) &&
                SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, timeoutMs, &r);
    if (result) *result = sent ? (LRESULT)r : 0;
    return sent;
}
