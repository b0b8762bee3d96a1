// Objects the folder hands to the shell: its command provider and its context menu, each built in its own file.
#pragma once
#include <windows.h>
#include <shlobj.h>

HRESULT CreateFolderCommandProvider(IShellFolder2* folder, REFIID riid, void** ppv);
HRESULT CreateFolderContextMenuObject(REFIID riid, void** ppv);
