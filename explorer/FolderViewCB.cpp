// CFolderViewCB: IShellFolderViewCB and IFolderViewSettings of the device folder's view.
#include "ShellUuids.h"
#include "FolderViewCB.h"

#include "ComObject.h"

namespace {

// Answers the default folder view's question about folder flags and declines the other callbacks
// with E_NOTIMPL, which leaves those choices to the view. It holds no state of its own;
// CFolderViewImpl::CreateViewObject makes a new one for each view it creates.
class CFolderViewCB final : public ComObject<IShellFolderViewCB, IFolderViewSettings> {
public:
    STDMETHODIMP MessageSFVCB(UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }

    STDMETHODIMP GetColumnPropertyList(REFIID, void** ppv) override
    {
        if (ppv) *ppv = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetGroupByProperty(PROPERTYKEY*, WINBOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetViewMode(FOLDERLOGICALVIEWMODE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetIconSize(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFolderFlags(FOLDERFLAGS* mask, FOLDERFLAGS* flags) override
    {
        // The mask says which flags are being answered and the second value gives their setting,
        // so the same bit in both switches it on.
        if (mask) *mask = FWF_USESEARCHFOLDER;
        if (flags) *flags = FWF_USESEARCHFOLDER;
        return S_OK;
    }
    STDMETHODIMP GetSortColumns(SORTCOLUMN*, UINT, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetGroupSubsetCount(UINT*) override { return E_NOTIMPL; }
};

} // namespace

HRESULT CreateFolderViewCB(REFIID riid, void** ppv)
{
    return ComObject<IShellFolderViewCB>::CreateInstance<CFolderViewCB>(riid, ppv);
}
