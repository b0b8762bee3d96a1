// Texts, help box, link font and pictures shared by the send wizard's pages and the chooser.
#pragma once
#include "Handle.h"

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The strings, in the order asked, loaded inside one acquire and release of the resource library.
std::vector<std::wstring> LoadTexts(std::initializer_list<UINT> ids);
// The format's first %s (or %ls) replaced by the text; the text is never read as a format.
std::wstring FormatText(const std::wstring& format, const std::wstring& text);
// The format's first %d (or %u, %lu) replaced by the number.
std::wstring FormatNumber(const std::wstring& format, uint64_t number);
// The help box of the pages' links: string 173 under caption 122.
void ShowHelpBox(HWND owner);
// An underlined copy of the control's font, given to it; the page keeps the font.
UniqueGdiObject UnderlineFont(HWND control);
// An icon of the program's module at size x size pixels, shown in the static control.
UniqueIcon ShowPicture(HWND dialog, int controlId, UINT iconId, int size);
void ShowItems(HWND dialog, std::initializer_list<int> ids, bool show);
void SetItemText(HWND dialog, int id, const std::wstring& text);
std::wstring GetItemText(HWND dialog, int id);
