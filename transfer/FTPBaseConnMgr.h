#pragma once
// The common base of the FTP server and client managers: index queues, the disconnect
// thread and the receive folder.
#include "CmnTCPMgr.h"
#include "CritSec.h"
#include "FTPIndexQueue.h"
#include "Handle.h"

#include <functional>
#include <string>

class CFTPServerControlPort;
class CFTPClntControlPort;

class CFTPBaseConnMgr : public ITCPMgrOwner {
public:
    CFTPBaseConnMgr();
    // A derived destructor runs StopDisconnectThread first: the thread calls its overrides.
    ~CFTPBaseConnMgr() override;
    CFTPBaseConnMgr(const CFTPBaseConnMgr&) = delete;
    CFTPBaseConnMgr& operator=(const CFTPBaseConnMgr&) = delete;

    virtual bool GetPeerMCName(const SOCKET* socket, std::wstring& name);
    virtual bool GetSrvrCtrlPort(int index, bool remove, CFTPServerControlPort** out);
    virtual bool GetClntCtrlPort(int index, bool remove, CFTPClntControlPort** out);
    virtual void StopListeners() {}
    DWORD GetCtrlPortCount() override { return 0; }
    void OnConnect(bool, DWORD, SOCKET*, const u_short*) override {}

    bool StartDisconnectThread();
    // Sets the stop event and joins the thread; what is still queued stays queued.
    void StopDisconnectThread();
    void SetDefaultFolder();
    // Takes the first waiting index; the count left, or -1 (index 0) when none waited.
    int HandleDataAccept(int* index);
    // The same, for the first waiting index that accepts; -1 when none does.
    int HandleDataAccept(int* index, const std::function<bool(int)>& accept);
    void QueueCtrlDisconnect(int index);
    // One step of the disconnect thread; true when more are queued.
    bool HandleCtrlDisconnect();

    HANDLE AllDisconnectedEvent() const { return m_allDisconnectedEvent.Get(); }
    HANDLE DisconnectStopEvent() const { return m_stopEvent.Get(); }
    const std::wstring& ReceiveFolder() const { return m_receiveFolder; }
    void SetReceiveFolder(const std::wstring& folder)
    {
        m_receiveFolder = folder;
        if (!m_receiveFolder.empty() && m_receiveFolder.back() != L'\\') m_receiveFolder += L'\\';
    }

protected:
    UniqueHandle m_allDisconnectedEvent{CreateManualResetEvent()};
    DWORD m_maxCtrlConnections = 1;
    std::wstring m_receiveFolder;
    UniqueHandle m_stopEvent{CreateManualResetEvent()};
    UniqueHandle m_disconnectQueuedEvent{CreateManualResetEvent()};
    CFTPIndexQueue m_dataAcceptQueue;
    CFTPIndexQueue m_disconnectQueue;
    CFTPIndexQueue m_recvRequestQueue;
    CCritSec m_dataAcceptLock;
    CCritSec m_disconnectLock;
    CCritSec m_ctrlPortLock;
    CCritSec m_recvRequestLock;

public:
    volatile BYTE Started = 0;
    BYTE IsServer = 0;
    volatile BYTE Listening = 0;

private:
    static unsigned __stdcall ConnEvent(void* manager);
    bool RemoveCtrlPort(int index);

    CCritSec m_threadLock; // start and stop of the disconnect thread
    UniqueHandle m_thread;
};
