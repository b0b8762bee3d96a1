// Texts and controls shared by the send wizard's pages and the chooser, over the common page setup.
#pragma once
#include "CmnPageSetup.h"
#include "Handle.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The strings, in the order asked, loaded inside one acquire and release of the resource library.
std::vector<std::wstring> LoadTexts(std::initializer_list<UINT> ids);
// The format's first %d (or %u) replaced by the number.
std::wstring FormatNumber(const std::wstring& format, uint64_t number);
// An icon of the program's module at size x size pixels, shown in the static control.
UniqueIcon ShowPicture(HWND dialog, int controlId, UINT iconId, int size);
// Mistrel's busy cursor in the static control; the page keeps it.
UniqueIcon ShowBusyCursor(HWND dialog, int controlId);
void ShowItems(HWND dialog, std::initializer_list<int> ids, bool show);
void SetItemText(HWND dialog, int id, const std::wstring& text);
std::wstring GetItemText(HWND dialog, int id);
