// The sender's control connection to the receiver's FTP server: login and one file at a time.
#pragma once
#include "SocketHandle.h"
#include <windows.h>

#include "CritSec.h"
#include "FTPReplyReader.h"
#include "PeerTx.h"
#include "SendProgressSink.h"

#include <atomic>
#include <memory>
#include <string>

class CFTPClntDataPort;

// The name a path is stored and reported under: what follows its last backslash.
std::wstring SentFileName(const std::wstring& path);

class CFTPClntControlPort {
public:
    // Takes the connected socket over. peerAddress: the control connection's peer; every
    // data connection goes there, whatever address a 227 reply names, from the control
    // connection's local address.
    CFTPClntControlPort(SOCKET* connected, const std::wstring& peerAddress);
    virtual ~CFTPClntControlPort();
    CFTPClntControlPort(const CFTPClntControlPort&) = delete;
    CFTPClntControlPort& operator=(const CFTPClntControlPort&) = delete;

    // Records the index and the peer's name and starts the line.
    bool SetPeerMCName(int index, const std::wstring& name);
    // Greeting, USER, PASS, then TYPE I; logged in only once the server accepted the login.
    bool Login();
    // One whole file: PASV and the data connection when there is none, ALLO, STOR, the bytes,
    // the end of the data, the final reply. True only when the server confirmed the file;
    // every false names the file to the sink (an empty file is skipped and reported nowhere).
    bool SendFile(const std::wstring& path);
    // Stops the line and joins its threads.
    void StopCtrlLine();
    bool Stop();

    bool IsLoggedIn();
    bool HasLine() const { return m_line && m_line->m_stopEvent; }
    void SetProgressPage(ISendProgressSink* sink) { m_progressPage.store(sink); }
    int Index() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    const std::wstring& PeerName() const { return m_peerName; }
    const std::wstring& PeerAddress() const { return m_peerAddress; }

private:
    enum class Wait { Reply, Timeout, Ended };
    Wait ReadReply(FTPReplyText& reply, DWORD timeoutMs);
    // A reply that never came leaves the dialogue out of step: the line is ended.
    bool ReadReplyOrEnd(FTPReplyText& reply, DWORD timeoutMs);
    bool Command(const wchar_t* word, const std::wstring& argument = std::wstring());
    bool OpenDataConnection();
    bool Announce(uint64_t size, bool& replyPending);
    bool Store(const std::wstring& name, bool alloReplyPending);
    bool SendData(HANDLE file, const std::wstring& name, uint64_t size);
    bool Fail(const std::wstring& name);
    void DropDataPort();
    ISendProgressSink* Sink() const { return m_progressPage.load(); }
    HANDLE StopEvent() const { return m_line ? m_line->m_stopEvent : nullptr; }

    std::unique_ptr<CPeerTxClient> m_line;
    std::wstring m_peerAddress;
    sockaddr_in m_localAddress = {}; // port 0: the system picks the data connection's
    CFTPReplyReader m_reader;
    int m_index = -1;
    std::wstring m_peerName;
    std::wstring m_lastCommand;
    CCritSec m_loginLock;
    bool m_loggedIn = false;
    // One event for every data connection of the line: no kernel object made per file.
    UniqueHandle m_dataEvent{WSACreateEvent()};
    CCritSec m_dataLock; // DataPort
    std::unique_ptr<CFTPClntDataPort> m_dataPort;
    std::atomic<ISendProgressSink*> m_progressPage{nullptr};
};
