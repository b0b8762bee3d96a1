// The enumeration of the device folder: one id per remembered device, read afresh each time.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "ComObject.h"

#include <wrl/client.h>

#include <string>
#include <vector>

// Declares an IEnumIDList over a vector of name and MAC records, with a position in it and a
// counted reference to the folder it came from.
class CFolderViewImpl;

struct ITEMDATA {
    DWORD index = 0;
    BYTE mac[6] = {};
    std::wstring name;
};

class CFolderViewImplEnumIDList final : public ComObject<IEnumIDList> {
public:
    static HRESULT Create(SHCONTF flags, UINT level, CFolderViewImpl* folder, IEnumIDList** out);

    CFolderViewImplEnumIDList(SHCONTF flags, UINT level, CFolderViewImpl* folder);

    STDMETHODIMP Next(ULONG count, PITEMID_CHILD* ids, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumIDList** out) override;

private:
    void Fill();

    SHCONTF m_flags;
    ULONG m_index = 0;
    // EnumObjects passes the folder's level plus one, so from there it is 1 to 5.
    UINT m_level;
    std::vector<ITEMDATA> m_items;
    // Keeps the folder alive while the enumerator still exists.
    Microsoft::WRL::ComPtr<IShellFolder2> m_folder;
};
