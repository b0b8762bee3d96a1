#pragma once
// Fixture of the tray's link tests: the scripted radio, the wrapper brought back to a fresh
// state, and stand-ins for the main window and the wizard page (real windows).
#include "DebugCapture.h"
#include "LumbraWrapper.h"
#include "RegistryFixture.h"
#include "TrayMainWindow.h"
#include "WifiPeerDevCfg.h"
#include "WifiWrapperInterface.h"
#include "zrdpeersim.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

extern const BYTE kPhoneMac[6];
extern const BYTE kTvMac[6];
extern const BYTE kCamMac[6];
extern const std::wstring kDevicesPath;
extern const std::wstring kLocalSettingsPath;

zrdsim::SimPeer ScriptedPeer(const BYTE mac[6], const wchar_t* name, DWORD methods = LUMBRA_WPS_PUSHBUTTON);
std::wstring MacText(const BYTE mac[6]);
std::vector<std::wstring> Calls();
bool CallSeen(const std::wstring& prefix);
LumbraPeerPtr PeerRecord(const BYTE mac[6], const wchar_t* name);
// Polls a condition until it holds or about ten seconds have passed.
template <class Cond>
bool WaitFor(Cond cond, DWORD ms = 10000)
{
    for (DWORD start = GetTickCount(); !cond(); Sleep(5))
        if (GetTickCount() - start > ms) return cond();
    return true;
}

// A message-only window on a thread of its own that records the private messages it and
// its page receive.
class RecordingWindow {
public:
    explicit RecordingWindow(bool listView = false);
    ~RecordingWindow();
    HWND Window() const { return m_window; }
    // With listView: a page window inside (of this class, also recorded) holding a list view.
    HWND Page() const { return m_page; }
    HWND List() const { return m_child; }
    // Private messages received, by the window itself or by its page.
    int Count(UINT message, bool page = false) const;
    WPARAM LastWParam(UINT message, bool page = false) const;
    void Destroy();

private:
    static DWORD WINAPI ThreadProc(void* self);
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool m_listView;
    HWND m_window = nullptr;
    HWND m_child = nullptr;
    HWND m_page = nullptr;
    HANDLE m_ready = nullptr;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    mutable CRITICAL_SECTION m_lock;
    struct Seen {
        HWND window;
        UINT message;
        WPARAM wParam;
    };
    std::vector<Seen> m_messages;
};

// The main window as the link manager sees it.
class FakeMainWindow : public ITrayMainWindow {
public:
    HWND Window() const override { return window.Window(); }
    void StartListenTimer() override { ++listenTimerStarts; }
    void StopListenTimer() override { ++listenTimerStops; }
    void ShowStatusBalloon(DWORD status, const CLUMBRA_WFD_PEER_INFO& peer) override;
    void HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request) override;
    std::vector<std::wstring> Requests();
    std::vector<DWORD> Balloons();

    RecordingWindow window;
    std::atomic<int> listenTimerStarts{0};
    std::atomic<int> listenTimerStops{0};

private:
    CCritSec m_lock;
    std::vector<std::wstring> m_requests;
    std::vector<DWORD> m_balloons;
};

class LinkTest : public RegistryTest {
protected:
    void SetUp() override;
    void TearDown() override;

    bool WaitEvent(DWORD index, DWORD ms = 10000) { return w->WaitDeviceEvents(&index, 1, ms) == 0; }
    bool WaitStatus(DWORD status);
    bool Barrier();
    // Scripted peers found by a discovery that is then stopped.
    void Discover(std::initializer_list<zrdsim::SimPeer> peers);
    void SetLocalPinMode(const wchar_t* pin);
    // The remembered device as the registry classes read it (defaults when absent).
    static CWifiPeerDev Stored(const BYTE mac[6]);
    static DWORD ReadDword(const std::wstring& path, const wchar_t* name, DWORD fallback = 0xDEAD);

    CLumbraWrapper* w = nullptr;
    CWifiWrapperInterface* lm = nullptr;
    FakeMainWindow main;
    DebugCapture traces; // shown when a test fails
};
