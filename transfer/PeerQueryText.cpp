// Building and reading the peer-query datagrams.
#include "PeerQueryText.h"

#include "TextUtil.h"

#include <cwctype>

namespace PeerQuery {

std::wstring Request(const wchar_t* word, const std::wstring& argument)
{
    return std::wstring(word) + L" " + argument;
}

bool TextAfterWord(const wchar_t* text, size_t chars, const wchar_t* word, std::wstring& rest)
{
    // Cleared before the first check, so a false return leaves rest empty.
    rest.clear();
    if (!text) return false;
    std::wstring trimmed = TrimText(std::wstring(text, chars));
    std::wstring head(word);
    if (trimmed.compare(0, head.size(), head) != 0) return false;
    // The word must stand alone: for PORT, "PORT 21" leaves "21" and a bare "PORT" an empty rest,
    // while "PORTS 21" is refused.
    if (trimmed.size() > head.size() && !iswspace(trimmed[head.size()])) return false;
    rest = TrimText(trimmed.substr(head.size()));
    return true;
}

} // namespace PeerQuery
