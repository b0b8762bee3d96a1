// Making, checking and reading device item ids.
#include "DeviceItemId.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>

namespace DeviceItemId {
namespace {

// Builds item ids as raw bytes and reads them back. Numbers are put together byte by byte, low
// byte first, because the name starts at the odd offset 11. The readers GetMac and GetName check
// an id with IsValid first, and CopyName and DupName go through GetName.
USHORT ReadU16(const BYTE* p) { return USHORT(p[0] | (p[1] << 8)); }
const BYTE* Bytes(PCUITEMID_CHILD id) { return reinterpret_cast<const BYTE*>(id); }

} // namespace

bool IsValid(PCUITEMID_CHILD id)
{
    if (!id) return false;
    const BYTE* p = Bytes(id);
    USHORT cb = ReadU16(p);
    if (cb < kHeaderBytes + 2 || ReadU16(p + 2) != kSignature) return false;
    size_t cch = p[10];
    if (cch == 0 || kHeaderBytes + 2 * cch > cb) return false;
    // A zero within the claimed characters is what lets GetName run without a bound of its own.
    for (size_t i = 0; i < cch; ++i)
        if (ReadU16(p + kHeaderBytes + 2 * i) == 0) return true;
    return false;
}

bool IsValidList(PCUIDLIST_RELATIVE list)
{
    if (!list || list->mkid.cb == 0) return false;
    // A valid id has a cb of at least 13, so each step moves forward.
    for (auto id = list; id->mkid.cb; id = reinterpret_cast<PCUIDLIST_RELATIVE>(Bytes(id) + id->mkid.cb))
        if (!IsValid(id)) return false;
    return true;
}

UniquePidl Make(const std::wstring& name, const BYTE mac[6])
{
    size_t n = name.size();
    if (n > kMaxNameChars) return nullptr;
    // Header 11, name 2n, its zero 2, and 2 spare zero bytes: a name of 4 characters gives 23. The
    // allocation adds 2 more for the list terminator.
    size_t cb = 2 * n + 15;
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(cb + 2));
    if (!p) return nullptr;
    std::memset(p, 0, cb + 2);
    p[0] = BYTE(cb);
    p[1] = BYTE(cb >> 8);
    p[2] = BYTE(kSignature);
    p[3] = BYTE(kSignature >> 8);
    std::memcpy(p + 4, mac, 6);
    p[10] = BYTE(n + 1);
    std::memcpy(p + kHeaderBytes, name.data(), 2 * n);
    return UniquePidl(reinterpret_cast<ITEMIDLIST*>(p));
}

HRESULT GetMac(PCUITEMID_CHILD id, BYTE mac[6])
{
    if (!IsValid(id)) return E_INVALIDARG;
    std::memcpy(mac, Bytes(id) + 4, 6);
    return S_OK;
}

HRESULT GetName(PCUITEMID_CHILD id, std::wstring& name)
{
    if (!IsValid(id)) return E_INVALIDARG;
    const BYTE* p = Bytes(id) + kHeaderBytes;
    name.clear();
    for (USHORT c; (c = ReadU16(p)) != 0; p += 2) name.push_back(wchar_t(c));
    return S_OK;
}

HRESULT CopyName(PCUITEMID_CHILD id, wchar_t* buffer, size_t chars)
{
    if (!buffer || chars == 0) return E_INVALIDARG;
    buffer[0] = 0;
    std::wstring name;
    HRESULT hr = GetName(id, name);
    if (FAILED(hr)) return hr;
    wcsncpy_s(buffer, chars, name.c_str(), _TRUNCATE);
    return S_OK;
}

HRESULT DupName(PCUITEMID_CHILD id, wchar_t** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    std::wstring name;
    HRESULT hr = GetName(id, name);
    if (FAILED(hr)) return hr;
    return SHStrDupW(name.c_str(), out);
}

} // namespace DeviceItemId
