#pragma once
// The words of the peer-query datagrams on UDP 1028 (UTF-16LE, no terminator, no header).
#include <string>

namespace PeerQuery {

constexpr wchar_t kQuery[] = L"QUERY"; // "QUERY <asker's MAC>": the connected-device list, please
constexpr wchar_t kList[] = L"RSP";    // "RSP <list>": the group owner's answer
constexpr wchar_t kPort[] = L"PORT";   // "PORT ?" and its answer "PORT 21" or "PORT 0"
constexpr wchar_t kAsk[] = L"?";
constexpr size_t kMaxChars = 8192;     // one datagram of at most 16384 bytes

std::wstring Request(const wchar_t* word, const std::wstring& argument);
// When the trimmed text starts with the word, standing alone, the trimmed rest after it.
bool TextAfterWord(const wchar_t* text, size_t chars, const wchar_t* word, std::wstring& rest);

} // namespace PeerQuery
