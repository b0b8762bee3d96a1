// The category provider, its two categorizers and the empty category enumeration.
#include "Categories.h"

#include "ComObject.h"
#include "CorvaneGuids.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// A resource text into the caller's buffer; E_FAIL when the library gave none.
HRESULT LoadInto(UINT id, wchar_t* buffer, UINT chars)
{
    // Once this check passes, the buffer ends up zero-ended on every path, because it is emptied
    // before the load. A text that does not fit is cut, not refused: "Address" in a buffer of 5
    // characters becomes "Addr", and the result is still S_OK.
    if (!buffer || chars == 0) return E_INVALIDARG;
    buffer[0] = 0;
    TobrinthWrapper texts;
    std::wstring text = LoadStr(id);
    if (text.empty()) return E_FAIL;
    wcsncpy_s(buffer, chars, text.c_str(), _TRUNCATE);
    return S_OK;
}

// Holds no ids at all: a request for one gets S_FALSE with a fetched count of 0, and a request for
// another number, 0 included, gets E_INVALIDARG. EnumCategories hands this out, so callers get an
// enumerator that ends at once.
class CFolderViewImplEnumGUID final : public ComObject<IEnumGUID> {
public:
    STDMETHODIMP Next(ULONG count, GUID*, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        return count == 1 ? S_FALSE : E_INVALIDARG;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        m_index += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_index = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumGUID** out) override
    {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ULONG m_index = 0;
};

// One categorizer per column key; the category is the first UTF-16 unit of the column text.
template <const PROPERTYKEY& Key>
class CFolderViewImplCategorizer final : public ComObject<ICategorizer> {
public:
    explicit CFolderViewImplCategorizer(IShellFolder2* folder) : m_folder(folder) {}

    STDMETHODIMP GetDescription(LPWSTR buffer, UINT chars) override { return LoadInto(IDS_CATEGORY_DESCRIPTION, buffer, chars); }

    // Fills categories in the order of ids. The first id whose column cannot be read ends the loop
    // with that error: entries before it are already written, those from it on are left untouched.
    STDMETHODIMP GetCategory(UINT count, PCUITEMID_CHILD_ARRAY ids, DWORD* categories) override
    {
        if (count == 0 || !ids || !categories) return E_INVALIDARG;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            VARIANT value;
            hr = m_folder->GetDetailsEx(ids[i], &Key, &value);
            if (FAILED(hr)) return hr;
            // A text starting with "L" gives 0x4C. An empty text, or a value that is not a string,
            // gives 0, so all such items share one group.
            categories[i] = (value.vt == VT_BSTR && value.bstrVal) ? DWORD(USHORT(value.bstrVal[0])) : 0;
            // The string in the variant belongs to this loop once GetDetailsEx succeeds; without
            // the clear each item would leak one.
            VariantClear(&value);
        }
        return hr;
    }

    // The reverse of GetCategory: the number is itself the character, so 0x4C is titled "L" and
    // category 0 gets an empty title.
    STDMETHODIMP GetCategoryInfo(DWORD category, CATEGORY_INFO* info) override
    {
        if (!info) return E_POINTER;
        info->cif = CATINFO_NORMAL;
        info->wszName[0] = wchar_t(category);
        info->wszName[1] = 0;
        return S_OK;
    }

    STDMETHODIMP CompareCategory(CATSORT_FLAGS, DWORD category1, DWORD category2) override
    {
        // By comparison, not by difference: code units far apart would flip the sign.
        int order = (category1 > category2) - (category1 < category2);
        // The order travels in the low 16 bits of a success code, where -1 becomes 0xFFFF: 0x41
        // against 0x4C gives 0x0000FFFF, which the caller reads back as a signed short.
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, USHORT(SHORT(order)));
    }

private:
    // An own reference, so a categorizer can outlive the provider that made it.
    ComPtr<IShellFolder2> m_folder;
};

using CFolderViewImplCategorizer_Name = CFolderViewImplCategorizer<PKEY_ItemNameDisplay_>;
using CFolderViewImplCategorizer_MAC = CFolderViewImplCategorizer<PKEY_QUINTREL_MAC_ADDRESS>;

// The two columns that can be grouped. GetCategoryForSCID and CreateCategory must know the same
// ones, so a new column has to be added in all three places.
bool IsColumnKey(const PROPERTYKEY& key) { return SameKey(key, PKEY_ItemNameDisplay_) || SameKey(key, PKEY_QUINTREL_MAC_ADDRESS); }

// Leads from a column to its grouping: CanCategorizeOnSCID accepts the key, GetCategoryForSCID
// turns it into a category id, and CreateCategory makes the categorizer for that id, passing on
// the folder whose columns it reads.
class CFolderViewImplCategoryProvider final : public ComObject<ICategoryProvider> {
public:
    explicit CFolderViewImplCategoryProvider(IShellFolder2* folder) : m_folder(folder) {}

    STDMETHODIMP CanCategorizeOnSCID(const PROPERTYKEY* key) override { return key && IsColumnKey(*key) ? S_OK : S_FALSE; }

    // No default grouping: both outputs are written so the caller reads nothing undefined.
    STDMETHODIMP GetDefaultCategory(GUID* category, PROPERTYKEY* key) override
    {
        if (category) *category = GUID_NULL;
        if (key) *key = PROPERTYKEY{GUID_NULL, 0};
        return S_FALSE;
    }

    STDMETHODIMP GetCategoryForSCID(const PROPERTYKEY* key, GUID* category) override
    {
        if (!key || !category) return E_INVALIDARG;
        if (SameKey(*key, PKEY_QUINTREL_MAC_ADDRESS)) *category = CAT_GUID_MAC;
        else if (SameKey(*key, PKEY_ItemNameDisplay_)) *category = CAT_GUID_NAME;
        else return E_INVALIDARG;
        return S_OK;
    }

    STDMETHODIMP EnumCategories(IEnumGUID** out) override
    {
        return ComObject<IEnumGUID>::CreateInstance<CFolderViewImplEnumGUID>(__uuidof(IEnumGUID), reinterpret_cast<void**>(out));
    }

    STDMETHODIMP GetCategoryName(const GUID* category, LPWSTR buffer, UINT chars) override
    {
        if (buffer && chars) buffer[0] = 0;
        // Only the MAC category has a name here; another id, CAT_GUID_NAME included, gets E_FAIL
        // and an emptied buffer.
        if (!category || *category != CAT_GUID_MAC) return E_FAIL;
        return LoadInto(IDS_CATEGORY_MAC, buffer, chars);
    }

    STDMETHODIMP CreateCategory(const GUID* category, REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Asking for another interface, even IUnknown, is refused before the category is looked
        // at.
        if (riid != __uuidof(ICategorizer)) return E_NOINTERFACE;
        if (!category) return E_INVALIDARG;
        if (*category == CAT_GUID_NAME)
            return ComObject<ICategorizer>::CreateInstance<CFolderViewImplCategorizer_Name>(riid, ppv, m_folder.Get());
        if (*category == CAT_GUID_MAC)
            return ComObject<ICategorizer>::CreateInstance<CFolderViewImplCategorizer_MAC>(riid, ppv, m_folder.Get());
        return E_INVALIDARG;
    }

private:
    ComPtr<IShellFolder2> m_folder;
};

} // namespace

HRESULT CreateCategoryProvider(IShellFolder2* folder, REFIID riid, void** ppv)
{
    return ComObject<ICategoryProvider>::CreateInstance<CFolderViewImplCategoryProvider>(riid, ppv, folder);
}
