#pragma once
// The tray's UI worker thread: every long or modal command, one at a time.
#include <windows.h>

#include <atomic>
#include <memory>

#include "Handle.h"
#include "TraySeams.h"
#include "UiThread.h"
#include "CmnPageSetup.h"
#include "zrdpeerapi.h"

// One incoming request waiting for a balloon click; owns its request when the kind is 1.
struct WFDNotification {
    DWORD Kind = 0;
    std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> Request;
};

// What the worker needs of the main window.
class IWorkerOwner {
public:
    virtual ~IWorkerOwner() = default;
    virtual HWND Window() const = 0;
    // The oldest queued request, taken out of the queue; null when none waits.
    virtual std::unique_ptr<WFDNotification> TakeHeadNotification() = 0;
};

class CWFDMainWindowThrd : public UiThread {
public:
    // In the order of the members; the wait order is another (see HandleCommandEvents).
    enum Event {
        Settings, AddDevice, Listen, Quit, StoredDevice, BalloonClick, Cancel, FileReceive,
        AddDeviceSendTo, Disconnect, EventCount
    };

    CWFDMainWindowThrd(IWorkerOwner* owner, WizardPageContext* context, WorkerCommands commands);
    ~CWFDMainWindowThrd() override;

    void SetEvent(Event e) { ::SetEvent(m_events[e].Get()); }
    bool IsSet(Event e) const { return WaitForSingleObject(m_events[e].Get(), 0) == WAIT_OBJECT_0; }
    // On the UI thread: a command of the busy set is requested or running.
    bool IsBusy() const;
    void SetStoredDeviceCommand(WORD id) { m_storedDeviceCommand = id; }

    // Tells the thread to quit, ends what it shows and waits for it; false when it did not
    // end in time (it is then left to the end of the process, never terminated).
    bool Shutdown(DWORD waitMs);

    // One wait and one command; false ends the thread.
    bool HandleCommandEvents();
    void HandleStoredDeviceCommand();
    bool ConnectStoredDevice(int index, const BYTE mac[6]);

protected:
    DWORD Run() override;

private:
    bool Cancelled() const { return IsSet(Cancel); }
    void RunCommand(Event e);
    void ShowBalloonRequest();
    void DisconnectLink();
    bool FindPeer(const BYTE mac[6]);
    bool WaitForDiscovery();
    void ShowError(UINT textId);
    void PostProgress(WPARAM show, LPARAM index);
    void EndOwnWindows();

    IWorkerOwner* m_owner;
    WizardPageContext* m_context;
    WorkerCommands m_commands;
    std::atomic<WORD> m_storedDeviceCommand{0};
    UniqueHandle m_events[EventCount];
};
