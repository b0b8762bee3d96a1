#pragma once
// What the link manager and the device handler ask of the tray's main window.
#include <windows.h>

#include <memory>

#include "LumbraPeerInfo.h"
#include "zrdpeerapi.h"

// The main window implements it; it lives until after the device handler has been stopped.
// Every call may come from the device handler thread or a worker: an implementation posts to
// its own thread for anything that touches its windows.
class ITrayMainWindow {
public:
    virtual ~ITrayMainWindow() = default;
    virtual HWND Window() const = 0;
    virtual void StartListenTimer() = 0;
    // Kills timer 10101 and clears the listen flag when the timer runs.
    virtual void StopListenTimer() = 0;
    virtual void ShowStatusBalloon(DWORD status, const CLUMBRA_WFD_PEER_INFO& peer) = 0;
    // Automatic acceptance of a remembered device, or a notification with a balloon; the
    // request is the window's from now on.
    virtual void HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request) = 0;
};
