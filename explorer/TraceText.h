// Wide texts for Corvane's narrow traces.
#pragma once
#include <string>

// Characters outside ASCII become "?": a trace shows the text's shape, never a code page's guess.
inline std::string TraceText(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}
