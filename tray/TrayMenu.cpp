// The tray's popup menu: fixed items, then the stored devices or the connected peers.
#include "TrayMenu.h"

#include "TrayCommands.h"

namespace {

void AddSubmenu(HMENU menu, const std::wstring& title, const std::vector<std::wstring>& names, bool eachOwnId)
{
    HMENU sub = CreatePopupMenu();
    for (size_t i = 0; i < names.size(); ++i) {
        // Items of connected peers only end the link: a link dropped while the menu is open
        // must not turn the choice into a connect to the first stored device.
        UINT_PTR id = eachOwnId ? ID_STORED_DEVICE_FIRST + i : UINT_PTR(ID_DISCONNECT);
        AppendMenuW(sub, MF_STRING, id, names[i].c_str());
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), title.c_str());
}

} // namespace

UniqueMenu BuildTrayMenu(const TrayMenuTexts& texts, const TrayMenuState& state)
{
    UniqueMenu menu(CreatePopupMenu());
    if (!menu) return menu;
    HMENU m = menu.Get();
    UINT grey = state.Status == 3 ? MF_GRAYED : 0;
    AppendMenuW(m, MF_STRING | grey, ID_ADD_DEVICE, texts.AddDevice.c_str());
    AppendMenuW(m, MF_STRING | grey | (state.Listening ? MF_CHECKED : 0), ID_LISTEN, texts.Listen.c_str());
    AppendMenuW(m, MF_STRING | grey, ID_SHOW_DEVICES, texts.ShowDevices.c_str());
    SetMenuDefaultItem(m, ID_SHOW_DEVICES, FALSE);
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    if (state.FileSendReceive) AppendMenuW(m, MF_STRING | grey, ID_RECEIVE_FILES, texts.ReceiveFiles.c_str());
    AppendMenuW(m, MF_STRING | grey, ID_SETTINGS, texts.Settings.c_str());
    if (state.Status == 1 && !state.StoredDevices.empty()) AddSubmenu(m, texts.Connect, state.StoredDevices, true);
    if (state.Status == 2) AddSubmenu(m, texts.Disconnect, state.LinkedPeers, false);
    return menu;
}
