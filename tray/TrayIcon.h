#pragma once
// The notification-area icon record and its balloons, under one lock for every thread.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "CritSec.h"

class CTrayIcon {
public:
    // The record's size up to and including dwInfoFlags: the GUID stays outside it, so the
    // shell identifies the icon by window and id.
    static constexpr DWORD kRecordSize = 952;

    CTrayIcon();
    void SetWindow(HWND window) { m_window = window; }
    // Icons by status: 1 available, 2 connected, 3 unavailable; the caller keeps them.
    void SetIcons(HICON available, HICON connected, HICON unavailable);

    // Puts the icon of the status in place; reAdd after "TaskbarCreated".
    bool Update(DWORD status, bool reAdd, const std::wstring& tip);
    // Empty texts remove the balloon.
    bool Balloon(const std::wstring& text, const std::wstring& title);
    // The icon's id, 0 before it was added.
    UINT CurrentId() const;
    void Remove();

private:
    bool Add(UINT id, const std::wstring& tip);

    mutable CCritSec m_lock;
    NOTIFYICONDATAW m_data;
    HWND m_window = nullptr;
    HICON m_icons[3] = {};
};
