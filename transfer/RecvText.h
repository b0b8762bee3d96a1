#pragma once
// Texts of the receive pages: one-argument formats from the resource library, control texts.
#include <windows.h>

#include <string>

// The format with its one %s replaced by the argument; the argument alone for an empty format.
std::wstring FormatText(const std::wstring& format, const std::wstring& argument);
// The format with its one %d replaced by the number.
std::wstring FormatNumber(const std::wstring& format, DWORD number);
std::wstring ControlText(HWND dialog, int id);
