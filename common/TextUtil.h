#pragma once
// Small text helpers: trimming and lower case.
#include <string>

// White space off both ends.
std::wstring TrimText(const std::wstring& text);
// A-Z made a-z; other characters as they are (MAC texts and key names).
std::wstring LowerText(std::wstring text);
