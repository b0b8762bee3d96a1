// corvanerows: prints the rows of the registered device folder as an ExplorerBrowser shows them,
// one line each: name | MAC [| status as the folder's commands show it]. Exit 0 when a row
// shows, 1 when the folder shows none, 2 when the folder cannot be reached.
#include "FolderBrowser.h"

#include <cstdio>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

enum Command : ULONG { kConnect = 1, kDisconnect = 2 };

bool Enabled(IShellFolder2* folder, ULONG index, IShellItemArray* items)
{
    ComPtr<IExplorerCommand> command = FolderCommand(folder, index);
    EXPCMDSTATE state = ECS_HIDDEN;
    return command && SUCCEEDED(command->GetState(items, TRUE, &state)) && state == ECS_ENABLED;
}

// Disconnect is offered for a connected device, connect for one that is not; neither when the
// tray does not answer.
std::wstring StatusText(IShellFolder2* folder, const std::wstring& macText)
{
    UniquePidl item = FindItem(folder, macText);
    ComPtr<IShellItemArray> items = ItemArray(ItemData(folder, item.get()).Get());
    if (!items) return L"";
    if (Enabled(folder, kDisconnect, items.Get())) return L"connected";
    if (Enabled(folder, kConnect, items.Get())) return L"not connected";
    return L"";
}

void PrintLine(const std::wstring& line)
{
    std::wstring text = line + L"\n";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &utf8[0], n, nullptr, nullptr);
    fwrite(utf8.data(), 1, utf8.size(), stdout);
    fflush(stdout);
}

int ShowRows()
{
    UniquePidl junction = FindJunction();
    ComPtr<IShellFolder2> folder = BindFolder(junction.get());
    if (!folder) {
        fprintf(stderr, "corvanerows: the Control Panel shows no device folder (is Corvane.dll registered?)\n");
        return 2;
    }
    BrowserHost host;
    if (!host.Ready()) {
        fprintf(stderr, "corvanerows: no window for the browser\n");
        return 2;
    }
    auto rows = host.Show(junction.get(), int(ListItems(folder.Get()).size()));
    for (const FolderRow& row : rows) {
        std::wstring status = StatusText(folder.Get(), row.second);
        PrintLine(row.first + L" | " + row.second + (status.empty() ? L"" : L" | " + status));
    }
    if (rows.empty()) fprintf(stderr, "corvanerows: the folder shows no rows\n");
    return rows.empty() ? 1 : 0;
}

} // namespace

int main()
{
    if (FAILED(OleInitialize(nullptr))) {
        fprintf(stderr, "corvanerows: OLE could not be initialised\n");
        return 2;
    }
    int rc = ShowRows();
    OleUninitialize();
    return rc;
}
