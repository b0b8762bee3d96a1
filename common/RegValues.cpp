// Checked readers of registry values.
#include "RegValues.h"

#include <cstring>
#include <vector>

// Reads registry values with type and size checked before the caller's output is written. QueryRaw
// fetches the bytes into a buffer of the largest accepted size, then NumberFromValue or
// TextFromValue converts them. A wrong type ends as ERROR_INVALID_DATATYPE, a value that is too
// large as ERROR_MORE_DATA, and on failure the output keeps its old content.
bool NumberFromValue(DWORD type, const BYTE* data, DWORD size, DWORD maxBytes, unsigned long long& number)
{
    if (type != REG_DWORD && type != REG_QWORD && type != REG_BINARY) return false;
    if (size == 0 || size > maxBytes || size > sizeof(number)) return false;
    unsigned long long value = 0;
    // The zeroed value fills up the missing high bytes: the two bytes 34 12 give 0x1234.
    memcpy(&value, data, size);
    number = value;
    return true;
}

bool TextFromValue(DWORD type, const BYTE* data, DWORD size, wchar_t* text, size_t chars)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // With no room even for the terminator, chars - 1 below would wrap to a huge limit.
    if (chars == 0) return false;
    const wchar_t* src = reinterpret_cast<const wchar_t*>(data);
    size_t n = 0;
    const size_t stored = size / sizeof(wchar_t);
    // Stored text may lack a terminator, so the byte count bounds the loop too. A size of 7 gives
    // 3 whole characters, and chars of 4 copies at most 3.
    while (n < stored && n < chars - 1) {
        wchar_t c;
        memcpy(&c, src + n, sizeof(c));
        if (!c) break;
        text[n++] = c;
    }
    text[n] = L'\0';
    return true;
}

bool TextFits(const BYTE* data, DWORD size, DWORD maxBytes)
{
    if (size <= maxBytes) return true;
    // Only a terminator may exceed the limit: with maxBytes 8, a size of 10 ending in two zero
    // bytes passes, while 9 does not.
    return size == maxBytes + sizeof(wchar_t) && data[size - 1] == 0 && data[size - 2] == 0;
}

namespace {

LONG QueryRaw(HKEY key, const wchar_t* name, DWORD maxBytes, std::vector<BYTE>& data, DWORD& type)
{
    data.assign(maxBytes, 0);
    // Goes in as the buffer's capacity and comes back as the stored size, to which data is then
    // cut.
    DWORD size = maxBytes;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    if (rc == ERROR_SUCCESS) data.resize(size);
    return rc;
}

} // namespace

LONG QueryNumber(HKEY key, const wchar_t* name, DWORD maxBytes, unsigned long long& number)
{
    std::vector<BYTE> data;
    DWORD type = 0;
    LONG rc = QueryRaw(key, name, maxBytes, data, type);
    if (rc != ERROR_SUCCESS) return rc;
    return NumberFromValue(type, data.data(), (DWORD)data.size(), maxBytes, number) ? ERROR_SUCCESS
                                                                                     : ERROR_INVALID_DATATYPE;
}

LONG QueryDword(HKEY key, const wchar_t* name, DWORD& number)
{
    unsigned long long value = 0;
    LONG rc = QueryNumber(key, name, sizeof(DWORD), value);
    // Nothing is lost in the cast, since QueryNumber was limited to four bytes.
    if (rc == ERROR_SUCCESS) number = (DWORD)value;
    return rc;
}

LONG QueryText(HKEY key, const wchar_t* name, DWORD maxBytes, wchar_t* text, size_t chars)
{
    std::vector<BYTE> data;
    DWORD type = 0;
    // The extra character lets a text of full length arrive with its terminator; TextFits then
    // judges it.
    LONG rc = QueryRaw(key, name, maxBytes + sizeof(wchar_t), data, type);
    if (rc != ERROR_SUCCESS) return rc;
    if (!TextFits(data.data(), (DWORD)data.size(), maxBytes)) return ERROR_MORE_DATA;
    return TextFromValue(type, data.data(), (DWORD)data.size(), text, chars) ? ERROR_SUCCESS
                                                                              : ERROR_INVALID_DATATYPE;
}

std::vector<std::wstring> SubkeyNames(HKEY key)
{
    std::vector<std::wstring> names;
    DWORD count = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0; index < count; ++index) {
        // Key names have at most 255 characters, so this holds any of them with its terminator. An
        // entry that fails to read is skipped.
        wchar_t name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
            names.emplace_back(name, chars);
    }
    return names;
}
