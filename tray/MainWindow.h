#pragma once
// The tray's hidden main window: icon, balloons, menu, commands and timers.
#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>

#include "CritSec.h"
#include "Handle.h"
#include "MainWindowThrd.h"
#include "TrayIcon.h"
#include "TrayMainWindow.h"
#include "TraySeams.h"
#include "Window.h"
#include "CmnPageSetup.h"

class CHalcyxApp;

class WFDMainWindow : public ::Window, public ITrayMainWindow, public IWorkerOwner {
public:
    static constexpr const wchar_t* kTitle = L"CHalcyxMainWindow";

    WFDMainWindow(WorkerCommands commands, std::unique_ptr<ITrayPipeServers> pipes);
    ~WFDMainWindow() override;

    // The hidden top-level window; loads the three icons.
    bool Create();
    void InitMainWindow();
    void CleanUpMainWindow();
    void SetApp(CHalcyxApp* app) { m_app = app; }

    // ITrayMainWindow and IWorkerOwner
    HWND Window() const override { return m_hwnd; }
    void StartListenTimer() override;
    void StopListenTimer() override;
    // ListenTime in minutes, 3 at least; 3 when the settings cannot be read.
    static UINT ListenTimeoutMs();
    void ShowStatusBalloon(DWORD status, const CLUMBRA_WFD_PEER_INFO& peer) override;
    void HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request) override;
    std::unique_ptr<WFDNotification> TakeHeadNotification() override;

    bool UpdateTrayIcon(DWORD status, bool reAdd);
    bool DisplayMenu();
    void DisplayIncomingConnRequestBalloon(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request);
    bool AutoAcceptKnownDevice(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>& request);
    bool FindStoredDevice(const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE& request, DWORD& authnPeriod,
                          __int64& authnTime);
    size_t QueuedRequests() const;
    UINT TrayIconId() const { return m_icon.CurrentId(); }
    CWFDMainWindowThrd* Worker() const { return m_worker.get(); }

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WORD id, WORD code, HWND ctl) override;
    void OnTimer(UINT_PTR id) override;
    bool OnClose() override;
    void OnDestroy() override;
    bool OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void StopRadioWork();
    void OnTrayNotification(UINT iconId, UINT event);
    void OnShowConnProgress(WPARAM show, LPARAM index);
    void OnStatusPoll(UINT_PTR timer);
    void OnListenTimeout();
    // True when the worker is busy and the command is dropped; handled is false when no box
    // could be shown.
    bool RefuseWhenBusy(bool& handled);
    void ShowDevices();
    void ShowBalloon(UINT textId, UINT titleId, const std::wstring& argument = std::wstring());
    void DropHeadNotification();

    CTrayIcon m_icon;
    UniqueIcon m_icons[3];
    // Mutable so that the const QueuedRequests can take it too.
    mutable CCritSec m_queueLock;
    std::deque<std::unique_ptr<WFDNotification>> m_queue;
    WorkerCommands m_commands;
    std::unique_ptr<CWFDMainWindowThrd> m_worker;
    std::unique_ptr<ITrayPipeServers> m_pipes;
    bool m_pipesStarted = false;
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE m_accepted{};
    std::atomic<UINT_PTR> m_listenTimer{0};
    UINT_PTR m_statusTimer = 0;
    WizardPageContext m_context;
    CHalcyxApp* m_app = nullptr;
    bool m_started = false;
    bool m_lumbraInitialised = false;
    bool m_winsock = false;
    // Set while the menu is being built or shown, so a second click on the icon is refused.
    static std::atomic<bool> s_menuInUse;
};
