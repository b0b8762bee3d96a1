#pragma once
// Fixture of the pipe-server and responder tests: loopback addresses of this process, a
// window that records the commands it is posted, and datagram helpers.
#include <winsock2.h>

#include "LineTestSupport.h"
#include "TrayTestSupport.h"

#include <string>
#include <vector>

// 127.77.n.1 answers peer queries, 127.77.n.2 asks, 127.77.n.3 is a stranger; n from the
// process id, so that runs of other checkouts on this machine do not meet on port 1028.
std::string LoopbackAddress(int host);
std::wstring WideLoopbackAddress(int host);
sockaddr_in ResponderEndpoint();

// The link fixture with the three test peers out of the wrapper's list.
class PeerListTest : public LinkTest {
protected:
    void SetUp() override;
    // Listed anew (a record of that MAC goes first).
    void AddPeer(const BYTE* mac, const wchar_t* name, const std::wstring& ip, bool connected);
};

// A message-only window on its own thread that records WM_COMMAND ids.
class CommandRecorder {
public:
    CommandRecorder();
    ~CommandRecorder();
    HWND Window() const { return m_window; }
    // The ids received up to now, after every message posted before this call was handled.
    std::vector<WPARAM> Commands();

private:
    static DWORD WINAPI ThreadProc(void* self);
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_window = nullptr;
    HANDLE m_ready = nullptr;
    HANDLE m_marker = nullptr;
    HANDLE m_thread = nullptr;
    CCritSec m_lock;
    std::vector<WPARAM> m_commands;
};

// UTF-16 datagrams without terminator, as the peers send them.
bool SendText(SOCKET s, const sockaddr_in& to, const std::wstring& text);
// The next datagram as text; "<none>" when none came in time.
std::wstring ReceiveText(SOCKET s, DWORD timeoutMs = 10000);
