#pragma once
// The tray's answers to the other side's peer queries on UDP 1028, on a thread of their own.
#include <windows.h>

#include "CritSec.h"
#include "Handle.h"
#include "LocalAddress.h"

#include <functional>
#include <string>

class CPeerTxSrvr;

// Whether the receive process's FTP server listens; it never creates the server manager.
bool IsReceiveServerListening();

// Runs while a link is up: one server line after another, each answering "QUERY" with the
// group owner's connected-device list and "PORT ?" with the FTP port, to connected peers only.
class CPeerQueryResponder {
public:
    using ListSource = std::function<bool(std::wstring& list)>;
    using ListenQuery = std::function<bool()>;

    explicit CPeerQueryResponder(ListSource connectedList, ListenQuery ftpListens = IsReceiveServerListening,
                                 LocalAddressLookup lookup = LookupWifiDirectAddress);
    virtual ~CPeerQueryResponder();
    CPeerQueryResponder(const CPeerQueryResponder&) = delete;
    CPeerQueryResponder& operator=(const CPeerQueryResponder&) = delete;

    // Starts the thread unless one runs; true when one runs afterwards. Refused after Stop.
    bool StartPeerRespThrd();
    // Ends the thread and joins it; for good.
    void Stop();
    bool IsRunning();

    enum : size_t { ReceiveChars = 16384, AnswerChars = 1024 };

private:
    static unsigned __stdcall PeerRespThrd(void* responder);
    bool HandlePeerResp();
    bool HandlePeerQuery(CPeerTxSrvr& server);
    // Waits for a message in slices, so that a link that went down ends the wait soon.
    bool WaitForQuery(CPeerTxSrvr& server);
    bool FromConnectedPeer(const sockaddr_in& sender);
    bool IsStopped() const { return WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_OBJECT_0; }

    ListSource m_connectedList;
    ListenQuery m_ftpListens;
    LocalAddressLookup m_lookup;
    CCritSec m_threadLock;
    UniqueHandle m_thread;
    UniqueHandle m_stopEvent;
};
