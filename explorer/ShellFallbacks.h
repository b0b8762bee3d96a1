// Shell functions that some shells lack, resolved at run time, each with the fallback that works there.
#pragma once
#include <windows.h>
#include <shlobj.h>

// An icon extractor that names icon `index` of `file` as the normal icon.
HRESULT CreateDefaultExtractIcon(const wchar_t* file, int index, REFIID riid, void** ppv);
// A data object over the folder's id list and the given child ids.
HRESULT CreateItemDataObject(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY ids, IDataObject** out);
// Associations for one ProgID class.
HRESULT CreateProgIdAssociations(const wchar_t* progId, REFIID riid, void** ppv);
