// Menu items by the device's status as the tray answers it; verbs by offset or by name.
#include "ContextMenu.h"

#include "FolderCallbacks.h"
#include "FolderCommands.h"
#include "ResourceHandle.h"
#include "ShellItemMac.h"
#include "TobrinthWrapper.h"
#include "Trace.h"
#include "ViewObjects.h"

#include <shlwapi.h>

using Microsoft::WRL::ComPtr;

namespace {

// Builds the menu of a device item and runs the chosen command. Initialize keeps the data object
// of the selection, QueryContextMenu asks for the connection status and inserts the matching
// items, and InvokeCommand turns a verb into a callback and calls it with the selected items. The
// offsets tie these steps together: a menu id is firstId plus an offset, the verb table maps names
// to the same offsets, and CallbackFor picks the function by them. An offset changed in one place
// must stay in step with the others, and kOffsetCount must stay above the highest.
enum : UINT { kOffsetConnect = 1, kOffsetDisconnect = 2, kOffsetRemove = 4, kOffsetProperties = 7, kOffsetCount = 8 };

struct Verb {
    const wchar_t* wide;
    const char* ansi;
    UINT offset;
};
// The last row only ends the search in LookUpVerb, which stops at its offset before comparing its
// null names.
const Verb kVerbs[] = {
    {L"properties", "properties", kOffsetProperties},
    {L"connect", "connect", kOffsetConnect},
    {L"disconnect", "disconnect", kOffsetDisconnect},
    {L"remove_device", "remove_device", kOffsetRemove},
    {nullptr, nullptr, 0xFFFFFFFF},
};

// Compares without regard to case, by the wide name when there is one and else by the ANSI name;
// offset is left alone when nothing matches.
bool LookUpVerb(const wchar_t* wide, const char* ansi, UINT& offset)
{
    for (const Verb* v = kVerbs; v->offset != 0xFFFFFFFF; ++v) {
        if (wide ? StrCmpIW(wide, v->wide) == 0 : StrCmpIA(ansi, v->ansi) == 0) {
            offset = v->offset;
            return true;
        }
    }
    return false;
}

template <class Text>
bool IsOffset(Text verb, UINT& offset)
{
    // A verb pointer with nothing above its low 16 bits is a number, not a string. A null verb
    // therefore counts as offset 0, for which CallbackFor has no function, and never reaches the
    // string comparison.
    if (!IS_INTRESOURCE(verb)) return false;
    offset = LOWORD(reinterpret_cast<UINT_PTR>(verb));
    return true;
}

bool MapVerb(const CMINVOKECOMMANDINFO* info, UINT& offset)
{
    // The wide verb exists only in the longer record; it stands for the ANSI one when given.
    const auto* ex = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
    // The size and the flag are tested first, because lpVerbW lies beyond the end of the shorter
    // record.
    if (info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX) && (info->fMask & CMIC_MASK_UNICODE) && ex->lpVerbW)
        return IsOffset(ex->lpVerbW, offset) || LookUpVerb(ex->lpVerbW, nullptr, offset);
    return IsOffset(info->lpVerb, offset) || LookUpVerb(nullptr, info->lpVerb, offset);
}

CommandCallback CallbackFor(UINT offset)
{
    switch (offset) {
    case kOffsetConnect: return s_OnConnect;
    case kOffsetDisconnect: return s_OnDisconnect;
    case kOffsetRemove: return s_OnRemoveDevice;
    case kOffsetProperties: return s_OnProperties;
    default: return nullptr;
    }
}

HRESULT ItemsOf(IDataObject* data, ComPtr<IShellItemArray>& items)
{
    return SHCreateShellItemArrayFromDataObject(data, IID_PPV_ARGS(&items));
}

} // namespace

STDMETHODIMP CFolderViewImplContextMenu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY)
{
    // The state of an earlier call goes first, so a failure below leaves the handler empty. The
    // result is S_OK even then; QueryContextMenu adds nothing and InvokeCommand refuses while
    // m_data is null.
    m_data.Reset();
    m_macValid = false;
    memset(m_mac, 0, sizeof(m_mac));
    ComPtr<IShellItemArray> items;
    if (data && SUCCEEDED(ItemsOf(data, items))) {
        m_macValid = getMacFromIShellItemArray(items.Get(), m_mac);
        WFDTrace(false, "MAC Valid Value:%d", int(m_macValid));
        m_data = data;
    }
    return S_OK;
}

STDMETHODIMP CFolderViewImplContextMenu::QueryContextMenu(HMENU menu, UINT position, UINT firstId, UINT, UINT)
{
    WFDTrace(false, "Entered QueryContextMenu");
    if (ProgramSwitchedOff() || !m_data) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    // Stays like this when no item array can be made, which leaves the menu without our items.
    TrayStatus status = kTrayUnreachable;
    ComPtr<IShellItemArray> items;
    WFDTrace(false, "Calling SHCreateShellItemArrayFromDataObject");
    if (SUCCEEDED(ItemsOf(m_data.Get(), items))) {
        WFDTrace(false, "Calling s_GetConnectionStatus");
        status = s_GetConnectionStatus(items.Get());
    }
    if (m_macValid && status != kTrayUnreachable) {
        std::wstring disconnect, connect, remove, properties;
        {
            WFDTrace(false, "Entering loading of strings");
            TobrinthWrapper library;
            disconnect = LoadStr(129);
            connect = LoadStr(119);
            remove = LoadStr(434);
            properties = LoadStr(442);
        }
        // A status other than connected, once unreachable is ruled out, offers connect.
        bool connected = status == kTrayConnected;
        InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId + (connected ? kOffsetDisconnect : kOffsetConnect),
                    (connected ? disconnect : connect).c_str());
        SetMenuDefaultItem(menu, position, TRUE);
        InsertMenuW(menu, position + 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        InsertMenuW(menu, position + 2, MF_BYPOSITION | MF_STRING, firstId + kOffsetRemove, remove.c_str());
        // A connected device cannot be removed from the menu: the item is shown but grayed until
        // it is disconnected.
        if (connected) EnableMenuItem(menu, firstId + kOffsetRemove, MF_BYCOMMAND | MF_GRAYED);
        InsertMenuW(menu, position + 3, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        InsertMenuW(menu, position + 4, MF_BYPOSITION | MF_STRING, firstId + kOffsetProperties, properties.c_str());
    }
    // One more than the highest offset, 7. With firstId 100, connect is 101 and properties 107,
    // and the next handler may start at 108.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, kOffsetCount);
}

STDMETHODIMP CFolderViewImplContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    WFDTrace(false, "%s", "CFolderViewImplContextMenu::InvokeCommand");
    UINT offset = 0;
    CommandCallback callback = nullptr;
    if (info && info->cbSize >= sizeof(CMINVOKECOMMANDINFO) && MapVerb(info, offset)) callback = CallbackFor(offset);
    if (!callback || !m_data) {
        WFDTrace(true, "%s verb is unknown", "CFolderViewImplContextMenu::InvokeCommand");
        return E_INVALIDARG;
    }
    ComPtr<IShellItemArray> items;
    // The array is built anew from the data object for each command, and the callback's own result
    // goes back to the caller.
    HRESULT hr = ItemsOf(m_data.Get(), items);
    return FAILED(hr) ? hr : callback(items.Get(), nullptr);
}

STDMETHODIMP CFolderViewImplContextMenu::SetSite(IUnknown* site)
{
    m_site = site;
    return S_OK;
}

STDMETHODIMP CFolderViewImplContextMenu::GetSite(REFIID riid, void** ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // CopyTo queries the site for riid and adds a reference that the caller must release.
    return m_site ? m_site.CopyTo(riid, ppv) : E_FAIL;
}

HRESULT CreateFolderContextMenuObject(REFIID riid, void** ppv)
{
    return ComObject<IContextMenu>::CreateInstance<CFolderViewImplContextMenu>(riid, ppv);
}
