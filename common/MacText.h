#pragma once
// MAC addresses as text and as 6 bytes.
#include <windows.h>
#include <string>

// MAC addresses as 6 bytes inside the system and as "xx:xx:xx:xx:xx:xx" text outside it.
// "00:00:00:00:00:00" stands for no address.
bool FormatMacText(const BYTE mac[6], std::wstring& text);
bool ParseMacText(const std::wstring& text, BYTE mac[6]);
// Exactly "xx:xx:xx:xx:xx:xx", hex digits of either case.
bool IsMacText(const std::wstring& text);
