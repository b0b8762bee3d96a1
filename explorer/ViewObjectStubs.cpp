// Placeholders for the command provider and the context-menu class until they exist.
#include "ViewObjects.h"

HRESULT CreateFolderCommandProvider(IShellFolder2*, REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CreateFolderContextMenuObject(REFIID, void** ppv)
{
    *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}
