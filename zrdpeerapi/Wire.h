/*
 * Packs values into a flat run of bytes and unpacks them again. Nothing in the bytes tells the
 * type, so a Reader must ask for fields in the order the Writer added them. Numbers are copied as
 * they lie in memory, while blobs and texts carry a U32 count in front. The first failed read
 * clears m_ok for good, which lets callers read a whole record and test Ok or AtEnd once.
 */
#pragma once
// Byte writer and bounded reader for the control pipe and the radio datagrams. The reader
// never trusts a length it reads: every field is checked against what is left.
#include <windows.h>
#include <cstring>
#include <string>
#include <vector>

namespace zrdsim {

using Bytes = std::vector<BYTE>;

class Writer {
public:
    Writer& U8(BYTE v) { return Raw(&v, 1); }
    Writer& U32(DWORD v) { return Raw(&v, 4); }
    Writer& Raw(const void* p, size_t n)
    {
        const BYTE* c = static_cast<const BYTE*>(p);
        m_bytes.insert(m_bytes.end(), c, c + n);
        return *this;
    }
    Writer& Blob(const Bytes& v) { U32(static_cast<DWORD>(v.size())); return Raw(v.data(), v.size()); }
    Writer& Text(const std::wstring& s)
    {
        U32(static_cast<DWORD>(s.size()));
        return Raw(s.data(), s.size() * sizeof(wchar_t));
    }
    const Bytes& Get() const { return m_bytes; }
    Bytes& Get() { return m_bytes; }

private:
    Bytes m_bytes;
};

// Borrows the bytes without copying them, so the source buffer must outlive the reader.
class Reader {
public:
    Reader(const BYTE* p, size_t n) : m_p(p), m_n(p ? n : 0) {}
    explicit Reader(const Bytes& v) : Reader(v.data(), v.size()) {}

    bool Raw(void* out, size_t len)
    {
        // m_pos does not exceed m_n, so the subtraction cannot wrap, whereas m_pos + len could.
        if (!m_ok || m_n - m_pos < len) {
            m_ok = false;
            memset(out, 0, len);
            return false;
        }
        memcpy(out, m_p + m_pos, len);
        m_pos += len;
        return true;
    }
    BYTE U8() { BYTE v = 0; Raw(&v, 1); return v; }
    DWORD U32() { DWORD v = 0; Raw(&v, 4); return v; }
    Bytes Blob(size_t max)
    {
        DWORD len = U32();
        if (!m_ok || len > max || m_n - m_pos < len) {
            m_ok = false;
            return {};
        }
        Bytes v(m_p + m_pos, m_p + m_pos + len);
        m_pos += len;
        return v;
    }
    std::wstring Text(size_t maxChars)
    {
        DWORD len = U32();
        // Counts in characters, not bytes: with 5 bytes left, 5 / 2 = 2 characters fit.
        if (!m_ok || len > maxChars || (m_n - m_pos) / sizeof(wchar_t) < len) {
            m_ok = false;
            return {};
        }
        std::wstring s(len, L'\0');
        memcpy(&s[0], m_p + m_pos, len * sizeof(wchar_t));
        m_pos += len * sizeof(wchar_t);
        return s;
    }
    bool Ok() const { return m_ok; }
    bool AtEnd() const { return m_ok && m_pos == m_n; }

private:
    const BYTE* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace zrdsim
