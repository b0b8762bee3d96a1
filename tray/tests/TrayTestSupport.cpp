// Fixture and window stand-ins of the tray's link tests.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "Trace.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>

// Supplies the link tests with scripted peers, recording windows and a fixture that brings the
// shared wrapper and link manager back to a known state before each test. Tests inject radio
// notifications or run a discovery, then wait on the wrapper's device events and look at the
// recorded calls, window messages, requests or registry values. The wrapper outlives each test, so
// SetUp cycles the radio, drains leftovers and clears the events in a fixed order. Barrier makes
// that order dependable by waiting for a notification of its own to come through.
const BYTE kPhoneMac[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x01};
const BYTE kTvMac[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x02};
const BYTE kCamMac[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x03};
const std::wstring kDevicesPath = L"Software\\Quintrel\\802.11\\WFD\\Devices";
const std::wstring kLocalSettingsPath = L"Software\\Quintrel\\802.11\\WFD\\LocalSettings";
namespace {
const std::wstring kDebugKey = L"Software\\Quintrel\\802.11\\WFD\\DebugSettings";

// A radio of this program only; waits scaled down, but long enough for a loaded machine.
const bool g_setup = [] {
    wchar_t name[64];
    _snwprintf_s(name, 64, _TRUNCATE, L"tray-%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
    SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
    SetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", L"0.1");
    return true;
}();

std::vector<BYTE> StateChange(DWORD state, DWORD reason)
{
    LUMBRA_WFD_STATE_CHANGE s = {};
    s.State = state;
    s.Reason = reason;
    const BYTE* b = reinterpret_cast<const BYTE*>(&s);
    return std::vector<BYTE>(b, b + sizeof(s));
}
} // namespace

zrdsim::SimPeer ScriptedPeer(const BYTE mac[6], const wchar_t* name, DWORD methods)
{
    zrdsim::SimPeer p;
    p.name = name;
    memcpy(p.deviceMac, mac, 6);
    memcpy(p.interfaceMac, mac, 6);
    // Makes the interface address differ from the device address, so mixing them up shows:
    // 02:CC:00:00:00:01 becomes 06:CC:00:00:00:01. PeerRecord applies the same rule, so its record
    // matches a scripted peer with the same address.
    p.interfaceMac[0] = 0x06;
    p.wpsMethods = methods;
    return p;
}

std::wstring MacText(const BYTE mac[6])
{
    std::wstring text;
    FormatMacText(mac, text);
    return text;
}

std::vector<std::wstring> Calls()
{
    std::vector<std::wstring> calls;
    zrdsim::GetCalls(&calls);
    return calls;
}

bool CallSeen(const std::wstring& prefix)
{
    // A call shorter than the prefix does not match, and an empty prefix matches the first call
    // there is.
    for (const auto& c : Calls())
        if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

LumbraPeerPtr PeerRecord(const BYTE mac[6], const wchar_t* name)
{
    auto p = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
    memcpy(p->DeviceMac, mac, 6);
    memcpy(p->InterfaceMac, mac, 6);
    p->InterfaceMac[0] = 0x06;
    p->FullName = p->DisplayName = name;
    return p;
}

// ---- RecordingWindow ----

RecordingWindow::RecordingWindow(bool listView) : m_listView(listView)
{
    InitializeCriticalSection(&m_lock);
    m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A window's messages are handled by the thread that created it, so creation and message loop
    // both live in ThreadProc. The constructor waits for the ready event so that the handles are
    // filled in before a test reads them.
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_threadId);
    WaitForSingleObject(m_ready, 10000);
}

RecordingWindow::~RecordingWindow()
{
    // The window goes first, while the thread's loop can still answer the sent WM_CLOSE. Closing
    // does not end the loop, hence the separate WM_QUIT; the lock goes last because Proc uses it.
    Destroy();
    PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread, 10000);
    CloseHandle(m_thread);
    CloseHandle(m_ready);
    DeleteCriticalSection(&m_lock);
}

void RecordingWindow::Destroy()
{
    // DestroyWindow works only on the owning thread, so the request is sent there, and the call
    // returns once the window and its children are gone. A second call finds null and does
    // nothing.
    if (m_window) SendMessageW(m_window, WM_CLOSE, 0, 0);
    m_window = nullptr;
    m_child = nullptr;
    m_page = nullptr;
}

int RecordingWindow::Count(UINT message, bool page) const
{
    EnterCriticalSection(&m_lock);
    int n = 0;
    // After Destroy both handles are null, so earlier messages no longer match and the count is 0;
    // read counts before destroying.
    HWND window = page ? m_page : m_window;
    for (const auto& m : m_messages) n += m.message == message && m.window == window;
    LeaveCriticalSection(&m_lock);
    return n;
}

WPARAM RecordingWindow::LastWParam(UINT message, bool page) const
{
    EnterCriticalSection(&m_lock);
    // Stays at this value when no message matches; otherwise each later match overwrites it, so
    // the newest wins.
    WPARAM w = (WPARAM)-1;
    HWND window = page ? m_page : m_window;
    for (const auto& m : m_messages)
        if (m.message == message && m.window == window) w = m.wParam;
    LeaveCriticalSection(&m_lock);
    return w;
}

LRESULT CALLBACK RecordingWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Arrives before CreateWindowExW returns, which lets messages sent during creation be recorded
    // as well. It still goes on to DefWindowProcW, whose result allows the creation to continue.
    if (message == WM_NCCREATE) {
        self = static_cast<RecordingWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)self);
    }
    // System messages below WM_USER are left out. The lock is needed because tests read the list
    // from other threads.
    if (self && message >= WM_USER) {
        EnterCriticalSection(&self->m_lock);
        self->m_messages.push_back({window, message, wParam});
        LeaveCriticalSection(&self->m_lock);
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI RecordingWindow::ThreadProc(void* param)
{
    auto* self = static_cast<RecordingWindow*>(param);
    // The class is registered once per process and shared by later recorders; a second
    // registration under the same name would fail.
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TrayTestRecorder";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    // Message-only: the test run's desktop may have no display behind it.
    self->m_window = CreateWindowExW(0, L"TrayTestRecorder", L"", 0, 0, 0, 400, 300, HWND_MESSAGE, nullptr,
                                     GetModuleHandleW(nullptr), self);
    if (self->m_listView) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        // The page has the same class and the same self as its parent, so both write to one list
        // and are told apart by window handle.
        self->m_page = CreateWindowExW(0, L"TrayTestRecorder", L"", WS_CHILD, 0, 0, 350, 250, self->m_window, nullptr,
                                       GetModuleHandleW(nullptr), self);
        self->m_child = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 300, 200, self->m_page,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH;
        column.cx = 240;
        SendMessageW(self->m_child, LVM_INSERTCOLUMNW, 0, (LPARAM)&column);
    }
    if (!self->m_window || (self->m_listView && !self->m_child))
        printf("recording window: window %p page %p list %p, error %lu\n", (void*)self->m_window, (void*)self->m_page,
               (void*)self->m_child, GetLastError());
    // Set even when creation failed, so the constructor does not sit out its ten seconds.
    SetEvent(self->m_ready);
    MSG msg;
    // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// ---- FakeMainWindow ----

void FakeMainWindow::ShowStatusBalloon(DWORD status, const CLUMBRA_WFD_PEER_INFO& peer)
{
    CAutoLock lock(m_lock);
    m_balloons.push_back(status);
}

void FakeMainWindow::HandleIncomingRequest(std::unique_ptr<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE> request)
{
    CAutoLock lock(m_lock);
    // Only the address text is kept; the request itself is freed on return.
    m_requests.push_back(MacText(request->Peer.DeviceMac));
}

std::vector<std::wstring> FakeMainWindow::Requests()
{
    CAutoLock lock(m_lock);
    return m_requests;
}

std::vector<DWORD> FakeMainWindow::Balloons()
{
    CAutoLock lock(m_lock);
    return m_balloons;
}

// ---- LinkTest ----

void LinkTest::SetUp()
{
    RegistryTest::SetUp();
    SetDword(kDebugKey, L"HalcyxTraceFlag", 1);
    ReadProcessTraceFlag();
    w = CLumbraWrapper::GetInstance();
    ASSERT_NE(nullptr, w);
    lm = CWifiWrapperInterface::GetInstance();
    ASSERT_NE(nullptr, lm);
    lm->SetMainWindow(&main);
    ASSERT_EQ(0u, zrdsim::Reset());
    ASSERT_EQ(0u, zrdsim::SetDelays(5, 5, 5));
    // The reset ends discovery silently; tell the wrapper, then start from radio off and on.
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
                                 StateChange(0, LUMBRA_WFD_REASON_DISCOVERY_STOPPED)));
    // Off and then on, each confirmed by its status, so the available status comes from a new
    // transition and not from the previous test.
    ASSERT_EQ(0u, zrdsim::SetRadio(false));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    ASSERT_EQ(0u, zrdsim::SetRadio(true));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
    ASSERT_TRUE(Barrier());
    // Must follow the barrier: a notification still on its way could set these events again.
    for (DWORD e : {2u, 3u, 4u, 5u, 6u}) w->SetDeviceEvent(false, e);
    w->ResetLinkRequested();
    LumbraGOPeerStatePtr go;
    while (w->GetGOPeerState(go, true)) {
    }
    while (w->GetIncomingConnReqCount() > 0) w->RemoveIncomingConnReqAt(0);
    bool owner = false;
    w->QueryLocalGroupOwner(true, &owner);
    lm->ClearTarget();
    // Comes last so that Calls shows a test only what it caused itself.
    ASSERT_EQ(0u, zrdsim::ClearCalls());
}

void LinkTest::TearDown()
{
    if (HasFailure())
        for (const auto& line : traces.Lines()) printf("trace: %ls", line.c_str());
    // The handler thread is stopped before the window is withdrawn, and the link manager must not
    // keep a pointer to a member of this fixture.
    lm->StopDevHdlrThrd();
    lm->SetMainWindow(nullptr);
    RegistryTest::TearDown();
    ReadProcessTraceFlag();
}

bool LinkTest::WaitStatus(DWORD status)
{
    for (;;) {
        // Cleared before the status is read: a change after the read sets the event again and
        // wakes the wait. Clearing after the read could lose that change. The timeout restarts
        // with each event, so the total wait can exceed ten seconds.
        w->SetDeviceEvent(false, CLumbraWrapper::EventStatusSet);
        if (w->GetLocalDeviceConnectionStatus() == status) return true;
        if (!WaitEvent(CLumbraWrapper::EventStatusSet)) return false;
    }
}

bool LinkTest::Barrier()
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE c = {};
    c.Reason = LUMBRA_CONN_REASON_FAILED;
    const BYTE* b = reinterpret_cast<const BYTE*>(&c);
    // A leftover event would end the wait too early. It is cleared again afterwards so that a test
    // does not take the barrier for a real connection failure.
    w->SetDeviceEvent(false, CLumbraWrapper::EventConnectFailed);
    if (zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO, std::vector<BYTE>(b, b + sizeof(c))) != 0)
        return false;
    bool done = WaitEvent(CLumbraWrapper::EventConnectFailed);
    w->SetDeviceEvent(false, CLumbraWrapper::EventConnectFailed);
    return done;
}

void LinkTest::Discover(std::initializer_list<zrdsim::SimPeer> peers)
{
    for (const auto& p : peers) ASSERT_EQ(0u, zrdsim::AddPeer(p));
    ASSERT_TRUE(w->StartWFDDeviceDiscovery(false));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventPeerList));
    ASSERT_TRUE(w->StopWFDDeviceDiscovery());
    // Lets late peer notifications finish before the peer list event is cleared, so the test
    // starts with it unset.
    ASSERT_TRUE(Barrier());
    w->SetDeviceEvent(false, CLumbraWrapper::EventPeerList);
}

void LinkTest::SetLocalPinMode(const wchar_t* pin)
{
    bool invalid = false;
    // With a null pin only the security mode is written and the stored PIN is left as it is.
    if (pin) {
        ASSERT_TRUE(w->WritePIN(true, invalid, nullptr, pin, false));
    }
    SetDword(kLocalSettingsPath, L"SecurityMode", 1);
}

CWifiPeerDev LinkTest::Stored(const BYTE mac[6])
{
    PeerDevList list;
    CWifiPeerDevCfg::EnumDevices(CWifiPeerDevCfg::AllDevices, list);
    for (const auto& device : list)
        if (MacText(mac) == device->DeviceMacText) return *device;
    return CWifiPeerDev();
}

DWORD LinkTest::ReadDword(const std::wstring& path, const wchar_t* name, DWORD fallback)
{
    DWORD value = 0, size = sizeof(value);
    // Reads the 64-bit registry view even from a 32-bit process. A missing value or one of another
    // type gives the fallback.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}
