#pragma once
// What every tray wizard page is handed: the background brush, the last tried peer, the owner.
#include <windows.h>

struct WizardPageContext {
    HBRUSH Brush = nullptr;
    int SelectedPeer = -1;
    HWND Owner = nullptr;
};
