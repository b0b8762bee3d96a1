// Run-time lookups of shell functions that may be missing, and their fallbacks.
#include "ShellUuids.h"
#include "ShellFallbacks.h"

#include "ComObject.h"

#include <shlwapi.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Calling a missing import aborts some shells at call time; look each one up instead.
template <class Fn>
Fn ShellProc(const char* name)
{
    // GetModuleHandleW neither loads the library nor adds a reference. A null result, for the
    // module or the function, sends the caller to its fallback.
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    return shell ? reinterpret_cast<Fn>(GetProcAddress(shell, name)) : nullptr;
}

class IconLocation final : public ComObject<IExtractIconW> {
public:
    // With _TRUNCATE, a path too long for the buffer is cut to fit instead of raising the invalid
    // parameter handler.
    IconLocation(const wchar_t* file, int index) : m_index(index) { wcsncpy_s(m_file, file, _TRUNCATE); }

    STDMETHODIMP GetIconLocation(UINT, LPWSTR file, UINT chars, int* index, UINT* flags) override
    {
        if (!file || !index || !flags || chars == 0) return E_INVALIDARG;
        wcsncpy_s(file, chars, m_file, _TRUNCATE);
        *index = m_index;
        *flags = 0;
        return S_OK;
    }
    // S_FALSE: the caller extracts the icon from the location itself.
    STDMETHODIMP Extract(LPCWSTR, UINT, HICON*, HICON*, UINT) override { return S_FALSE; }

private:
    wchar_t m_file[MAX_PATH] = {};
    int m_index;
};

} // namespace

HRESULT CreateDefaultExtractIcon(const wchar_t* file, int index, REFIID riid, void** ppv)
{
    using Fn = HRESULT(WINAPI*)(REFIID, void**);
    if (auto create = ShellProc<Fn>("SHCreateDefaultExtractIcon")) {
        ComPtr<IDefaultExtractIconInit> init;
        HRESULT hr = create(IID_PPV_ARGS(&init));
        if (SUCCEEDED(hr)) hr = init->SetNormalIcon(file, index);
        // Once the icon is set, the answer to riid is final, even a failure. Only a missing
        // function, a failed creation or a failed SetNormalIcon leads on to IconLocation.
        if (SUCCEEDED(hr)) return init->QueryInterface(riid, ppv);
    }
    return ComObject<IExtractIconW>::CreateInstance<IconLocation>(riid, ppv, file, index);
}

HRESULT CreateItemDataObject(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY ids, IDataObject** out)
{
    *out = nullptr;
    // On success the caller owns the reference in out.
    HRESULT hr = SHCreateDataObject(folder, count, ids, nullptr, IID_PPV_ARGS(out));
    if (SUCCEEDED(hr)) return hr;
    // The older id-list data object (shell32 ordinal 83) carries the same shell id list.
    using Fn = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, IDataObject**);
    // GetProcAddress accepts an ordinal in place of a name when it is packed this way. If the
    // ordinal is missing too, the error of the first attempt is returned.
    if (auto create = ShellProc<Fn>(MAKEINTRESOURCEA(83))) return create(folder, count, ids, out);
    return hr;
}

HRESULT CreateProgIdAssociations(const wchar_t* progId, REFIID riid, void** ppv)
{
    *ppv = nullptr;
    using Fn = HRESULT(WINAPI*)(const ASSOCIATIONELEMENT*, ULONG, REFIID, void**);
    if (auto create = ShellProc<Fn>("AssocCreateForClasses")) {
        // The element names its class by ProgID string, so its registry key handle stays null.
        ASSOCIATIONELEMENT element = {ASSOCCLASS_PROGID_STR, nullptr, progId};
        return create(&element, 1, riid, ppv);
    }
    // The fallback builds the same kind of query object by hand. Init must bind it to the ProgID
    // before it is handed out, and each step runs only if the one before it succeeded.
    ComPtr<IQueryAssociations> assoc;
    HRESULT hr = AssocCreate(CLSID_QueryAssociations, IID_PPV_ARGS(&assoc));
    if (SUCCEEDED(hr)) hr = assoc->Init(0, progId, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = assoc->QueryInterface(riid, ppv);
    return hr;
}
