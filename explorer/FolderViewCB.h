// The default view's callback: it asks the view to behave as a search folder and nothing else.
#pragma once
#include <windows.h>
#include <shlobj.h>

HRESULT CreateFolderViewCB(REFIID riid, void** ppv);
