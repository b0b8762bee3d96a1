#pragma once
// The receive controller: waits for the link and its address, runs the FTP server, hands the
// first sender to the progress wizard and ends the receive process.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "FTPSrvrConnMgr.h"
#include "Handle.h"
#include "LocalAddress.h"
#include "RecvPageServer.h"

#include <atomic>
#include <memory>

class CFTPFileRxThrd;

class CFTPServerMain : public IRecvPageServer {
public:
    struct Links {
        HANDLE connectedEvent = nullptr; // set while the local device is connected
        // One look each: the controller's own retries make the wait the receive process allows.
        LocalAddressLookup localAddress = LookupWifiDirectAddressOnce;
        CFTPSrvrConnMgr::ConnectedPeerLookup peers; // who may send
    };
    // owner: handed on to the progress page.
    CFTPServerMain(HWND owner, Links links);
    ~CFTPServerMain() override;
    CFTPServerMain(const CFTPServerMain&) = delete;
    CFTPServerMain& operator=(const CFTPServerMain&) = delete;

    // Starts the controller thread unless it runs; false when it cannot be made.
    bool StartFTPRecvProcess();
    // Ends the receive process from another thread: every wait ends, the server is stopped
    // and deleted, the progress wizard closed; the controller thread is joined.
    void Stop();

    HANDLE StopEvent() const { return m_stop.Get(); }
    HANDLE DoneEvent() const { return m_done.Get(); }
    // timeGetTime when the controller thread ended; 0 before.
    DWORD EndTime() const { return m_endTime; }
    bool IsRunning() const;

    // What the progress page asks of the server.
    void AttachRecvPage(IRecvProgressSink* page) override;
    bool HasCtrlPort(int index) override;
    void QueueCtrlDisconnect(int index) override;
    void SetReceiveFinished() override;

private:
    static DWORD WINAPI WaitEventThread(void* self);
    void Run();
    bool WaitConnected();
    bool WaitForLocalIP();
    bool StartFTPServer();
    bool StartRxThread();
    bool WaitForReceiveRequest(int& index);
    void HandOverToProgressPage(int index);
    bool WaitProcessEnd();
    void StopServerAndDelete();
    void CancelRxThread();
    // A copy of one of the manager's events that outlives the manager; null without one.
    HANDLE DuplicateServerEvent(bool finished);
    bool Stopped(DWORD waitMs = 0) const { return ::WaitForSingleObject(m_stop.Get(), waitMs) == WAIT_OBJECT_0; }

    UniqueHandle m_stop;
    UniqueHandle m_done;
    std::atomic<DWORD> m_endTime{0};
    HWND m_owner;
    Links m_links;
    std::unique_ptr<CFTPFileRxThrd> m_rxThread;
    UniqueHandle m_thread;
};
