#pragma once
// One of the tray's two named pipes: its thread, and the answers to Corvane and Mistrel.
#include <winsock2.h>
#include <windows.h>

#include "Handle.h"
#include "PeerResponse.h"
#include "PipeRecords.h"
#include "WrapperPeerQueryHost.h"

#include <atomic>
#include <string>

constexpr wchar_t kHalcyxServerPipe[] = L"\\\\.\\pipe\\HalcyxServerPipe"; // Corvane
constexpr wchar_t kHalcyxSendToPipe[] = L"\\\\.\\pipe\\HalcyxSendToPipe"; // Mistrel

// Serves one request at a time on one pipe instance, which lives from Start to Stop: a
// request never leaves a moment without the name for another process to take. Commands
// become WM_COMMAND posts to the owner window.
class CNamedPipeServer {
public:
    enum : DWORD { BufferBytes = 4096 };
    enum State : DWORD { Created = 0, Connected = 1, RequestRead = 2 };

    // The lookup finds the local address that the peer queries are sent from.
    explicit CNamedPipeServer(const wchar_t* pipeName, LocalAddressLookup lookup = LookupWifiDirectAddress);
    virtual ~CNamedPipeServer();
    CNamedPipeServer(const CNamedPipeServer&) = delete;
    CNamedPipeServer& operator=(const CNamedPipeServer&) = delete;

    // Creates the pipe and starts its thread; false when the name is already taken or the
    // thread cannot be made. True at once when started.
    bool Start(HWND owner);
    // Ends every wait of the thread and joins it.
    void Stop();
    // The UI thread's WM_SENDTO_LINK_READY: the link made for the file sender is up.
    void SignalPeerDetails() { SetEvent(m_peerDetailsEvent.Get()); }

    // ---- One request (the pipe thread) ----
    bool HandleIncomingRequest();
    bool GetAnswerToRequest(bool& sendTo);
    void ObtainLocalStatus();
    void ObtainDeviceStatus(PIPE_CMD_DATA& record);
    static int FindDeviceIndex(const BYTE mac[6]);
    void ClosePipe();

private:
    static unsigned __stdcall PipeThread(void* server);
    bool CreatePipe();
    bool IsStopped() const { return WaitForSingleObject(m_stopEvent.Get(), 0) == WAIT_OBJECT_0; }
    bool ClientInOwnSession() const;
    void AnswerPortQuery();
    void PostCommand(WPARAM id);
    void PostDisconnect(const BYTE mac[6]);
    template <class Record>
    void SetAnswer(const Record& record);

    CWrapperPeerQueryHost m_peerHost;
    CPeerResponse m_peerQuery;
    std::wstring m_pipeName;
    UniqueHandle m_pipe; // the pipe thread's once started
    BYTE m_request[BufferBytes] = {};
    DWORD m_requestBytes = 0;
    BYTE m_answer[BufferBytes] = {};
    DWORD m_answerBytes = 0;
    DWORD m_state = Created;
    UniqueHandle m_thread;
    UniqueHandle m_peerDetailsEvent;
    bool m_started = false;
    std::atomic<HWND> m_owner{nullptr}; // cleared by the destructor while the thread may post
    UniqueHandle m_stopEvent;
    UniqueHandle m_ioEvent;
};
