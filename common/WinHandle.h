#pragma once
#include <windows.h>

// Sole owner of a kernel handle (event, thread); closed with its owner.
class CWinHandle {
public:
    CWinHandle() = default;
    explicit CWinHandle(HANDLE handle) : m_handle(handle) {}
    ~CWinHandle() { Close(); }
    CWinHandle(const CWinHandle&) = delete;
    CWinHandle& operator=(const CWinHandle&) = delete;

    void Reset(HANDLE handle = nullptr)
    {
        Close();
        m_handle = handle;
    }
    HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    void Close()
    {
        if (m_handle) ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    HANDLE m_handle = nullptr;
};

// An unnamed manual-reset event, created non-signalled.
inline HANDLE CreateManualResetEvent()
{
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
