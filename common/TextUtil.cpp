// Small text helpers: trimming and lower case.
#include "TextUtil.h"

#include <cwctype>

std::wstring TrimText(const std::wstring& text)
{
    // For a text of nothing but white space, b reaches e and the result is empty.
    size_t b = 0, e = text.size();
    while (b < e && iswspace(text[b])) ++b;
    while (e > b && iswspace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::wstring LowerText(std::wstring text)
{
    // Plain ranges keep the result independent of the locale.
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = (wchar_t)(c - L'A' + L'a');
    return text;
}
