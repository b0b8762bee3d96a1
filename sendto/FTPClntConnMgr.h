// Mistrel's FTP client as a whole: the control connector, the control connection, one file at a time.
#pragma once
#include "SocketHandle.h"
#include <windows.h>

#include "CmnTCPMgr.h"
#include "FTPBaseConnMgr.h"
#include "FTPClntControlPort.h"
#include "LocalAddress.h"

#include <map>
#include <memory>
#include <string>

class CSendToCmdLineInfo;

class CFTPClntConnMgr : public CFTPBaseConnMgr {
public:
    static CFTPClntConnMgr& GetInstance();

    CFTPClntConnMgr();
    ~CFTPClntConnMgr() override;
    CFTPClntConnMgr(const CFTPClntConnMgr&) = delete;
    CFTPClntConnMgr& operator=(const CFTPClntConnMgr&) = delete;

    // The peer details and file list to use (the program's command-line object); the local
    // address the control connector binds to (the Wi-Fi Direct adapter's unless told otherwise).
    void SetSendDetails(const CSendToCmdLineInfo* details) { m_details = details; }
    void SetAddressLookup(LocalAddressLookup lookup) { m_lookup = std::move(lookup); }

    bool StartTCPMgrs();
    void StopTCPMgrs();
    void CleanupClient();
    bool ConnectAndLogin(int* index);
    // False when the file was not stored; the sink has been told which file failed.
    bool SendFileOnLine(const std::wstring& path);
    bool AbortSend();

    bool GetClntCtrlPort(int index, bool remove, CFTPClntControlPort** port) override;
    bool GetPeerMCName(const SOCKET* socket, std::wstring& name) override;

    // ITCPMgrOwner, on a connector's thread.
    void OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short* port) override;
    // The base's disconnect thread is not run: an ended connection stays until the clean-up.

private:
    bool StartClntCtrlLine(SOCKET* socket);
    bool AddCtrlPort(std::unique_ptr<CFTPClntControlPort> port, int* index);
    bool WaitForCtrlPort();

    const CSendToCmdLineInfo* m_details = nullptr;
    LocalAddressLookup m_lookup = LookupWifiDirectAddress;
    std::unique_ptr<CCmnTCPMgr> m_ctrlListener;
    std::map<int, std::unique_ptr<CFTPClntControlPort>> m_ctrlPorts;
    UniqueHandle m_ctrlPortAdded{CreateManualResetEvent()};
    UniqueHandle m_abortEvent{CreateManualResetEvent()};
};
