#pragma once
// Makes the TCP connections of an FTP connection manager: a listener for the control port
// (21) or the data port (49201, else 49202), or a connector for queued targets.
#include "SocketHandle.h"
#include <windows.h>

#include "CritSec.h"
#include "LocalAddress.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>

// One queued connection target.
struct CRemoteDetails {
    std::wstring address; // dotted IPv4 text
    u_short port = 0;     // host order
};

// What the manager calls on its owner, on the manager's thread.
class ITCPMgrOwner {
public:
    virtual ~ITCPMgrOwner() = default;
    // A new connection: port 0 for an accepted one, the remote port in network order for an
    // outgoing one. The owner takes the socket by setting *socket to INVALID_SOCKET; a
    // socket it leaves there is closed.
    virtual void OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short* port) = 0;
    virtual DWORD GetCtrlPortCount() = 0;
};

class CCmnTCPMgr {
public:
    enum LineType : DWORD { ControlLine = 0, DataLine = 1 };
    enum : u_short { ControlPort = 21, DataPort = 49201, DataPortAlternative = 49202 };

    explicit CCmnTCPMgr(LocalAddressLookup lookup = LookupWifiDirectAddress);
    virtual ~CCmnTCPMgr();
    CCmnTCPMgr(const CCmnTCPMgr&) = delete;
    CCmnTCPMgr& operator=(const CCmnTCPMgr&) = delete;

    // A listener binds its listening socket; a connector binds the socket for one connect,
    // which goes to *out.
    bool Setupsocks(SOCKET* out);
    bool StartConnThread();
    // Connectors only.
    void AddRemoteDetails(const std::wstring& address, const u_short* port);
    // Stops and joins the thread; runs once. The owner is forgotten first, so that nothing
    // is handed over while the manager stops.
    void Cleanup();
    void SetOwner(ITCPMgrOwner* owner);
    u_short Port() const { return m_port; }

    HANDLE AcceptedEvent() const { return m_acceptedEvent.Get(); }
    HANDLE ConnectedEvent() const { return m_connectedEvent.Get(); }
    HANDLE DataLineEvent() const { return m_dataLineEvent.Get(); }
    HANDLE ControlLineEvent() const { return m_controlLineEvent.Get(); }
    HANDLE StopEvent() const { return m_stopEvent.Get(); }

    BYTE m_server = 0;
    DWORD m_lineType = ControlLine;
    DWORD m_connectTimeoutMs = 45000;
    DWORD m_maxControlConnections = 1;
    std::wstring m_localAddressText; // may be filled in advance by the owner

private:
    bool ChooseLocalPort(u_short* port);
    bool BindTCPSocket(SOCKET* out);
    static unsigned __stdcall ConnEvent(void* manager);
    bool HandleConnEvent();
    bool ListenForConn();
    bool AcceptConn();
    bool ProcessConnect();
    bool WaitConnected(SOCKET s);
    DWORD WaitLineEvent(HANDLE lineEvent, HANDLE extra = nullptr);
    void HandOver(SOCKET* s, const u_short* port);
    bool IsStopped() const { return WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_OBJECT_0; }

    UniqueHandle m_acceptedEvent{CreateManualResetEvent()};
    UniqueHandle m_connectedEvent{CreateManualResetEvent()};
    UniqueHandle m_dataLineEvent{CreateManualResetEvent()};
    UniqueHandle m_controlLineEvent{CreateManualResetEvent()};
    UniqueHandle m_stopEvent{CreateManualResetEvent()};
    UniqueHandle m_socketEvent{WSACreateEvent()};
    UniqueHandle m_thread;
    UniqueSocket m_listenSocket; // touched by the manager's thread only, and by Cleanup after the join
    sockaddr_in m_localAddress = {};
    sockaddr_in m_remoteAddress = {};
    u_short m_port = ControlPort;
    int m_bindError = 0;
    LocalAddressLookup m_lookup;
    std::atomic<bool> m_initialised{true};
    CCritSec m_lock; // the target list and the owner pointer
    std::deque<CRemoteDetails> m_targets;
    ITCPMgrOwner* m_owner = nullptr;
};
