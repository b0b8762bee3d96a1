// The device folder through the shell: junction, binding, items, commands and the browser's rows.
#include "FolderBrowser.h"

#include <commctrl.h>
#include <shlwapi.h>

using Microsoft::WRL::ComPtr;

namespace {

// Walks the shell namespace to the device folder and reads it in two ways: directly through its
// COM interfaces and as the cells of a real list view. The direct path runs from the Control
// Panel's junction to a bound folder, then to its items, a data object for one item and the item
// array that commands take. BrowserHost instead browses to the junction in its own window and
// reads the list control. Failures come back as null or empty results, so one step's result can be
// passed to the next unchecked. COM must be initialised on the calling thread.
const CLSID kFolderClsid = {0xEB426932, 0xE80C, 0x48EF, {0xBC, 0x3D, 0xEC, 0xF1, 0xC8, 0xEA, 0xC9, 0x35}};
const wchar_t kHostClass[] = L"CorvaneBrowserHost";
constexpr DWORD kShowLimitMs = 20000;

// Returns an absolute id list, made by joining the panel's list with the matching child, so it
// stays valid after the enumeration's ids are freed.
UniquePidl FindJunctionIn(PIDLIST_ABSOLUTE controlPanel)
{
    ComPtr<IShellFolder> desktop, panel;
    if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
    if (FAILED(desktop->BindToObject(controlPanel, nullptr, IID_PPV_ARGS(&panel)))) return nullptr;
    ComPtr<IEnumIDList> items;
    // An enumeration without items may return S_FALSE and no enumerator, which SUCCEEDED would let
    // through.
    if (panel->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items) != S_OK) return nullptr;
    PITEMID_CHILD id = nullptr;
    while (items->Next(1, &id, nullptr) == S_OK) {
        UniquePidl owner(reinterpret_cast<ITEMIDLIST*>(id));
        const BYTE* b = reinterpret_cast<const BYTE*>(id);
        // The class id is searched at every byte offset after the 2-byte size, within the item's
        // own length. With cb 20 the 16 bytes can start at 2, 3 or 4.
        for (size_t i = 2; i + sizeof(CLSID) <= id->mkid.cb; ++i)
            if (memcmp(b + i, &kFolderClsid, sizeof(CLSID)) == 0) return UniquePidl(ILCombine(controlPanel, id));
    }
    return nullptr;
}

// A failed lookup gives an empty string, the same as an empty cell.
std::wstring DetailText(IShellFolder2* folder, PCUITEMID_CHILD id, UINT column)
{
    SHELLDETAILS d = {};
    wchar_t* text = nullptr;
    if (FAILED(folder->GetDetailsOf(id, column, &d)) || FAILED(StrRetToStrW(&d.str, id, &text))) return L"";
    // The shell allocates the text; the owner frees it after the return value has been built from
    // it.
    UniqueCoString owner(text);
    return text;
}

// EnumChildWindows also visits nested descendants, which is needed because the list sits several
// windows below the host.
HWND FindListView(HWND parent)
{
    HWND found = nullptr;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM p) {
            wchar_t cls[64];
            GetClassNameW(w, cls, 64);
            // TRUE goes on to the next window; the FALSE below ends the search at the first list
            // view.
            if (wcscmp(cls, WC_LISTVIEWW) != 0) return TRUE;
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The text buffer's address can be sent in the message because the list lives in this process.
// Texts over 599 characters are cut.
std::wstring CellText(HWND list, int item, int column)
{
    wchar_t text[600] = {};
    LVITEMW lv = {};
    lv.iSubItem = column;
    lv.pszText = text;
    lv.cchTextMax = ARRAYSIZE(text);
    SendMessageW(list, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&lv));
    return text;
}

} // namespace

UniquePidl FindJunction()
{
    PIDLIST_ABSOLUTE panel = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, CSIDL_CONTROLS, nullptr, 0, &panel))) return nullptr;
    UniquePidl owner(panel);
    return FindJunctionIn(panel);
}

ComPtr<IShellFolder2> BindFolder(PCIDLIST_ABSOLUTE junction)
{
    ComPtr<IShellFolder2> folder;
    if (!junction || FAILED(SHBindToObject(nullptr, junction, nullptr, IID_PPV_ARGS(&folder)))) return nullptr;
    return folder;
}

// Each id passes to a UniquePidl as soon as it is fetched, so the caller owns the whole result. A
// null folder gives an empty list.
std::vector<UniquePidl> ListItems(IShellFolder2* folder)
{
    std::vector<UniquePidl> all;
    ComPtr<IEnumIDList> items;
    if (!folder || folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items) != S_OK) return all;
    PITEMID_CHILD id = nullptr;
    while (items->Next(1, &id, nullptr) == S_OK) all.emplace_back(reinterpret_cast<ITEMIDLIST*>(id));
    return all;
}

// Reads column 1 and ignores case, so 0a:1b:2c:3d:4e:5f finds 0A:1B:2C:3D:4E:5F. The first match
// is moved out; the other ids are freed with the temporary list.
UniquePidl FindItem(IShellFolder2* folder, const std::wstring& macText)
{
    for (UniquePidl& id : ListItems(folder))
        if (_wcsicmp(DetailText(folder, id.get(), 1).c_str(), macText.c_str()) == 0) return std::move(id);
    return nullptr;
}

ComPtr<IDataObject> ItemData(IShellFolder* folder, PCUITEMID_CHILD item)
{
    ComPtr<IDataObject> data;
    PCUITEMID_CHILD selection[] = {item};
    if (!folder || !item ||
        FAILED(folder->GetUIObjectOf(nullptr, 1, selection, IID_IDataObject, nullptr, reinterpret_cast<void**>(data.GetAddressOf()))))
        return nullptr;
    return data;
}

ComPtr<IShellItemArray> ItemArray(IDataObject* data)
{
    ComPtr<IShellItemArray> array;
    if (!data || FAILED(SHCreateShellItemArrayFromDataObject(data, IID_PPV_ARGS(&array)))) return nullptr;
    return array;
}

ComPtr<IExplorerCommand> FolderCommand(IShellFolder2* folder, ULONG index)
{
    ComPtr<IExplorerCommandProvider> provider;
    ComPtr<IEnumExplorerCommand> commands;
    ComPtr<IExplorerCommand> command;
    if (!folder || FAILED(folder->CreateViewObject(nullptr, IID_PPV_ARGS(&provider))) ||
        FAILED(provider->GetCommands(nullptr, IID_PPV_ARGS(&commands))))
        return nullptr;
    // Index 0 needs no Skip. An index past the end fails in Skip or in Next, and both give null.
    if ((index && commands->Skip(index) != S_OK) || commands->Next(1, &command, nullptr) != S_OK) return nullptr;
    return command;
}

BrowserHost::BrowserHost()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);  // a second host finds the class registered already
    m_host = CreateWindowW(kHostClass, L"Devices", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// The browser's windows are children of the host, so it is destroyed first.
BrowserHost::~BrowserHost()
{
    Close();
    if (m_host) DestroyWindow(m_host);
}

void BrowserHost::Close()
{
    // Releasing the pointer alone does not tear the browser down: Destroy has to come before the
    // last release.
    if (m_browser) m_browser->Destroy();
    m_browser.Reset();
}

// Keeps the browser between calls, so a second Show navigates the same one. The result may hold
// fewer or more rows than count when the time runs out, so callers must compare the size
// themselves.
std::vector<FolderRow> BrowserHost::Show(PCIDLIST_ABSOLUTE folder, int count)
{
    std::vector<FolderRow> rows;
    if (!m_host || !folder) return rows;
    if (!m_browser) {
        RECT rc = {0, 0, 780, 560};
        FOLDERSETTINGS fs = {FVM_DETAILS, 0};
        if (FAILED(CoCreateInstance(CLSID_ExplorerBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_browser))) ||
            FAILED(m_browser->Initialize(m_host, &rc, &fs))) {
            // A non-null pointer means an initialised browser; dropping it here lets the next Show
            // start over.
            m_browser.Reset();
            return rows;
        }
    }
    if (FAILED(m_browser->BrowseToIDList(folder, SBSP_ABSOLUTE))) return rows;
    HWND list = nullptr;
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100 it
    // gives 0x200, or 512 ms.
    for (DWORD start = GetTickCount(); GetTickCount() - start < kShowLimitMs;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Looked up anew in each round, since the view creates its list while messages are pumped
        // and may replace it.
        list = FindListView(m_host);
        if (list && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == count) break;
        // Sleeps until a message arrives, but at most 50 ms, so the row count is also checked when
        // no message comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    if (!list) return rows;
    int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) rows.emplace_back(CellText(list, i, 0), CellText(list, i, 1));
    return rows;
}
