// The device folder: remembered devices as items with name and MAC columns.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "ComObject.h"
#include "Pidl.h"

#include <string>
#include <vector>

// Declares the COM object that stands for one level of the device folder. Shell calls come in
// through the two interfaces, and private helpers hold the work that several of them share:
// DetailsText serves both details methods, DefaultContextMenu serves background and item menus. An
// object gets its depth when it is made and its absolute id list afterwards, from Initialize or
// from the folder that binds it, and GetCurFolder fails until that has happened.
class CFolderViewImpl final : public ComObject<IShellFolder2, IPersistFolder2> {
public:
    // Enumeration stops at this level, and no folder is bound deeper.
    static constexpr UINT kMaxLevel = 5;

    // Level 0 is the default; BindToObject passes the parent's level plus one.
    explicit CFolderViewImpl(UINT level = 0) : m_nLevel(level) {}

    // IShellFolder
    STDMETHODIMP ParseDisplayName(HWND, IBindCtx*, LPWSTR, ULONG*, PIDLIST_RELATIVE*, ULONG*) override;
    STDMETHODIMP EnumObjects(HWND, SHCONTF flags, IEnumIDList** out) override;
    // A list of several ids is followed to its last folder, and the interface is requested from
    // that one.
    STDMETHODIMP BindToObject(PCUIDLIST_RELATIVE list, IBindCtx* bc, REFIID riid, void** ppv) override;
    STDMETHODIMP BindToStorage(PCUIDLIST_RELATIVE list, IBindCtx* bc, REFIID riid, void** ppv) override;
    STDMETHODIMP CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE list1, PCUIDLIST_RELATIVE list2) override;
    STDMETHODIMP CreateViewObject(HWND owner, REFIID riid, void** ppv) override;
    STDMETHODIMP GetAttributesOf(UINT count, PCUITEMID_CHILD_ARRAY ids, SFGAOF* attributes) override;
    STDMETHODIMP GetUIObjectOf(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY ids, REFIID riid, UINT*, void** ppv) override;
    STDMETHODIMP GetDisplayNameOf(PCUITEMID_CHILD id, SHGDNF flags, STRRET* name) override;
    STDMETHODIMP SetNameOf(HWND, PCUITEMID_CHILD, LPCWSTR, SHGDNF, PITEMID_CHILD* out) override;
    // IShellFolder2
    STDMETHODIMP GetDefaultSearchGUID(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumSearches(IEnumExtraSearch** out) override;
    STDMETHODIMP GetDefaultColumn(DWORD, ULONG* sort, ULONG* display) override;
    STDMETHODIMP GetDefaultColumnState(UINT column, SHCOLSTATEF* state) override;
    STDMETHODIMP GetDetailsEx(PCUITEMID_CHILD id, const PROPERTYKEY* key, VARIANT* value) override;
    STDMETHODIMP GetDetailsOf(PCUITEMID_CHILD id, UINT column, SHELLDETAILS* details) override;
    STDMETHODIMP MapColumnToSCID(UINT column, PROPERTYKEY* key) override;
    // IPersist, IPersistFolder, IPersistFolder2
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE pidl) override;
    STDMETHODIMP GetCurFolder(PIDLIST_ABSOLUTE* out) override;

    UINT Level() const { return m_nLevel; }

protected:
    void* QueryBase(REFIID riid) override;

private:
    // Leaves the text empty and succeeds when the id is good but the key is neither column.
    HRESULT DetailsText(PCUITEMID_CHILD id, const PROPERTYKEY& key, std::wstring& text);
    HRESULT DefaultContextMenu(HWND owner, UINT count, PCUITEMID_CHILD_ARRAY ids, REFIID riid, void** ppv);
    // Needs the first ids to have compared equal already.
    HRESULT CompareRemainders(LPARAM lParam, PCUIDLIST_RELATIVE list1, PCUIDLIST_RELATIVE list2);
    int NameOrder(const std::wstring& name);

    // Fixed at construction; it bounds both enumeration and binding.
    UINT m_nLevel;
    // Owned copy, null until Initialize or BindToObject sets it.
    UniquePidl m_pidl;
    std::vector<std::wstring> m_nameOrder;  // loaded on the first sort by name
};

// The result code of a comparison as IShellFolder::CompareIDs answers it.
inline HRESULT CompareResult(int order) { return MAKE_HRESULT(SEVERITY_SUCCESS, 0, USHORT(SHORT(order))); }
