// The connection-progress window and the incoming-request dialog, as real windows.
#include "ConnProgDlg.h"
#include "TrayDialogIds.h"
#include "TrayMessages.h"
#include "TrayTestSupport.h"
#include "WFDAccRej.h"

#include "ResourceHandle.h"
#include "Timing.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

std::wstring Str(UINT id)
{
    TobrinthWrapper texts;
    return LoadStr(id);
}

// The zeroed buffer makes a control that does not exist read as empty; text beyond 511 characters
// is cut.
std::wstring ItemText(HWND dialog, int id)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
}

// Within one process this sends WM_GETTEXT, so the thread that owns the window has to be pumping
// messages for the call to return.
std::wstring Caption(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The dialog of a thread, waited for (the thread may own other windows, such as Wine's IME
// window).
HWND WindowOfThread(DWORD threadId)
{
    // Stays null when no dialog turns up in time, so the caller must check the result.
    HWND found = nullptr;
    WaitFor([&] {
        EnumThreadWindows(
            threadId,
            [](HWND hwnd, LPARAM out) {
                // Sixteen characters hold "#32770", the system's dialog class, with its
                // terminator; a longer class name is cut and simply does not match.
                wchar_t cls[16] = {};
                GetClassNameW(hwnd, cls, 16);
                if (wcscmp(cls, L"#32770") != 0) return TRUE;
                *reinterpret_cast<HWND*>(out) = hwnd;
                // Ends the enumeration at the first dialog. Hidden windows are enumerated too, so
                // the one found may not be on screen yet.
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found != nullptr;
    });
    return found;
}

// The progress window on a UI thread of its own, made as the main window would make it.
class ProgressThread {
public:
    // The lambda keeps its own copy of the name, so the reference Run takes stays valid for as
    // long as the thread runs.
    ProgressThread(CWifiWrapperInterface* lm, std::wstring name) : m_thread([this, lm, name] { Run(lm, name); })
    {
        WaitFor([&] { return m_started.load(); });
    }
    // The two posts are handled in order: IDOK closes a window that is still open, then WM_QUIT
    // ends the loop in Run, and only then can the join return. If the window is already gone, the
    // first post just fails.
    ~ProgressThread()
    {
        if (HWND w = m_window.load()) PostMessageW(w, WM_COMMAND, IDOK, 0);
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    HWND Window() const { return m_window; }
    bool Shown() const { return m_shown; }
    // A window that was never made counts as gone as well, since IsWindow(nullptr) is false.
    bool Gone() const { return !IsWindow(m_window); }

private:
    void Run(CWifiWrapperInterface* lm, const std::wstring& name)
    {
        m_threadId = GetCurrentThreadId();
        MSG msg;
        // Peeking creates the thread's message queue. Without it the WM_QUIT posted by the
        // destructor could fail, and the join would wait for ever.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        // Made on this thread because a window's messages arrive only at the thread that created
        // it, here the loop below.
        m_shown = lm->ShowConnProgress(name);
        m_window = lm->ProgressWindow().Get();
        // Set last: once the constructor sees it, the window, the shown flag and the thread id are
        // all in place.
        m_started = true;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_shown{false};
    std::atomic<HWND> m_window{nullptr};
    // Not atomic: it is written before m_started is set and read by the destructor, after the
    // constructor's wait for that flag.
    DWORD m_threadId = 0;
    // Declared last so that the members Run writes to are initialised before the thread starts.
    std::thread m_thread;
};

class TrayDialogTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        lm->SetProgressWindowFactory([this](const std::wstring& name, HWND owner) {
            return CConnProgDlg::CreateFor(*lm, name, owner);
        });
    }
    void TearDown() override
    {
        // The factory holds a pointer to this fixture, so it is taken out before the rest is torn
        // down.
        lm->SetProgressWindowFactory(nullptr);
        LinkTest::TearDown();
    }
    // Longer than the whole bar.
    static DWORD PastTimeOut() { return TimingMs(Timing::ConnProgressTick) * (CConnProgDlg::kTicks + 40); }
};

} // namespace

TEST_F(TrayDialogTest, ProgressWindowNamesTheDeviceOrSaysConnecting)
{
    struct Case {
        const wchar_t* name;
        std::wstring status;
    } cases[] = {
        {L"", Str(IDS_PROGRESS_CONNECTING)},
        {L"Kitchen TV", L"Connecting to Kitchen TV..."},
        {L"100% %s %d", L"Connecting to 100% %s %d..."}, // never read as a format
    };
    for (const Case& c : cases) {
        // Lives for one pass: its destructor closes the window before the next case opens another.
        ProgressThread progress(lm, c.name);
        ASSERT_TRUE(progress.Shown());
        EXPECT_EQ(c.status, ItemText(progress.Window(), IDC_PROGRESS_STATUS));
        EXPECT_EQ(Str(IDS_PROGRESS_CAPTION), Caption(progress.Window()));
        EXPECT_EQ(Str(IDS_CANCEL), ItemText(progress.Window(), IDCANCEL));
        EXPECT_EQ(nullptr, GetWindow(progress.Window(), GW_OWNER)) << "top level, without owner";
    }
}

TEST_F(TrayDialogTest, ProgressWindowShowsTheLinkTargetOnceTheLinkStarts)
{
    ProgressThread progress(lm, L"Stored name");
    const std::wstring before = ItemText(progress.Window(), IDC_PROGRESS_STATUS);
    lm->ClearTarget();
    // The message carries no name; the window takes it from the link manager's target. Being sent
    // rather than posted, it has been handled by the time the text is read.
    SendMessageW(progress.Window(), WM_CONN_PROGRESS_DEVICE, 0, 0);
    EXPECT_EQ(before, ItemText(progress.Window(), IDC_PROGRESS_STATUS)) << "an empty target name changes nothing";
    CLUMBRA_WFD_PEER_INFO target;
    target.DisplayName = L"Living Room";
    lm->SetTarget(target);
    EXPECT_EQ(1, SendMessageW(progress.Window(), WM_CONN_PROGRESS_DEVICE, 0, 0));
    EXPECT_EQ(L"Connecting to Living Room. Please wait...", ItemText(progress.Window(), IDC_PROGRESS_STATUS));
}

TEST_F(TrayDialogTest, ProgressTimeOutReportsOnceAndCloses)
{
    ProgressThread progress(lm, L"Slow device");
    // Three times the full run of the bar, to allow for a slow machine.
    ASSERT_TRUE(WaitFor([&] { return progress.Gone(); }, PastTimeOut() * 3));
    EXPECT_EQ(1, main.window.Count(WM_CONN_FAILED));
    EXPECT_EQ(0, main.window.Count(WM_CANCEL_CONNECT));
    EXPECT_EQ(nullptr, lm->ProgressWindow().Get()) << "the link manager forgets the window with it";
}

TEST_F(TrayDialogTest, ForeignTimerChangesNothing)
{
    ProgressThread progress(lm, L"Device");
    HWND bar = GetDlgItem(progress.Window(), IDC_PROGRESS_BAR);
    const LRESULT before = SendMessageW(bar, PBM_GETPOS, 0, 0);
    // If foreign timers counted, 200 of them would carry the bar far beyond the 5 steps allowed
    // below for its own ticks in the meantime.
    for (int i = 0; i < 200; ++i) SendMessageW(progress.Window(), WM_TIMER, 4242, 0);
    EXPECT_LE(SendMessageW(bar, PBM_GETPOS, 0, 0), before + 5) << "only its own ticks move the bar";
    EXPECT_FALSE(progress.Gone());
    EXPECT_EQ(0, main.window.Count(WM_CONN_FAILED));
}

TEST_F(TrayDialogTest, CancelWhileLinkPendingStopsTheLinkAndNothingFailsLater)
{
    ProgressThread progress(lm, L"Device");
    // Cleared once the window is up, so that the stop call looked for below can only come from the
    // cancel.
    zrdsim::ClearCalls();
    PostMessageW(progress.Window(), WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return progress.Gone(); }));
    EXPECT_EQ(1, main.window.Count(WM_CANCEL_CONNECT));
    EXPECT_EQ(1, main.window.Count(WM_CONN_PROGRESS)) << "the main window is asked to close the window";
    // A wParam of 0 is the request to close.
    EXPECT_EQ(0u, main.window.LastWParam(WM_CONN_PROGRESS));
    EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStop"));
    // Its timer went with the window: no failure can follow.
    EXPECT_EQ(0, main.window.Count(WM_CONN_FAILED));
    EXPECT_EQ(nullptr, lm->ProgressWindow().Get());
}

// With a link up, or with the adapter unavailable, Cancel stops nothing: it only tells the
// owner (whose worker then ends its connect) and closes.
TEST_F(TrayDialogTest, CancelWhileConnectedOrUnavailableOnlyTellsTheOwner)
{
    struct Case {
        const char* what;
        bool linked; // else the radio goes off
        DWORD status;
    } cases[] = {
        {"a link is up", true, CLumbraWrapper::StatusConnected},
        {"the adapter is unavailable", false, CLumbraWrapper::StatusUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.linked) {
            Discover({ScriptedPeer(kPhoneMac, L"Phone")});
            ASSERT_TRUE(lm->StartCreatingLink(kPhoneMac));
        } else {
            ASSERT_EQ(0u, zrdsim::SetRadio(false));
        }
        ASSERT_TRUE(WaitStatus(c.status));
        ProgressThread progress(lm, L"Device");
        int cancels = main.window.Count(WM_CANCEL_CONNECT), closes = main.window.Count(WM_CONN_PROGRESS);
        zrdsim::ClearCalls();
        PostMessageW(progress.Window(), WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(WaitFor([&] { return progress.Gone(); }));
        EXPECT_EQ(cancels + 1, main.window.Count(WM_CANCEL_CONNECT));
        EXPECT_EQ(closes, main.window.Count(WM_CONN_PROGRESS));
        EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStop"));
        EXPECT_FALSE(CallSeen(L"LumbraWFDDiscoverStop"));
        EXPECT_EQ(c.status, w->GetLocalDeviceConnectionStatus());
    }
}

TEST_F(TrayDialogTest, MainWindowClosesTheProgressWindow)
{
    ProgressThread progress(lm, L"Device");
    // IDOK closes without reporting a failure, unlike the time-out; the destructor of
    // ProgressThread relies on the same command.
    PostMessageW(progress.Window(), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return progress.Gone(); }));
    EXPECT_EQ(0, main.window.Count(WM_CONN_FAILED));
    EXPECT_EQ(nullptr, lm->ProgressWindow().Get());
}

namespace {

LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE Request(const wchar_t* name, const BYTE mac[6])
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = {};
    // A name too long for the field is cut and still terminated.
    wcsncpy_s(request.Peer.DeviceName, name, _TRUNCATE);
    memcpy(request.Peer.DeviceMac, mac, 6);
    request.WpsConfigMethod = LUMBRA_WPS_PUSHBUTTON;
    return request;
}

} // namespace

TEST(IncomingRequestName, ShownUpToTheFirstBackslash)
{
    const BYTE mac[6] = {2, 0, 0, 0, 0, 9};
    EXPECT_EQ(L"Phone", CWFDAccRej::ShownName(Request(L"Phone", mac)));
    EXPECT_EQ(L"Phone", CWFDAccRej::ShownName(Request(L"Phone\\192.168.49.5\\x", mac)));
    EXPECT_EQ(L"", CWFDAccRej::ShownName(Request(L"\\lead", mac)));
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE full = Request(L"", mac);
    // Overwrites the terminator too, so ShownName has to stop at the end of the field by its size.
    for (WCHAR& c : full.Peer.DeviceName) c = L'N'; // no terminator inside the field
    EXPECT_EQ(std::wstring(_countof(full.Peer.DeviceName), L'N'), CWFDAccRej::ShownName(full));
}

TEST_F(TrayDialogTest, IncomingRequestDialogAnswersAsTheUserChose)
{
    const BYTE zeroMac[6] = {};
    struct Case {
        const char* what;
        const BYTE* mac;
        bool remember;
        int button;
        // expected
        bool questionShown;
        const wchar_t* call;
        DWORD period; // stored AuthnPeriod, 0xDEAD for no device
    } cases[] = {
        {"accept, remembered", kPhoneMac, true, IDOK, true, L" accept nopin", 0xFFFFFFFF},
        {"accept, not remembered", kPhoneMac, false, IDOK, true, L" accept nopin", 0},
        {"reject, box checked", kPhoneMac, true, IDCANCEL, true, L" reject", 0xDEAD},
        {"accept, no address", zeroMac, false, IDOK, false, nullptr, 0xDEAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        zrdsim::Reset();
        LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = Request(L"Asking Phone\\extra", c.mac);
        if (c.mac != zeroMac) {
            ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Asking Phone")));
            ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, L""));
            ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));
            LumbraConnInfoPtr queued;
            ASSERT_TRUE(w->GetIncomingConnReqAt(0, queued));
            w->RemoveIncomingConnReqAt(0);
            w->ResetIncomingConnReqEventIfEmpty();
            request = *queued;
        }
        zrdsim::ClearCalls();
        INT_PTR result = -2;
        DWORD threadId = 0;
        std::thread worker([&] {
            threadId = GetCurrentThreadId();
            CWFDAccRej dialog(*lm, request);
            result = dialog.DoModal(main.Window());
        });
        WaitFor([&] { return threadId != 0; });
        HWND dialog = WindowOfThread(threadId);
        if (!dialog) {
            worker.detach(); // nothing to close; the test fails below without waiting for ever
            FAIL() << "no dialog";
        }
        WaitFor([&] { return IsWindowVisible(dialog) != FALSE; });
        EXPECT_EQ(Str(IDS_REQUEST_CAPTION), Caption(dialog));
        EXPECT_EQ(Str(IDS_REMEMBER_DEVICE), ItemText(dialog, IDC_ACCREJ_REMEMBER));
        EXPECT_EQ(Str(IDS_ACCEPT), ItemText(dialog, IDOK));
        EXPECT_EQ(Str(IDS_CANCEL), ItemText(dialog, IDCANCEL));
        const std::wstring question = ItemText(dialog, IDC_ACCREJ_QUESTION);
        if (c.questionShown) {
            EXPECT_EQ(0u, question.find(L"Asking Phone wants to connect")) << question.c_str();
        } else {
            EXPECT_EQ(L"", question);
        }
        if (c.remember) SendDlgItemMessageW(dialog, IDC_ACCREJ_REMEMBER, BM_SETCHECK, BST_CHECKED, 0);
        PostMessageW(dialog, WM_COMMAND, c.button, 0);
        worker.join();
        EXPECT_EQ(c.button, result);
        if (c.call) { EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + c.call)); }
        EXPECT_EQ(c.period, ReadDword(kDevicesPath + L"\\" + MacText(kPhoneMac), L"AuthnPeriod"));
        if (c.button == IDOK && c.call) WaitStatus(CLumbraWrapper::StatusConnected);
    }
}
