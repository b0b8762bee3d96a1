#pragma once
// The receive server as a whole: the two listeners, the control connections by index, the
// receive requests, the progress page and the files of this receive process.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "CmnTCPMgr.h"
#include "FTPBaseConnMgr.h"
#include "FTPReceivedFiles.h"
#include "RecvProgressSink.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFTPServerControlPort;

class CFTPSrvrConnMgr : public CFTPBaseConnMgr {
public:
    // The device name of a connected Wi-Fi Direct peer with this IPv4 address; false when
    // no connected peer has it. Control connections come only from such peers.
    using ConnectedPeerLookup = std::function<bool(const std::wstring& address, std::wstring& name)>;

    // The process's manager; made on first use.
    static CFTPSrvrConnMgr* GetInstance();
    // Stops and deletes the process's manager, when there is one.
    static void DeleteInstance();
    // Whether the process's manager listens; never makes one.
    static bool IsServerListening();

    explicit CFTPSrvrConnMgr(ConnectedPeerLookup peers = {}, LocalAddressLookup local = LookupWifiDirectAddress);
    ~CFTPSrvrConnMgr() override;

    void SetConnectedPeerLookup(ConnectedPeerLookup peers);
    bool StartServer();
    void StopServer();
    void StopListeners() override;

    bool GetPeerMCName(const SOCKET* socket, std::wstring& name) override;
    bool GetSrvrCtrlPort(int index, bool remove, CFTPServerControlPort** out) override;
    // What the receive process tells its page of the connection that asked: copied while the
    // connection cannot go. False when it is gone.
    bool GetRequestDetails(int index, std::wstring& peerName, std::wstring& fileName);
    DWORD GetCtrlPortCount() override;
    void OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short* port) override;

    // Queues the index for the next data connection of its peer address; false, and nothing
    // queued, while another control connection of that address waits for its own: both would
    // come from one address to the one data port and could not be told apart.
    bool QueueDataAccept(int index, ULONG peerAddress);
    void CancelDataAccept(int index);
    // Control threads: ask the receive process for its page.
    void PostRecvRequest(int index);
    // The first waiting request, or -1.
    int PopRecvRequest();
    HANDLE RecvRequestedEvent() const { return m_recvRequestedEvent.Get(); }
    // Set while no request waits: the receive process took the last one.
    HANDLE RecvTakenEvent() const { return m_recvTakenEvent.Get(); }
    HANDLE RecvFinishedEvent() const { return m_recvFinishedEvent.Get(); }
    // The page that hears of every file from now on; null detaches it. Once this returns,
    // the page that was there before is called no more.
    void AttachRecvPage(IRecvProgressSink* page);
    CRecvProgressRelay& Relay() { return m_relay; }
    // A further control connection may be taken now.
    void EnableControlAccept();
    CFTPReceivedFiles& ReceivedFiles() { return m_received; }
    // The 227 reply's address and port; false while not listening.
    bool PassiveAddress(BYTE address[4], WORD* port);
    u_short DataPort() const { return m_dataListener.Port(); }

private:
    bool StartSrvrCtrlLine(SOCKET* socket);
    bool SetDataLine(int index, SOCKET* socket);
    bool AddCtrlPort(std::unique_ptr<CFTPServerControlPort> port, int* index);
    void DeleteCtrlPorts();
    std::vector<int> IdleCtrlPorts();
    bool PeerAddressText(const SOCKET* socket, std::wstring& text, sockaddr_in* address = nullptr);

    CCmnTCPMgr m_ctrlListener;
    CCmnTCPMgr m_dataListener;
    std::map<int, std::unique_ptr<CFTPServerControlPort>> m_ctrlPorts; // under m_ctrlPortLock
    std::map<int, ULONG> m_dataAcceptPeers; // under m_dataAcceptLock: the address each queued index waits for
    CRecvProgressRelay m_relay;
    CFTPReceivedFiles m_received;
    CCritSec m_peerLookupLock;
    ConnectedPeerLookup m_peers;
    UniqueHandle m_recvRequestedEvent{CreateManualResetEvent()};
    UniqueHandle m_recvTakenEvent{CreateEventW(nullptr, TRUE, TRUE, nullptr)}; // nothing waits at first
    UniqueHandle m_recvFinishedEvent{CreateManualResetEvent()};
};
