#pragma once
// A message box whose text and title are string ids of the current resource handle.
#include <windows.h>

// Returns the button pressed, or 0 when a text cannot be loaded (no box is shown then).
int MessageBoxById(HWND owner, UINT textId, UINT titleId, UINT type = MB_OK | MB_ICONEXCLAMATION);
