// The properties command: the device properties sheet for the first selected device.
#include "FolderCallbacks.h"

HRESULT s_OnProperties(IShellItemArray*, IBindCtx*) { return S_OK; }
