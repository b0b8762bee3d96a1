// The device folder's IShellFolder2 and IPersistFolder2.
#include "ShellUuids.h"
#include "FolderViewImpl.h"

#include "Categories.h"
#include "CorvaneGuids.h"
#include "DeviceItemId.h"
#include "EnumIDList.h"
#include "FolderViewCB.h"
#include "ShellFallbacks.h"
#include "ViewObjects.h"

#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"
#include "Trace.h"

#include <shlwapi.h>
#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace {

// Presents remembered devices to the shell as a folder whose items carry a name and a MAC.
// Initialize stores the folder's absolute id list, and BindToObject builds child folders by
// extending that list while counting levels. Item ids are validated and read through DeviceItemId,
// which feeds the sorting, naming and column methods. Columns run through kColumns:
// MapColumnToSCID turns an index into a key, and DetailsText turns the key into text for both
// details methods. Views, menus and data objects are created on request from the same id list.
constexpr SFGAOF kItemAttributes = SFGAO_HASSUBFOLDER | SFGAO_READONLY;  // 0x80040000
constexpr int kColumnWidth = 24;
// Counts the terminator, so texts are cut to 259 characters.
constexpr size_t kTextChars = 260;
constexpr wchar_t kPreviewDetails[] = L"prop:Quintrel.WiFiDirect.MAC";

struct Column {
    const PROPERTYKEY* key;
    const wchar_t* header;
    int format;
};
// The index is the column number the view uses, and CompareIDs switches on the same number. Adding
// or moving a column means changing the cases there too.
const Column kColumns[] = {
    {&PKEY_ItemNameDisplay_, L"Name", LVCFMT_LEFT},
    {&PKEY_QUINTREL_MAC_ADDRESS, L"MAC Address", LVCFMT_RIGHT},
};

// The position in this list is the sort rank that NameOrder returns, so the order of the ids
// matters.
const UINT kNameOrderIds[] = {IDS_NAME_ORDER_0, IDS_NAME_ORDER_1, IDS_NAME_ORDER_2, IDS_NAME_ORDER_3,
                              IDS_NAME_ORDER_4, IDS_NAME_ORDER_5, IDS_NAME_ORDER_6, IDS_NAME_ORDER_7,
                              IDS_NAME_ORDER_8, IDS_NAME_ORDER_9};

// SHStrDupW allocates the string with the COM task allocator, and whoever receives the STRRET
// frees it.
HRESULT ToStrRet(const std::wstring& text, STRRET* out)
{
    out->uType = STRRET_WSTR;
    return SHStrDupW(text.c_str(), &out->pOleStr);
}

std::wstring Cut(std::wstring text, size_t chars)
{
    if (text.size() > chars) text.resize(chars);
    return text;
}

// Reduces a difference to -1, 0 or 1 because CompareResult keeps just 16 bits; a raw 65536 would
// turn into 0, meaning equal.
int Sign(int value) { return (value > 0) - (value < 0); }

// Zero items pass, even with a null array. Callers that need an item check the count themselves.
bool ValidIds(UINT count, PCUITEMID_CHILD_ARRAY ids)
{
    if (count && !ids) return false;
    for (UINT i = 0; i < count; ++i)
        if (!DeviceItemId::IsValid(ids[i])) return false;
    return true;
}

} // namespace

// Answers for the base interfaces that the class inherits through IShellFolder2 and
// IPersistFolder2 but does not list itself. No reference is added here.
void* CFolderViewImpl::QueryBase(REFIID riid)
{
    if (riid == __uuidof(IShellFolder)) return static_cast<IShellFolder*>(static_cast<IShellFolder2*>(this));
    if (riid == __uuidof(IPersist) || riid == __uuidof(IPersistFolder))
        return static_cast<IPersistFolder*>(static_cast<IPersistFolder2*>(this));
    return nullptr;
}

STDMETHODIMP CFolderViewImpl::ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE* out, ULONG*)
{
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFolderViewImpl::EnumObjects(HWND, SHCONTF flags, IEnumIDList** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // S_FALSE with a null enumerator means no items, not an error, so a folder at level 5 simply
    // appears empty.
    if (m_nLevel >= kMaxLevel) return S_FALSE;
    return CFolderViewImplEnumIDList::Create(flags, m_nLevel + 1, this, out);
}

STDMETHODIMP CFolderViewImpl::BindToObject(PCUIDLIST_RELATIVE list, IBindCtx*, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The whole list is checked before the loop walks it by the sizes stored in its ids.
    if (!DeviceItemId::IsValidList(list)) return E_INVALIDARG;
    // Folders are made one level at a time, without recursion, and never past the deepest level.
    ComPtr<CFolderViewImpl> folder = this;
    for (PCUIDLIST_RELATIVE id = list; id->mkid.cb; id = ILNext(id)) {
        // Starting at level 3, a list of two ids reaches levels 4 and 5; a third id is refused.
        if (folder->m_nLevel + 1 > kMaxLevel) return E_INVALIDARG;
        ComPtr<CFolderViewImpl> child;
        // Attach takes the pointer without adding a reference, which relies on a new object
        // starting with a count of one.
        child.Attach(new (std::nothrow) CFolderViewImpl(folder->m_nLevel + 1));
        if (!child) {
            WFDTrace(true, "CVekShellFolder::BindToObject: CreateInstance failed hr=0x%x\n", E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        // The id is still followed by the rest of the list, so combining it directly would append
        // the deeper levels too. The copy holds this one id.
        PITEMID_CHILD first = ILCloneFirst(id);
        UniquePidl combined(first ? ILCombine(folder->m_pidl.get(), first) : nullptr);
        ILFree(first);
        if (!combined) return E_OUTOFMEMORY;
        child->m_pidl = std::move(combined);
        // The child has its own full id list, so the folder above it can be released here.
        folder = child;
    }
    // Adds the caller's reference before the local one goes away.
    return folder->QueryInterface(riid, ppv);
}

STDMETHODIMP CFolderViewImpl::BindToStorage(PCUIDLIST_RELATIVE list, IBindCtx* bc, REFIID riid, void** ppv)
{
    return BindToObject(list, bc, riid, ppv);
}

// Ranks a name by its place among the loaded texts. An unlisted name gets 0, the same as a match
// with the first text, and CompareIDs then falls back to comparing the names.
int CFolderViewImpl::NameOrder(const std::wstring& name)
{
    // Loaded once per folder object. Empty texts keep their place, so that the later ones keep
    // their rank, and the search skips them.
    if (m_nameOrder.empty()) {
        TobrinthWrapper texts;
        for (UINT id : kNameOrderIds) m_nameOrder.push_back(Cut(LoadStr(id), kTextChars - 1));
    }
    for (size_t i = 0; i < m_nameOrder.size(); ++i)
        if (!m_nameOrder[i].empty() && m_nameOrder[i] == name) return int(i);
    return 0;
}

// The low word of lParam is the column and the high word holds the SHCIDS flags. The first ids are
// compared here; deeper ids matter only when those are equal.
STDMETHODIMP CFolderViewImpl::CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE list1, PCUIDLIST_RELATIVE list2)
{
    WFDTrace(false, "CFolderViewImpl::CompareIDs lParam 0x%llx\n", (unsigned long long)lParam);
    auto id1 = reinterpret_cast<PCUITEMID_CHILD>(list1);
    auto id2 = reinterpret_cast<PCUITEMID_CHILD>(list2);
    std::wstring name1, name2;
    BYTE mac1[6], mac2[6];
    // Both names and both MACs are read whatever the column, so an id that cannot be read gives an
    // error instead of an order.
    HRESULT hr = DeviceItemId::GetName(id1, name1);
    if (SUCCEEDED(hr)) hr = DeviceItemId::GetName(id2, name2);
    if (SUCCEEDED(hr)) hr = DeviceItemId::GetMac(id1, mac1);
    if (SUCCEEDED(hr)) hr = DeviceItemId::GetMac(id2, mac2);
    if (FAILED(hr)) return hr;
    int order = 0;
    if (lParam & (SHCIDS_ALLFIELDS | SHCIDS_CANONICALONLY)) {
        // Two devices of one name are still two items: the MAC breaks the tie.
        order = Sign(StrCmpW(name1.c_str(), name2.c_str()));
        if (order == 0) order = Sign(std::memcmp(mac1, mac2, 6));
    } else {
        switch (LOWORD(lParam)) {
        case 0:
            // Ranks 2 and 7 give -1 whatever the spelling; equal ranks, such as two unlisted
            // names, are ordered by StrCmpW.
            order = Sign(NameOrder(name1) - NameOrder(name2));
            if (order == 0) order = Sign(StrCmpW(name1.c_str(), name2.c_str()));
            break;
        case 1: order = Sign(std::memcmp(mac1, mac2, 6)); break;
        default: order = 1; break;
        }
    }
    if (order != 0) return CompareResult(order);
    return CompareRemainders(lParam, list1, list2);
}

// Called once the first ids are equal. The list that ends sooner sorts first: A against A\B gives
// -1.
HRESULT CFolderViewImpl::CompareRemainders(LPARAM lParam, PCUIDLIST_RELATIVE list1, PCUIDLIST_RELATIVE list2)
{
    PCUIDLIST_RELATIVE rest1 = ILNext(list1);
    PCUIDLIST_RELATIVE rest2 = ILNext(list2);
    bool more1 = rest1 && rest1->mkid.cb, more2 = rest2 && rest2->mkid.cb;
    if (!more1 && !more2) return CompareResult(0);
    if (!more1) return CompareResult(-1);
    if (!more2) return CompareResult(1);
    // BindToObject walks the entire list it is given, so it gets a copy with just the first id in
    // order to stop one level down.
    PITEMID_CHILD first = ILCloneFirst(list1);
    if (!first) return E_OUTOFMEMORY;
    ComPtr<IShellFolder> child;
    HRESULT hr = BindToObject(first, nullptr, IID_PPV_ARGS(&child));
    ILFree(first);
    if (FAILED(hr)) return hr;
    ComPtr<IShellFolder2> child2;
    // The column belongs to this folder, so it is cleared for the child while the flags stay:
    // 0x10000001 becomes 0x10000000. A child without IShellFolder2 gets 0, as the flags are
    // defined for that interface.
    LPARAM childParam = SUCCEEDED(child.As(&child2)) ? (lParam & ~LPARAM(0xFFFF)) : 0;
    return child->CompareIDs(childParam, rest1, rest2);
}

STDMETHODIMP CFolderViewImpl::CreateViewObject(HWND owner, REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == __uuidof(IShellView)) {
        ComPtr<IShellFolderViewCB> callback;
        HRESULT hr = CreateFolderViewCB(IID_PPV_ARGS(&callback));
        if (FAILED(hr)) return hr;
        SFV_CREATE create = {sizeof(create), this, nullptr, callback.Get()};
        return SHCreateShellFolderView(&create, reinterpret_cast<IShellView**>(ppv));
    }
    if (riid == __uuidof(ICategoryProvider)) return CreateCategoryProvider(this, riid, ppv);
    // No items are passed, so this is the menu of the folder's background.
    if (riid == __uuidof(IContextMenu)) return DefaultContextMenu(owner, 0, nullptr, riid, ppv);
    if (riid == __uuidof(IExplorerCommandProvider)) return CreateFolderCommandProvider(this, riid, ppv);
    return E_NOINTERFACE;
}

HRESULT CFolderViewImpl::DefaultContextMenu(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY ids, REFIID riid, void** ppv)
{
    // No association object or registry keys are given, so the shell's default menu asks this
    // folder's GetUIObjectOf for IQueryAssociations.
    DEFCONTEXTMENU menu = {owner, nullptr, m_pidl.get(), this, count, ids, nullptr, 0, nullptr};
    return SHCreateDefaultContextMenu(&menu, riid, ppv);
}

STDMETHODIMP CFolderViewImpl::GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY ids, SFGAOF* attributes)
{
    // On entry the value holds the attributes asked about; the mask below clears those the item
    // does not have.
    if (!attributes || count != 1 || !ValidIds(count, ids)) return E_INVALIDARG;
    *attributes &= kItemAttributes;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY ids, REFIID riid, UINT*,
                                            void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!ValidIds(count, ids)) return E_INVALIDARG;
    if (riid == __uuidof(IContextMenu)) return DefaultContextMenu(owner, count, ids, riid, ppv);
    if (riid == __uuidof(IExtractIconW)) {
        // ValidIds lets an empty selection through, but an icon needs an item.
        if (count == 0) return E_INVALIDARG;
        return CreateDefaultExtractIcon(L"shell32.dll", 15, riid, ppv);
    }
    if (riid == __uuidof(IDataObject))
        return CreateItemDataObject(m_pidl.get(), count, ids, reinterpret_cast<IDataObject**>(ppv));
    if (riid == __uuidof(IQueryAssociations)) {
        if (count == 0) return E_INVALIDARG;
        return CreateProgIdAssociations(kItemAssocClass, riid, ppv);
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CFolderViewImpl::GetDisplayNameOf(PCUITEMID_CHILD id, SHGDNF flags, STRRET* out)
{
    if (!out) return E_POINTER;
    std::wstring name;
    HRESULT hr = DeviceItemId::GetName(id, name);
    if (FAILED(hr)) return hr;
    // Only a parsing name that is not relative to the folder gets the folder's path in front:
    // folder X and device Y give X\Y.
    if ((flags & SHGDN_FORPARSING) && !(flags & SHGDN_INFOLDER)) {
        SIGDN form = (flags & SHGDN_FORADDRESSBAR) ? SIGDN_DESKTOPABSOLUTEEDITING : SIGDN_DESKTOPABSOLUTEPARSING;
        wchar_t* folderName = nullptr;
        hr = SHGetNameFromIDList(m_pidl.get(), form, &folderName);
        if (FAILED(hr)) return hr;
        // Frees the shell's string on return, also when building the joined name throws.
        UniqueCoString owner(folderName);
        return ToStrRet(Cut(std::wstring(folderName) + L"\\" + name, kTextChars - 1), out);
    }
    // Parsing names are limited to 259 characters; a plain display name is returned in full.
    if (flags & SHGDN_FORPARSING) name = Cut(name, kTextChars - 1);
    return ToStrRet(name, out);
}

STDMETHODIMP CFolderViewImpl::SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD* out)
{
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CFolderViewImpl::EnumSearches(IEnumExtraSearch** out)
{
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CFolderViewImpl::GetDefaultColumn(DWORD, ULONG* sort, ULONG* display)
{
    if (sort) *sort = 0;
    if (display) *display = 0;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetDefaultColumnState(UINT column, SHCOLSTATEF* state)
{
    if (!state) return E_POINTER;
    // Every column past the last one is refused, so the view adds no empty column.
    if (column >= ARRAYSIZE(kColumns)) return E_INVALIDARG;
    *state = SHCOLSTATE_TYPE_STR | SHCOLSTATE_ONBYDEFAULT;
    return S_OK;
}

// For a key that is neither column the MAC is still read, so a bad id fails there as well. With a
// good id the result is S_OK and an empty text.
HRESULT CFolderViewImpl::DetailsText(PCUITEMID_CHILD id, const PROPERTYKEY& key, std::wstring& text)
{
    text.clear();
    if (SameKey(key, PKEY_ItemNameDisplay_)) return DeviceItemId::GetName(id, text);
    BYTE mac[6];
    HRESULT hr = DeviceItemId::GetMac(id, mac);
    if (FAILED(hr) || !SameKey(key, PKEY_QUINTREL_MAC_ADDRESS)) return hr;
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    wchar_t buffer[18];
    _snwprintf_s(buffer, _TRUNCATE, L"%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    text = buffer;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetDetailsEx(PCUITEMID_CHILD id, const PROPERTYKEY* key, VARIANT* value)
{
    if (!key || !value) return E_POINTER;
    // Makes the value VT_EMPTY before the later checks, so a failing call leaves something the
    // caller can clear.
    VariantInit(value);
    if (!DeviceItemId::IsValid(id)) return E_INVALIDARG;
    std::wstring text;
    if (SameKey(*key, PKEY_PropList_PreviewDetails_)) {
        text = kPreviewDetails;
    } else {
        HRESULT hr = DetailsText(id, *key, text);
        if (FAILED(hr)) return hr;
        // An unknown key succeeds with VT_EMPTY, which says that the item has no such property.
        if (!SameKey(*key, PKEY_ItemNameDisplay_) && !SameKey(*key, PKEY_QUINTREL_MAC_ADDRESS)) return S_OK;
    }
    value->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    if (!value->bstrVal) return E_OUTOFMEMORY;
    // Set last, so the type never announces a string that could not be allocated.
    value->vt = VT_BSTR;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetDetailsOf(PCUITEMID_CHILD id, UINT column, SHELLDETAILS* details)
{
    if (!details) return E_POINTER;
    details->cxChar = kColumnWidth;
    PROPERTYKEY key;
    // This is also the bounds check: column 2 fails here, before kColumns is indexed below.
    HRESULT hr = MapColumnToSCID(column, &key);
    if (FAILED(hr)) return hr;
    details->fmt = kColumns[column].format;
    // A null id asks for the column's header instead of an item's text.
    if (!id) return ToStrRet(kColumns[column].header, &details->str);
    std::wstring text;
    hr = DetailsText(id, key, text);
    if (FAILED(hr)) return hr;
    return ToStrRet(Cut(text, kTextChars - 1), &details->str);
}

STDMETHODIMP CFolderViewImpl::MapColumnToSCID(UINT column, PROPERTYKEY* key)
{
    if (!key) return E_POINTER;
    if (column >= ARRAYSIZE(kColumns)) return E_FAIL;
    *key = *kColumns[column].key;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetClassID(CLSID* clsid)
{
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FolderViewImpl;
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::Initialize(PCIDLIST_ABSOLUTE pidl)
{
    // Copied before the old list is replaced, so a failed call leaves the folder as it was.
    UniquePidl copy(ILCloneFull(pidl));
    if (!copy) return E_FAIL;
    m_pidl = std::move(copy);
    return S_OK;
}

STDMETHODIMP CFolderViewImpl::GetCurFolder(PIDLIST_ABSOLUTE* out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Without a list from Initialize or BindToObject there is no location to report. Otherwise the
    // caller receives a copy of its own to free.
    if (!m_pidl) return E_FAIL;
    *out = ILCloneFull(m_pidl.get());
    return *out ? S_OK : E_OUTOFMEMORY;
}
