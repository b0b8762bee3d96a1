#pragma once
// One control connection of the receive server: its line, its thread that greets the peer
// and answers one command at a time, and its current data connection.
#include <winsock2.h> // before <windows.h>, which the headers below include
#include "CritSec.h"
#include "FTPServerDataPort.h"
#include "FTPStrUtils.h"
#include "Handle.h"
#include "PeerTxSrvr.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

class CFTPSrvrConnMgr;

class CFTPServerControlPort {
public:
    explicit CFTPServerControlPort(CFTPSrvrConnMgr* manager);
    // Stops the connection and joins its thread; the ending thread then queues no disconnect.
    virtual ~CFTPServerControlPort();
    CFTPServerControlPort(const CFTPServerControlPort&) = delete;
    CFTPServerControlPort& operator=(const CFTPServerControlPort&) = delete;

    bool AttachCtrlSocket(int index, SOCKET* socket);
    bool StartThread();
    void StopCtrlPort();
    // Manager's accept thread: the data connection of this control connection.
    bool SetDataLine(SOCKET* socket);
    bool HasDataPort();

    int Index() const { return m_index; }
    // Waiting a while for its next command; any thread.
    bool IsIdle() const { return m_idle; }
    void SetIndex(int index) { m_index = index; }
    const sockaddr_in& PeerAddress() const { return m_peerAddress; }
    // Set before the connection is registered; the same for its whole life.
    const std::wstring& PeerName() const { return m_peerName; }
    // The file of the store that asked the receive process for its page; any thread.
    std::wstring RequestedFile() const;

    CFTPStrUtils StrUtils;

private:
    static unsigned __stdcall CtrlPortThread(void* port);
    bool SendGreeting();
    bool HandleIncomingMessages();
    bool ReadCommands();
    void HandleLine(std::string_view line);
    bool SendResponse(int code, std::string_view line);
    bool SendReply(const std::wstring& text);
    bool HandleStoreMessage(int code);
    bool HandleListMessage();
    void PrepareDataAccept();
    bool WaitDataAcceptTurn();
    void WaitForReceivePage();
    bool WaitDataArrived();
    bool DataConnectionExpected();
    bool WaitDone(HANDLE done, DWORD limitMs);
    void CleanupDataLine();
    bool IsLoggedIn();
    DWORD IdleWaitMs() const;
    bool OnIdle();

    CFTPSrvrConnMgr* m_manager;
    UniqueHandle m_dataArrivedEvent{CreateManualResetEvent()};
    UniqueHandle m_quitEvent{CreateManualResetEvent()};
    std::unique_ptr<CPeerTxSrvr> m_line;
    int m_index = -1;
    sockaddr_in m_peerAddress = {};
    CCritSec m_dataLock;
    std::unique_ptr<CFTPServerDataPort> m_dataPort;
    bool m_dataEndSeen = false; // the data connection ended with blocks still unread
    UniqueHandle m_thread;
    CCritSec m_loginLock;
    DWORD m_loggedIn = 0;
    std::string m_pending; // command bytes not yet handled
    bool m_discarding = false; // the rest of an over-long line is dropped
    // Control thread only: a PASV was answered and its data connection may still come.
    bool m_pasvAnswered = false;
    ULONGLONG m_lastCommand = GetTickCount64();
    bool m_yielded = false; // idle: the next sender was let in
    std::atomic<bool> m_idle{false};
    std::wstring m_peerName;
    std::wstring m_currentFile;
    mutable CCritSec m_requestLock;
    std::wstring m_requestedFile; // under m_requestLock
    volatile BYTE m_alive = 1;
};
