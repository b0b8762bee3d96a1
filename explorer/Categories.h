// Grouping of the device folder by the first character of the name or of the MAC text.
#pragma once
#include <windows.h>
#include <shlobj.h>

HRESULT CreateCategoryProvider(IShellFolder2* folder, REFIID riid, void** ppv);
