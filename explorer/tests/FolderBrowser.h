// The device folder reached as Explorer reaches it: the Control Panel's junction bound to the
// registered library, its items and commands, and its rows as an ExplorerBrowser shows them.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <wrl/client.h>

#include "Pidl.h"

#include <string>
#include <utility>
#include <vector>

// Name and MAC cells of one row of the view.
using FolderRow = std::pair<std::wstring, std::wstring>;

// The junction item among the Control Panel's items: the one that carries the folder's class id.
UniquePidl FindJunction();
Microsoft::WRL::ComPtr<IShellFolder2> BindFolder(PCIDLIST_ABSOLUTE junction);
// The folder's items as it enumerates them for a view.
std::vector<UniquePidl> ListItems(IShellFolder2* folder);
// The folder's item whose MAC cell reads macText, or none.
UniquePidl FindItem(IShellFolder2* folder, const std::wstring& macText);
Microsoft::WRL::ComPtr<IDataObject> ItemData(IShellFolder* folder, PCUITEMID_CHILD item);
Microsoft::WRL::ComPtr<IShellItemArray> ItemArray(IDataObject* data);
// The folder's command bar entry at index (0 add, 1 connect, 2 disconnect, 3 remove, 4 properties).
Microsoft::WRL::ComPtr<IExplorerCommand> FolderCommand(IShellFolder2* folder, ULONG index);

// A top-level window of this thread holding an ExplorerBrowser in details view.
class BrowserHost {
public:
    BrowserHost();
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    bool Ready() const { return m_host != nullptr; }
    HWND Window() const { return m_host; }
    // Browses to the folder and pumps messages until the view shows `count` rows (or 20 s passed);
    // the rows then shown, in view order.
    std::vector<FolderRow> Show(PCIDLIST_ABSOLUTE folder, int count);
    // Ends the browser; the next Show makes a new one.
    void Close();

private:
    HWND m_host = nullptr;
    Microsoft::WRL::ComPtr<IExplorerBrowser> m_browser;
};
