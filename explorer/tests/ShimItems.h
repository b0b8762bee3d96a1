// Shell items that answer the MAC property as the device folder's items do on a shell with a property system.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <wrl/client.h>

#include <string>
#include <vector>

struct ShimProperty {
    HRESULT hr = S_OK;     // what GetProperty answers
    VARTYPE vt = VT_BSTR;  // VT_BSTR, VT_LPWSTR or VT_I4
    std::wstring text;
};

Microsoft::WRL::ComPtr<IShellItem> MakeShimItem(const std::wstring& name, const ShimProperty& mac);
Microsoft::WRL::ComPtr<IShellItemArray> MakeShimArray(const std::vector<Microsoft::WRL::ComPtr<IShellItem>>& items);
// An array of `count` items that all answer the MAC text.
Microsoft::WRL::ComPtr<IShellItemArray> MacItems(size_t count, const std::wstring& macText, const std::wstring& name = L"Alpha-Phone");
