#pragma once
// Capture of what this process writes to the debugger.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

// Collects what this process writes with OutputDebugString while the object lives.
// Windows raises the wide text first (0x4001000A) and the narrow one after it when the
// first is not handled; Wine raises only the narrow one. Both are taken, as wide text.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::wstring> Lines() const;
    std::wstring All() const;
    bool Contains(const std::wstring& text) const;
    void Clear();

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info);
    void Add(std::wstring text);

    PVOID m_handle = nullptr;
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_lines;
};
