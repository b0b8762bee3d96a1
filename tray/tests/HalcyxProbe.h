#pragma once
// Looks at a running Halcyx from outside: its window, which icon it shows, its end.
#include <windows.h>
#include <shellapi.h>

#include <initializer_list>

// The id of the tray icon that the window has in the notification area (101, 151, 152), or
// 0 for none: the shell modifies only an icon that exists.
inline UINT ShownTrayIcon(HWND window)
{
    for (UINT id : {101u, 151u, 152u}) {
        NOTIFYICONDATAW probe{};
        probe.cbSize = 952;
        probe.hWnd = window;
        probe.uID = id;
        if (Shell_NotifyIconW(NIM_MODIFY, &probe)) return id;
    }
    return 0;
}

inline const wchar_t* StatusOfIcon(UINT id)
{
    return id == 101 ? L"available" : id == 151 ? L"connected" : id == 152 ? L"unavailable" : L"no icon";
}

inline HWND WaitForHalcyxWindow(DWORD ms)
{
    for (ULONGLONG end = GetTickCount64() + ms;; Sleep(20)) {
        HWND w = FindWindowW(nullptr, L"CHalcyxMainWindow");
        if (w || GetTickCount64() > end) return w;
    }
}

inline UINT WaitForTrayIcon(HWND window, DWORD ms, UINT want = 0)
{
    for (ULONGLONG end = GetTickCount64() + ms;; Sleep(50)) {
        UINT id = ShownTrayIcon(window);
        if ((want ? id == want : id != 0) || GetTickCount64() > end) return id;
    }
}
