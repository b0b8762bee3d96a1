#pragma once
// The tray's private window messages and timer ids.
#include <windows.h>

// To the main window.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;
constexpr UINT WM_CONN_PROGRESS = WM_USER + 2;    // wParam 1 show (lParam peer index), 0 close
constexpr UINT WM_CONN_FAILED = WM_USER + 3;
constexpr UINT WM_CANCEL_CONNECT = WM_USER + 5;
constexpr UINT WM_SENDTO_LINK_READY = WM_USER + 7;
// To the connection-progress window.
constexpr UINT WM_CONN_PROGRESS_DEVICE = WM_USER + 4;
// To the receive wait page.
constexpr UINT WM_RECEIVE_WAIT_RESTART = WM_USER + 6;
constexpr UINT WM_RECEIVE_NO_ADDRESS = WM_USER + 9;
// To the registered wizard page.
constexpr UINT WM_UPDATE_STATUS_TEXT = WM_USER + 8;

// The main window's listen timer.
constexpr UINT_PTR TIMER_LISTEN = 10101;
