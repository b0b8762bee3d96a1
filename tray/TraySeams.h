#pragma once
// Where the tray's windows of other areas join the worker thread and the main window.
#include <windows.h>

#include <functional>
#include <memory>

#include "CmnPageSetup.h"
#include "zrdpeerapi.h"

// What the worker thread runs for each command that opens a wizard, a sheet or a dialog,
// and the receive process. Each runs on the worker thread; an empty one does nothing.
struct WorkerCommands {
    // mode 0 for the tray, 1 for the file sender
    std::function<void(WizardPageContext& context, int mode)> RunAddDeviceWizard;
    std::function<void(WizardPageContext& context)> RunSettingsSheet;
    // The accept dialog or PIN wizard of one queued request (the worker deletes it after).
    std::function<void(WizardPageContext& context, const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request)>
        ShowIncomingRequestUI;
    // Command 106; quit is the worker's quit event, which a wait inside must watch.
    std::function<bool(WizardPageContext& context, HANDLE quit)> StartFileReceive;
    // At the worker's end: the receive process still running is stopped.
    std::function<void()> StopFileReceive;
};

// The two named-pipe servers of the main window.
class ITrayPipeServers {
public:
    virtual ~ITrayPipeServers() = default;
    // owner receives the commands they post
    virtual void Start(HWND owner) = 0;
    // Returns when both servers' threads have ended.
    virtual void Stop() = 0;
    // WM_SENDTO_LINK_READY: releases the send-to server's waiting add request.
    virtual void SignalSendToLinkReady() = 0;
};

// The program's own choices; the windows of the other areas are joined here.
WorkerCommands DefaultWorkerCommands();
std::unique_ptr<ITrayPipeServers> DefaultPipeServers();
