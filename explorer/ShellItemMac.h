// A selected device's MAC and name read from the shell's items, and its status asked of the tray.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "TrayRequests.h"

#include <string>

// Exactly "xx:xx:xx:xx:xx:xx" in hexadecimal digits of either case.
bool getMacFromString(const std::wstring& text, BYTE mac[6]);
// Borrows the item. name may be null.
bool getMacFromIShellItem(IShellItem* item, BYTE mac[6], std::wstring* name);
bool getMacFromIShellItemArray(IShellItemArray* items, BYTE mac[6]);
bool getNameMacFromIShellItemArray(IShellItemArray* items, BYTE mac[6], std::wstring& name);
// Status of item 0 as the tray answers it; unreachable when no MAC can be read.
TrayStatus s_GetConnectionStatus(IShellItemArray* items);
