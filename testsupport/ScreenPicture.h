#pragma once
// Pictures of windows for people to look at, made by the disabled screenshot cases.
#include <windows.h>

#include <string>

// The window as the screen shows it, saved as NAME.bmp (24 bits) under the folder named by
// SCREENS_DIR; nothing when that is not set. False when the picture could not be written.
bool SaveScreenPicture(HWND window, const std::wstring& name);
// The pixels of the screen inside area (screen coordinates), such as a menu with its open submenu.
bool SaveScreenPicture(const RECT& area, const std::wstring& name);
