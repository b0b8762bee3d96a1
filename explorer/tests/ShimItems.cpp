// The shim items: a display name and the MAC property, nothing else.
#include "ShimItems.h"

#include "ComObject.h"
#include "CorvaneGuids.h"

#include <propvarutil.h>
#include <shlwapi.h>

using Microsoft::WRL::ComPtr;

namespace {

// Provides in-memory shell items and arrays for callers that read a display name and one property.
// An item answers each name form with the same string and builds its property value afresh from
// the stored ShimProperty; the rest of its interface methods answer E_NOTIMPL. The array holds
// counted references, so its items live at least as long as it does. The Make functions create
// both kinds through ComObject and hand them out as ComPtr, and MacItems joins the two steps.
class ShimItem final : public ComObject<IShellItem2> {
public:
    ShimItem(std::wstring name, ShimProperty mac) : m_name(std::move(name)), m_mac(std::move(mac)) {}

    STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override { return Fail(ppv); }
    STDMETHODIMP GetParent(IShellItem** out) override { return Fail(out); }
    // The SIGDN is ignored, so a request for a parsing name also gets the plain name. The caller
    // frees the copy with CoTaskMemFree.
    STDMETHODIMP GetDisplayName(SIGDN, LPWSTR* out) override { return SHStrDupW(m_name.c_str(), out); }
    STDMETHODIMP GetAttributes(SFGAOF, SFGAOF* out) override { return Fail(out); }
    STDMETHODIMP Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override { return Fail(ppv); }
    STDMETHODIMP GetPropertyStoreWithCreateObject(GETPROPERTYSTOREFLAGS, IUnknown*, REFIID, void** ppv) override { return Fail(ppv); }
    STDMETHODIMP GetPropertyStoreForKeys(const PROPERTYKEY*, UINT, GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override { return Fail(ppv); }
    STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) override { return Fail(ppv); }
    STDMETHODIMP Update(IBindCtx*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        // Cleared first, so a caller that runs PropVariantClear after a failure finds VT_EMPTY.
        PropVariantInit(value);
        // Other keys are refused before the stored result is looked at, so m_mac.hr applies to the
        // MAC key alone.
        if (!SameKey(key, PKEY_QUINTREL_MAC_ADDRESS)) return E_INVALIDARG;
        if (FAILED(m_mac.hr)) return m_mac.hr;
        // The two string kinds come from different allocators, and PropVariantClear picks the
        // matching free by vt: the tag and the allocation must agree.
        if (m_mac.vt == VT_BSTR) {
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(m_mac.text.c_str());
        } else if (m_mac.vt == VT_LPWSTR) {
            // The tag is set only after the copy worked; otherwise the value stays VT_EMPTY.
            return SHStrDupW(m_mac.text.c_str(), &value->pwszVal) == S_OK ? (value->vt = VT_LPWSTR, S_OK) : E_OUTOFMEMORY;
        } else {
            // A vt that is neither string kind ends here: the stored text is ignored and the
            // caller gets an integer where it may expect a string.
            value->vt = VT_I4;
            value->lVal = 42;
        }
        return S_OK;
    }
    STDMETHODIMP GetCLSID(REFPROPERTYKEY, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileTime(REFPROPERTYKEY, FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInt32(REFPROPERTYKEY, int*) override { return E_NOTIMPL; }
    STDMETHODIMP GetString(REFPROPERTYKEY, LPWSTR* out) override { return Fail(out); }
    STDMETHODIMP GetUInt32(REFPROPERTYKEY, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetUInt64(REFPROPERTYKEY, ULONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBool(REFPROPERTYKEY, BOOL*) override { return E_NOTIMPL; }

protected:
    // IShellItem2 derives from IShellItem, so the same object serves both; MakeShimItem asks for
    // this base interface.
    void* QueryBase(REFIID riid) override { return riid == __uuidof(IShellItem) ? static_cast<IShellItem*>(this) : nullptr; }

private:
    template <class T>
    static HRESULT Fail(T* out)
    {
        // T() is null for an interface or string pointer and 0 for SFGAOF.
        if (out) *out = T();
        return E_NOTIMPL;
    }

    std::wstring m_name;
    ShimProperty m_mac;
};

// Answers only the count and access by index. Enumeration is refused, so a caller has to loop from
// 0 up to GetCount.
class ShimArray final : public ComObject<IShellItemArray> {
public:
    explicit ShimArray(std::vector<ComPtr<IShellItem>> items) : m_items(std::move(items)) {}

    STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override { return None(ppv); }
    STDMETHODIMP GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** ppv) override { return None(ppv); }
    STDMETHODIMP GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** ppv) override { return None(ppv); }
    STDMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCount(DWORD* count) override
    {
        *count = DWORD(m_items.size());
        return S_OK;
    }
    STDMETHODIMP GetItemAt(DWORD index, IShellItem** out) override
    {
        *out = nullptr;
        // With two items, index 2 gives E_FAIL and a null pointer.
        if (index >= m_items.size()) return E_FAIL;
        // CopyTo adds a reference, which the caller must release.
        return m_items[index].CopyTo(out);
    }
    STDMETHODIMP EnumItems(IEnumShellItems** out) override { return None(out); }

private:
    template <class T>
    static HRESULT None(T* out)
    {
        if (out) *out = T();
        return E_NOTIMPL;
    }
    std::vector<ComPtr<IShellItem>> m_items;
};

} // namespace

ComPtr<IShellItem> MakeShimItem(const std::wstring& name, const ShimProperty& mac)
{
    ComPtr<IShellItem> item;
    ComObject<IShellItem2>::CreateInstance<ShimItem>(IID_PPV_ARGS(&item), name, mac);
    return item;
}

// The array keeps its own copy of the vector, so the caller's list may change or go afterwards.
ComPtr<IShellItemArray> MakeShimArray(const std::vector<ComPtr<IShellItem>>& items)
{
    ComPtr<IShellItemArray> array;
    ComObject<IShellItemArray>::CreateInstance<ShimArray>(IID_PPV_ARGS(&array), items);
    return array;
}

ComPtr<IShellItemArray> MacItems(size_t count, const std::wstring& macText, const std::wstring& name)
{
    std::vector<ComPtr<IShellItem>> items;
    // Each pass makes a separate object, so the items are equal in content but differ in identity.
    for (size_t i = 0; i < count; ++i) items.push_back(MakeShimItem(name, {S_OK, VT_BSTR, macText}));
    return MakeShimArray(items);
}
