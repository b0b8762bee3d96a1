#pragma once
// The popup menu of the tray icon, built afresh from what the tray knows at each click.
#include <windows.h>

#include <string>
#include <vector>

#include "Handle.h"

struct TrayMenuTexts {
    std::wstring AddDevice, Listen, ShowDevices, Settings, Connect, Disconnect, ReceiveFiles;
};

struct TrayMenuState {
    DWORD Status = 3;
    bool Listening = false;
    bool FileSendReceive = true;
    std::vector<std::wstring> StoredDevices; // status 1: names in list order
    std::vector<std::wstring> LinkedPeers;   // status 2: names of the connected peers
};

UniqueMenu BuildTrayMenu(const TrayMenuTexts& texts, const TrayMenuState& state);
