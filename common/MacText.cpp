// MAC addresses as text and as 6 bytes.
#include "MacText.h"
#include "TextUtil.h"

#include <cstdio>
#include <cstdlib>

namespace {

// One part as strtol reads it in base 16; only its low byte is kept.
BYTE ParseHexPart(const std::wstring& part)
{
    if (part.empty()) return 0;
    int n = WideCharToMultiByte(CP_THREAD_ACP, 0, part.c_str(), (int)part.size(), nullptr, 0, nullptr, nullptr);
    std::string narrow(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_THREAD_ACP, 0, part.c_str(), (int)part.size(), &narrow[0], n, nullptr, nullptr);
    return (BYTE)(strtol(narrow.c_str(), nullptr, 16) & 0xFF);
}

} // namespace

bool FormatMacText(const BYTE mac[6], std::wstring& text)
{
    wchar_t buf[32];
    _snwprintf_s(buf, 32, _TRUNCATE, L"%02x:%02x:%02x:%02x:%02x:%02x",
                 mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    text = buf;
    return !text.empty() && text != L"00:00:00:00:00:00";
}

bool ParseMacText(const std::wstring& input, BYTE mac[6])
{
    if (input.empty()) return false;
    std::wstring rest = TrimText(input);
    for (int i = 0; i < 6; ++i) mac[i] = 0;
    for (int i = 0; i < 5; ++i) {
        size_t colon = rest.find(L':');
        if (colon == std::wstring::npos) return false;
        mac[i] = ParseHexPart(rest.substr(0, colon));
        rest.erase(0, colon + 1);
    }
    // A text with extra colons leaves them in the sixth part, which strtol stops at.
    mac[5] = ParseHexPart(rest);
    return true;
}

bool IsMacText(const std::wstring& text)
{
    if (text.size() != 17) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool colon = i % 3 == 2;
        wchar_t c = text[i];
        bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
        if (colon ? c != L':' : !hex) return false;
    }
    return true;
}
