#pragma once
// The tray's link manager: its one road to the radio.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "CritSec.h"
#include "Handle.h"
#include "LumbraWrapper.h"
#include "TrayMainWindow.h"
#include "WindowRef.h"

class CWifiDevHdlrThrd;
class CPeerQueryResponder;

// Process-wide singleton between the tray's windows and the device-API wrapper. The windows
// that follow a link are reached only through registered handles (posting to one that is
// gone fails harmlessly); the target peer is the device of the link being made.
class CWifiWrapperInterface {
public:
    // Creates the connection-progress window for a device name, owned by the main window;
    // null when it cannot be made.
    using ProgressWindowFactory = std::function<HWND(const std::wstring& deviceName, HWND owner)>;

    static CWifiWrapperInterface* GetInstance();
    // Teardown of the singleton; the tray's exit only. A later GetInstance makes a new one.
    static void ReleaseInstance();
    virtual ~CWifiWrapperInterface();
    CWifiWrapperInterface(const CWifiWrapperInterface&) = delete;
    CWifiWrapperInterface& operator=(const CWifiWrapperInterface&) = delete;

    // ---- Resource library: texts only; templates, icons and cursors come from the program ----
    bool LoadResourceLibrary();
    void FreeResourceLibrary();

    // ---- Windows that follow a link ----
    void SetMainWindow(ITrayMainWindow* mainWindow);
    // The add-device or PIN page registers itself (and its device list, or null) when it
    // becomes active and unregisters when it stops being active.
    void RegisterWizardPage(HWND page, HWND deviceList);
    void UnregisterWizardPage(HWND page);
    const WindowRef& WizardPage() const { return m_wizardPage; }
    const WindowRef& DeviceList() const { return m_deviceList; }
    void SetProgressWindowFactory(ProgressWindowFactory factory);
    // The progress window forgets itself when it is destroyed.
    void ForgetProgressWindow(HWND window) { m_progressWindow.ClearIf(window); }
    const WindowRef& ProgressWindow() const { return m_progressWindow; }
    bool ShowConnProgress(const std::wstring& deviceName);

    // ---- Listen and discovery ----
    bool StartListen();
    bool StartDiscovery(bool listenOnly);
    bool StopDiscovery();
    void SignalDeviceListEvent();

    // ---- Links ----
    bool StartCreatingLink(int index, bool sendTo);
    bool StartCreatingLink(const BYTE mac[6]);
    bool ConfigureLinkSecurity();
    static void CopyPeerInfo(CLUMBRA_WFD_PEER_INFO* destination, const CLUMBRA_WFD_PEER_INFO* source);
    bool ApplyLocalSettings();
    DWORD WaitNoPendingInstallEvents();
    void ShowConnectionFailedBox();
    bool AcceptRejectIncomingConnRequest(bool accept, DWORD authnPeriod,
                                         const LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE* request, bool storePin);
    void FreePeerRegDevList(PeerDevList& list) { m_wrapper->FreePeerRegDevList(list); }

    // ---- Connection results (on the device handler thread) ----
    bool HandleStateChanges();
    bool HandleConnRes();
    void UseStoredDeviceDetails(const CWifiPeerDev& stored, std::wstring& interfaceMacText,
                                std::wstring& deviceMacText, LumbraPeerPtr& peer);
    bool HandleIPAddress(int& tries, const LumbraPeerPtr& peer, bool fromPersistentData);
    bool IsLocalGO(bool fromPersistentData, const CLUMBRA_WFD_PEER_INFO* peer);
    bool ObtainConnectedPeerDeviceDetails(std::wstring& text);
    bool ObtainConnectedDeviceName(const std::wstring& ipText, std::wstring& name);
    bool HandleGOPeerStateChange(const LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE* change);

    // ---- Device handler thread ----
    bool StartDevHdlrThrd();
    bool StopDevHdlrThrd();
    bool IsDevHdlrStarted() const { return m_handlerStarted != 0; }

    // ---- Target peer ----
    // A copy, taken under the target's lock.
    CLUMBRA_WFD_PEER_INFO Target() const;
    void SetTarget(const CLUMBRA_WFD_PEER_INFO& peer);
    void ClearTarget() { SetTarget(CLUMBRA_WFD_PEER_INFO()); }

    // Set by the pipe server after it has answered the file sender.
    HANDLE SendToWakeEvent() const { return m_sendToWakeEvent.Get(); }
    CLumbraWrapper& Wrapper() { return *m_wrapper; }
    bool LocalGroupOwner() const { return m_localGroupOwner != 0; }

    // Starts the peer-query responder after a link; the responder arrives with its own code.
    using ResponderStarter = std::function<void()>;
    void SetResponderStarter(ResponderStarter starter);
    // The peer-query responder's thread: started unless it runs; true when it runs then.
    bool StartPeerRespThrd();

private:
    CWifiWrapperInterface();
    ITrayMainWindow* MainWindow() const;
    friend class CWifiDevHdlrThrd;
    void StopListenTimer();
    void ShowErrorBox(UINT textId, const std::wstring& argument);
    bool ResolveLinkMac(std::wstring& macText, BYTE mac[6], bool& fromPersistent);
    LumbraPeerPtr FindStoredDevice(const std::wstring& macText);
    void WaitSendToAnswer();
    // Pauses the device handler's work; false when the handler is being stopped meanwhile.
    bool HandlerPause(DWORD ms, HANDLE alsoWake = nullptr);

    CLumbraWrapper* m_wrapper;
    std::unique_ptr<CWifiDevHdlrThrd> m_handler;
    CCritSec m_handlerLock;
    BYTE m_handlerStarted = 0;
    std::atomic<HANDLE> m_handlerStop{nullptr}; // read without the handler lock, which a stop holds
    BYTE m_localGroupOwner = 0;
    HMODULE m_setupApi = nullptr;
    WindowRef m_deviceList;
    WindowRef m_wizardPage;
    WindowRef m_progressWindow;
    ITrayMainWindow* m_mainWindow = nullptr;
    mutable CCritSec m_windowLock; // main window pointer and the factories
    ProgressWindowFactory m_progressFactory;
    ResponderStarter m_responderStarter;
    mutable CCritSec m_targetLock;
    CLUMBRA_WFD_PEER_INFO m_target;
    CCritSec m_discoveryLock;
    UniqueHandle m_sendToWakeEvent;
    UniqueHandle m_responderStopEvent;
    std::unique_ptr<CPeerQueryResponder> m_responder; // last: it uses the members above
};
