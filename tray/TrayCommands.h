#pragma once
// The main window's command ids (shared by the menu and the pipe servers) and its timers.
#include <windows.h>

enum TrayCommand : WORD {
    ID_SHOW_DEVICES = 100,
    ID_ADD_DEVICE = 101,
    ID_SETTINGS = 102,
    ID_LISTEN = 104,
    ID_RECEIVE_FILES = 106,
    ID_ADD_DEVICE_SENDTO = 107,
    ID_DISCONNECT = 108,
    ID_STORED_DEVICE_FIRST = 500,
    ID_STORED_DEVICE_LAST = 600,
};

constexpr UINT_PTR TIMER_STATUS_POLL = 10102;
constexpr UINT_PTR TIMER_STATUS_FIRST = 10103;

// The icon of a connection status, which is also the icon's id in the notification area.
inline UINT IconIdForStatus(DWORD status)
{
    return status == 2 ? 151 : status == 3 ? 152 : 101;
}
inline bool IsTrayIconId(UINT id)
{
    return id == 101 || id == 151 || id == 152;
}
