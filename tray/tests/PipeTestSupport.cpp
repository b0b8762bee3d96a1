// Loopback addresses, the command-recording window and datagram helpers of the pipe tests.
#include "PipeTestSupport.h"

#include "SockAddr.h"

#include <cstdio>

namespace {
// Gives the pipe tests their surroundings: addresses, peer records, a window that records
// commands, and datagram text. The recorder's window lives on its own thread, which runs the
// message loop and appends each WM_COMMAND to a list under a lock. Commands posts this marker
// behind them and waits until the window has handled it, then copies the list.
constexpr UINT WM_MARKER = WM_APP + 1;
}

std::string LoopbackAddress(int host)
{
    char text[32];
    // The third part runs from 1 to 250 and differs between most processes: id 1234 gives 234 + 1,
    // so host 2 is 127.77.235.2.
    snprintf(text, sizeof text, "127.77.%lu.%d", GetCurrentProcessId() % 250 + 1, host);
    return text;
}

std::wstring WideLoopbackAddress(int host)
{
    return Wide(LoopbackAddress(host));
}

sockaddr_in ResponderEndpoint()
{
    sockaddr_in a;
    MakeIpv4Address(WideLoopbackAddress(1), 1028, a);
    return a;
}

void PeerListTest::SetUp()
{
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    for (const BYTE* mac : {kPhoneMac, kTvMac, kCamMac}) w->RemovePeer(mac);
}

void PeerListTest::AddPeer(const BYTE* mac, const wchar_t* name, const std::wstring& ip, bool connected)
{
    // Removing first makes this a replacement, so a mac is not listed twice.
    w->RemovePeer(mac);
    auto record = PeerRecord(mac, name);
    record->IpAddress = ip;
    record->Connected = connected ? 1 : 0;
    w->AddPeerRecord(record);
}

CommandRecorder::CommandRecorder()
{
    // Manual reset for the one-time start; the marker's event below resets itself, so each call of
    // Commands waits for its own marker.
    m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_marker = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    WaitForSingleObject(m_ready, 10000);
}

CommandRecorder::~CommandRecorder()
{
    if (m_window) PostMessageW(m_window, WM_CLOSE, 0, 0);
    // The thread uses the events and this object, so it must end before they are closed.
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    CloseHandle(m_marker);
    CloseHandle(m_ready);
}

std::vector<WPARAM> CommandRecorder::Commands()
{
    // Posted messages are handled in order: once the marker is seen, so is all before it.
    PostMessageW(m_window, WM_MARKER, 0, 0);
    WaitForSingleObject(m_marker, 10000);
    CAutoLock lock(m_lock);
    return m_commands;
}

LRESULT CALLBACK CommandRecorder::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CommandRecorder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Arrives while CreateWindowExW still runs, so the pointer is in place before any command can
    // be posted.
    if (message == WM_NCCREATE) {
        self = static_cast<CommandRecorder*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)self);
    }
    if (self && message == WM_COMMAND) {
        CAutoLock lock(self->m_lock);
        self->m_commands.push_back(wParam);
        return 0;
    }
    if (self && message == WM_MARKER) {
        SetEvent(self->m_marker);
        return 0;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI CommandRecorder::ThreadProc(void* param)
{
    auto* self = static_cast<CommandRecorder*>(param);
    // A static, so the class is registered once however many recorders a process creates.
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PipeTestCommands";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    // Created on this thread because a window's messages go to the thread that created it.
    self->m_window = CreateWindowExW(0, L"PipeTestCommands", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), self);
    SetEvent(self->m_ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}

bool SendText(SOCKET s, const sockaddr_in& to, const std::wstring& text)
{
    return SendDatagram(s, to, text.data(), (int)(text.size() * 2));
}

std::wstring ReceiveText(SOCKET s, DWORD timeoutMs)
{
    // Shared by all calls, so two threads must not receive at the same time.
    static wchar_t buffer[32768];
    int n = ReceiveDatagram(s, buffer, sizeof buffer, timeoutMs);
    // Tells a failed receive from an empty datagram, which gives an empty string.
    if (n < 0) return L"<none>";
    return std::wstring(buffer, n / 2);
}
