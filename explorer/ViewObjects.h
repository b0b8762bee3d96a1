// Objects the folder hands to the shell that live in their own files; a stub answers until one is built.
#pragma once
#include <windows.h>
#include <shlobj.h>

HRESULT CreateFolderCommandProvider(IShellFolder2* folder, REFIID riid, void** ppv);
HRESULT CreateFolderContextMenuObject(REFIID riid, void** ppv);
