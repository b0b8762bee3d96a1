#pragma once
// Checked readers of registry values of the wrong type or size.
#include <windows.h>

#include "TextUtil.h"

#include <string>
#include <vector>

// Checked readers for registry values that other programs may have written: a value of the
// wrong type or size is refused (ERROR_INVALID_DATATYPE / ERROR_MORE_DATA), never half used.

// A number of at most maxBytes bytes, stored as REG_DWORD, REG_QWORD or REG_BINARY.
bool NumberFromValue(DWORD type, const BYTE* data, DWORD size, DWORD maxBytes, unsigned long long& number);
// Text up to its first NUL and at most chars - 1 characters, always terminated.
bool TextFromValue(DWORD type, const BYTE* data, DWORD size, wchar_t* text, size_t chars);

// A stored text of at most maxBytes. Wine hands out a text value that lacks its NUL with
// one added (and refuses a buffer of the stored size), so that NUL may go beyond the bound;
// readers query with maxBytes + sizeof(wchar_t).
bool TextFits(const BYTE* data, DWORD size, DWORD maxBytes);

LONG QueryNumber(HKEY key, const wchar_t* name, DWORD maxBytes, unsigned long long& number);
LONG QueryDword(HKEY key, const wchar_t* name, DWORD& number);
// maxBytes bounds the stored value; the text is bounded by chars.
LONG QueryText(HKEY key, const wchar_t* name, DWORD maxBytes, wchar_t* text, size_t chars);

// Names of the subkeys of key, at most 255 characters each, in enumeration order.
std::vector<std::wstring> SubkeyNames(HKEY key);

