#pragma once
// The tray's device handler thread: the one consumer of the wrapper's events 2-6.
#include "UiThread.h"

class CWifiWrapperInterface;

// Turns the wrapper's numbered events into the tray's actions: the wizard's device list
// refilled, links finished, incoming requests handed to the main window, the link target
// forgotten on reason 11, group-owner peer-state changes followed.
class CWifiDevHdlrThrd : public UiThread {
public:
    explicit CWifiDevHdlrThrd(CWifiWrapperInterface* linkManager) : m_linkManager(linkManager) {}
    ~CWifiDevHdlrThrd() override;

    // One wait and its action; false ends the thread.
    bool HandleEvents();
    void HandleListItems();

protected:
    DWORD Run() override;
    DWORD ExitInstance(DWORD code) override;

private:
    void HandOnIncomingRequest();
    void HandleGOPeerState();

    CWifiWrapperInterface* m_linkManager;
};
