// The MAC comes from the item's MAC property, which the device folder answers.
#include "ShellItemMac.h"

#include "CorvaneGuids.h"
#include "DeviceItemId.h"
#include "MacText.h"
#include "Trace.h"

#include <propvarutil.h>
#include <shlobj.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace {

// Finds a device's MAC address from the shell item that stands for it. The array functions take
// the first item and pass it to getMacFromIShellItem, which reads the MAC property and accepts it
// only as well-formed MAC text. An item that does not implement properties is read through its
// item id instead. The connection status query builds on the same path.
const char kFunction[] = "getMacFromIShellItem";

// Shells without a property store on their items (they answer E_NOTIMPL) still hand us our
// own item id: the MAC is read from it when it is a valid device item id.
bool MacFromOwnItemId(IShellItem* item, BYTE mac[6])
{
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(SHGetIDListFromObject(item, &pidl))) return false;
    // The owner frees the id list on every return. It must outlive last, which points into that
    // list and is not a copy.
    UniquePidl owner(pidl);
    PCUITEMID_CHILD last = ILFindLastID(pidl);
    return last && DeviceItemId::IsValid(last) && SUCCEEDED(DeviceItemId::GetMac(last, mac));
}

bool MacFromProperty(IShellItem* item, BYTE mac[6])
{
    ComPtr<IShellItem2> item2;
    HRESULT hr = item->QueryInterface(IID_PPV_ARGS(&item2));
    if (FAILED(hr)) {
        WFDTrace(true, "%s pShellItem->QueryInterface 0x%x", kFunction, unsigned(hr));
        return false;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    hr = item2->GetProperty(PKEY_QUINTREL_MAC_ADDRESS, &value);
    // Only E_NOTIMPL leads to the item id; any other error is traced and ends the attempt.
    if (hr == E_NOTIMPL) return MacFromOwnItemId(item, mac);
    if (FAILED(hr)) {
        WFDTrace(true, "%s pShellItem2->GetProperty(PKEY_QUINTREL_MAC_ADDRESS) 0x%x", kFunction, unsigned(hr));
        return false;
    }
    bool ok = false;
    // A BSTR carries its own length, so the string is built from that and not up to the first null
    // character. A null pointer in either string type ends in the trace branch, and the result
    // stays false.
    if (value.vt == VT_BSTR && value.bstrVal)
        ok = getMacFromString(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)), mac);
    else if (value.vt == VT_LPWSTR && value.pwszVal)
        ok = getMacFromString(value.pwszVal, mac);
    else
        WFDTrace(true, "%s pShellItem2->GetProperty(PKEY_QUINTREL_MAC_ADDRESS) vt = 0x%x", kFunction, unsigned(value.vt));
    // The value owns its string, so it is released only after the text has been parsed.
    PropVariantClear(&value);
    return ok;
}

ComPtr<IShellItem> FirstItem(IShellItemArray* items)
{
    ComPtr<IShellItem> item;
    // A null array and a failed GetItemAt, as for an empty array, both give an empty pointer,
    // which callers treat as no item.
    if (items && FAILED(items->GetItemAt(0, &item))) item.Reset();
    return item;
}

} // namespace

bool getMacFromString(const std::wstring& text, BYTE mac[6])
{
    return IsMacText(text) && ParseMacText(text, mac);
}

bool getMacFromIShellItem(IShellItem* item, BYTE mac[6], std::wstring* name)
{
    if (!item) return false;
    wchar_t* display = nullptr;
    // The display name is asked for even when the caller passes no name, so an item without one
    // fails here.
    if (FAILED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &display))) return false;
    UniqueCoString owner(display);
    if (name) *name = display ? display : L"";
    // The address is read into a local buffer first, so mac is unchanged on failure. The name,
    // however, is already set by then.
    BYTE read[6] = {};
    if (!MacFromProperty(item, read)) return false;
    memcpy(mac, read, sizeof(read));
    return true;
}

bool getMacFromIShellItemArray(IShellItemArray* items, BYTE mac[6])
{
    ComPtr<IShellItem> item = FirstItem(items);
    return item && getMacFromIShellItem(item.Get(), mac, nullptr);
}

bool getNameMacFromIShellItemArray(IShellItemArray* items, BYTE mac[6], std::wstring& name)
{
    ComPtr<IShellItem> item = FirstItem(items);
    return item && getMacFromIShellItem(item.Get(), mac, &name);
}

TrayStatus s_GetConnectionStatus(IShellItemArray* items)
{
    WFDTrace(false, "CFolderViewCommandProvider::s_GetConnectionStatus called");
    BYTE mac[6];
    // Without an address no status request is made, and the device counts as unreachable.
    if (!getMacFromIShellItemArray(items, mac)) return kTrayUnreachable;
    WFDTrace(false, "Calling ObtainConnectionStatus in s_GetConnectionStatus");
    std::wstring ip;
    // The PipeRequestLock temporary lives until the end of this statement, so it spans the whole
    // call. The ip text is required by the call but not passed on.
    return ObtainConnectionStatus(PipeRequestLock(), mac, ip);
}
