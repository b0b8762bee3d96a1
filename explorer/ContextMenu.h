// The context-menu handler of device items: connect or disconnect, remove device, properties.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "ComObject.h"

#include <wrl/client.h>

// Serves one selection of device items: Initialize must come first, as it stores the data object
// on which both the menu and the commands depend.
class CFolderViewImplContextMenu final : public ComObject<IContextMenu, IShellExtInit, IObjectWithSite> {
public:
    // IContextMenu
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT position, UINT firstId, UINT lastId, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }
    // IShellExtInit
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY key) override;
    // IObjectWithSite
    STDMETHODIMP SetSite(IUnknown* site) override;
    STDMETHODIMP GetSite(REFIID riid, void** ppv) override;

private:
    // Set by Initialize when a MAC could be read from the selection; without it QueryContextMenu
    // inserts no items.
    bool m_macValid = false;
    BYTE m_mac[6] = {};
    Microsoft::WRL::ComPtr<IDataObject> m_data;
    Microsoft::WRL::ComPtr<IUnknown> m_site;
};
