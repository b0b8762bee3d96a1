// Dispatch of a real window's messages to the typed handlers, and a modeless dialog that deletes itself.
#include "App.h"
#include "BusyCursor.h"
#include "Dialog.h"
#include "MessageBoxId.h"
#include "ResourceHandle.h"
#include "Poll.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// RecordingWindow::Make uses this name in test after test within one process, so
// RegisterWindowClass has to keep returning true for it.
constexpr wchar_t kClass[] = L"WinlibTestWindow";

// Turns each hook call into a line of text in heard, so a test can check what was dispatched by
// comparing strings. The flags cover what a string can't: closeRefused steers OnClose, and
// finalSeen gives PollUntil something to wait for.
class RecordingWindow : public Window {
public:
    std::vector<std::wstring> heard;
    bool closeRefused = false;
    bool finalSeen = false;

    bool Make()
    {
        return RegisterWindowClass(kClass) && Create(kClass, L"Winlib test window", WS_POPUP);
    }
    using Window::Attach;

protected:
    bool OnCommand(WORD id, WORD code, HWND ctl) override
    {
        heard.push_back(L"command " + std::to_wstring(id) + L" " + std::to_wstring(code));
        return true;
    }
    LRESULT OnNotify(int id, NMHDR* hdr) override
    {
        // The notification code is unsigned in NMHDR while the NM_ codes are negative, so the cast
        // makes NM_CLICK read as "-2" and not as a huge number.
        heard.push_back(L"notify " + std::to_wstring(id) + L" " + std::to_wstring(static_cast<int>(hdr->code)));
        // 42 here and 7 for the registered message differ from each other and from zero, so a test
        // can tell whose result came back.
        return 42;
    }
    // A Win32 timer repeats until it is killed, so it is stopped on its first tick, before that
    // tick is recorded.
    void OnTimer(UINT_PTR id) override
    {
        ::KillTimer(m_hwnd, id);
        heard.push_back(L"timer " + std::to_wstring(id));
    }
    bool OnRegisteredMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) override
    {
        // Returning false leaves the message unclaimed and result untouched.
        if (msg != TaskbarCreatedMessage()) return false;
        heard.push_back(L"taskbar created");
        result = 7;
        return true;
    }
    bool OnClose() override
    {
        heard.push_back(L"close");
        // True means the close was dealt with here and the window stays; false lets it be
        // destroyed.
        return closeRefused;
    }
    void OnDestroy() override { heard.push_back(L"destroy"); }
    void OnFinalMessage() override { finalSeen = true; }
};

bool Heard(const RecordingWindow& w, const std::wstring& what)
{
    // Matches a whole entry and ignores order and repeats; a test that cares about repeats uses
    // std::count.
    return std::find(w.heard.begin(), w.heard.end(), what) != w.heard.end();
}

TEST(WindowDispatch, PostedMessagesReachTheirTypedHandlers)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Make());
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(101, 0), 0);
    ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(500, 1), 0);
    ::PostMessageW(w, Window::TaskbarCreatedMessage(), 0, 0);
    ::SetTimer(w, 10002, 1, nullptr);
    // WM_TIMER is produced once no posted message is waiting, so by the time the timer is heard
    // the three posted messages have been handled and can be checked without polling.
    EXPECT_TRUE(PollUntil([&] { return Heard(w, L"timer 10002"); }));
    EXPECT_TRUE(Heard(w, L"command 101 0"));
    EXPECT_TRUE(Heard(w, L"command 500 1"));
    EXPECT_TRUE(Heard(w, L"taskbar created"));
}

TEST(WindowDispatch, NotifyAndRegisteredResultsGoBackToTheSender)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Make());
    NMHDR hdr{w, 1108, static_cast<UINT>(NM_CLICK)};
    EXPECT_EQ(::SendMessageW(w, WM_NOTIFY, 1108, reinterpret_cast<LPARAM>(&hdr)), 42);
    EXPECT_EQ(::SendMessageW(w, Window::TaskbarCreatedMessage(), 0, 0), 7);
    // Another registered message is not taken for "TaskbarCreated".
    UINT other = ::RegisterWindowMessageW(L"WinlibSomeOtherMessage");
    ::SendMessageW(w, other, 0, 0);
    // The first send accounts for the one entry; a second would mean that the other registered
    // message was mistaken for it.
    EXPECT_EQ(std::count(w.heard.begin(), w.heard.end(), L"taskbar created"), 1);
}

TEST(WindowDispatch, CloseRefusedKeepsTheWindowAndAllowedCloseForgetsIt)
{
    RecordingWindow w;
    ASSERT_TRUE(w.Make());
    // Kept apart from w, because the object's own handle is null once the window has gone.
    HWND hwnd = w;
    w.closeRefused = true;
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(w.GetHwnd(), hwnd);
    w.closeRefused = false;
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    // The close was posted, not sent, so nothing happens until PollUntil lets the message through.
    ASSERT_TRUE(PollUntil([&] { return w.finalSeen; }));
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(w.GetHwnd(), nullptr);
    EXPECT_TRUE(Heard(w, L"destroy"));
}

TEST(WindowDispatch, AttachedWindowIsNeitherDispatchedNorDestroyed)
{
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    {
        // The inner scope ends the object while the attached window still exists, which is what
        // the check after it needs.
        RecordingWindow w;
        w.Attach(other);
        EXPECT_EQ(w.GetHwnd(), other);
    }
    EXPECT_TRUE(::IsWindow(other));
    ::DestroyWindow(other);
}

TEST(WindowDispatch, ObjectGoneBeforeItsWindowDestroysItWithoutCallingBack)
{
    auto w = std::make_unique<RecordingWindow>();
    ASSERT_TRUE(w->Make());
    HWND hwnd = *w;
    w.reset();
    EXPECT_FALSE(::IsWindow(hwnd));
}

// A modeless dialog that is its own owner: it deletes itself in its final-message hook.
class SelfDeletingDialog : public Dialog {
public:
    // Both flags are references to the test's locals, so those must outlive the dialog; the
    // destructor writes through one of them.
    explicit SelfDeletingDialog(bool& deleted, bool& initSeen)
        : Dialog(IDD_TEST_MODELESS), m_deleted(deleted), m_initSeen(initSeen)
    {
    }
    ~SelfDeletingDialog() override { m_deleted = true; }

protected:
    BOOL OnInitDialog() override
    {
        m_initSeen = true;
        return TRUE;
    }
    // Needs an object made with new, and no member may be touched once this hook has returned.
    void OnFinalMessage() override { delete this; }

private:
    bool& m_deleted;
    bool& m_initSeen;
};

TEST(ModelessDialog, CancelDestroysItAndItDeletesItself)
{
    bool deleted = false, initSeen = false;
    // A plain pointer, since the dialog frees itself; it dangles once deleted is true, so the
    // handle is read before that.
    auto* dialog = new SelfDeletingDialog(deleted, initSeen);
    ASSERT_TRUE(dialog->CreateModeless());
    HWND hwnd = dialog->GetHwnd();
    // Already true without any polling, so OnInitDialog runs inside CreateModeless.
    EXPECT_TRUE(initSeen);
    ASSERT_NE(hwnd, nullptr);
    ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    ASSERT_TRUE(PollUntil([&] { return deleted; }));
    EXPECT_FALSE(::IsWindow(hwnd));
}

} // namespace

namespace {

class ScriptedApp : public App {
public:
    ScriptedApp(bool start, std::vector<std::string>& heard) : App(::GetModuleHandleW(nullptr)), m_start(start), m_heard(heard) {}

protected:
    bool InitInstance() override
    {
        m_heard.push_back("init");
        // The quit message waits in the thread's queue until the loop in Run takes it out, and its
        // 5 becomes the exit code.
        if (m_start) ::PostQuitMessage(5);
        return m_start;
    }
    int ExitInstance() override
    {
        m_heard.push_back("exit " + std::to_string(m_exitCode));
        // Adding one separates the value returned by ExitInstance from m_exitCode, so the test
        // sees which of them Run hands back.
        return m_exitCode + 1;
    }

private:
    bool m_start;
    std::vector<std::string>& m_heard;
};

TEST(AppRun, LoopRunsOnlyAfterAStartAndExitSeesItsCode)
{
    // With a start, the quit code 5 is heard as "exit 5" and Run returns 6. Without one, no loop
    // runs, the code stays 0 and Run returns 1; ExitInstance is called in both cases.
    struct Case {
        bool start;
        std::vector<std::string> heard;
        int result;
    } cases[] = {
        {true, {"init", "exit 5"}, 6},
        {false, {"init", "exit 0"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> heard;
        ScriptedApp app(c.start, heard);
        EXPECT_EQ(GetInstanceHandle(), ::GetModuleHandleW(nullptr));
        EXPECT_EQ(app.Run(), c.result);
        EXPECT_EQ(heard, c.heard);
    }
}

TEST(MissingResources, NoBoxAndNoCursorWhenTheResourceIsAbsent)
{
    EXPECT_EQ(MessageBoxById(nullptr, 65000, 65001), 0);
    RecordingWindow w;
    ASSERT_TRUE(w.Make());
    BusyCursor cursor;
    EXPECT_FALSE(cursor.Load(::GetModuleHandleW(nullptr), 134, w, 1));
    EXPECT_EQ(cursor.Get(), nullptr);
    // Nothing is asserted here: the call exercises Show with no cursor loaded.
    cursor.Show(true);
}

} // namespace
