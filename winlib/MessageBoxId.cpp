// Message boxes with texts loaded by string id.
#include "MessageBoxId.h"

#include "ResourceHandle.h"

int MessageBoxById(HWND owner, UINT textId, UINT titleId, UINT type)
{
    std::wstring text = LoadStr(textId);
    std::wstring title = LoadStr(titleId);
    if (text.empty()) return 0;
    return ::MessageBoxW(owner, text.c_str(), title.c_str(), type);
}
