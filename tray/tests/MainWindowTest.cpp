// The main window's test fixture: its UI thread, and the boxes and dialogs it shows.
#include "MainWindowTest.h"

#include "ConnProgDlg.h"
#include "MacText.h"
#include "ResourceHandle.h"
#include "TobrinthWrapper.h"

// Puts the main window on a thread with its own message loop, while the test's thread drives it
// with messages and looks for the dialogs it opens. SetUp returns once the window is ready;
// TearDown closes it and waits for the thread to end. The dialog helpers poll a thread's windows
// until one shows or the time is up. RealWindowTest installs its progress window factory before
// this life begins and removes it afterwards.
void WindowTest::SetUp()
{
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    m_ready.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_thread.Reset(CreateThread(nullptr, 0, ThreadProc, this, 0, &m_threadId));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_ready.Get(), 30000));
    ASSERT_NE(nullptr, window);
    hwnd = window->Window();
}

void WindowTest::TearDown()
{
    commands.Release();
    if (m_thread) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_thread.Get(), 30000));
    }
    // The window's end uninitialised the library, as at the end of the program; the
    // next test is another start.
    LumbraInitialize(0);
    LinkTest::TearDown();
}

DWORD WINAPI WindowTest::ThreadProc(void* param)
{
    auto* self = static_cast<WindowTest*>(param);
    auto main = std::make_unique<WFDMainWindow>(self->Commands(), nullptr);
    if (main->Create()) {
        main->InitMainWindow();
        self->window = main.get();
    }
    // Set on failure too: window then stays null, the loop is skipped and SetUp fails at once
    // instead of after 30 seconds.
    SetEvent(self->m_ready.Get());
    MSG msg;
    while (self->window && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Destroyed here because a window can be destroyed only by the thread that created it.
    main.reset();
    return 0;
}

std::wstring WindowTest::Text(UINT id)
{
    TobrinthWrapper texts;
    return LoadStr(id);
}

namespace {

// Goes on through all the children, so the last static with text wins; one without text, such as
// an icon, leaves the result alone.
BOOL CALLBACK StaticText(HWND child, LPARAM param)
{
    wchar_t cls[32] = {}, text[1024] = {};
    GetClassNameW(child, cls, 32);
    GetWindowTextW(child, text, 1024);
    if (_wcsicmp(cls, L"Static") == 0 && text[0]) *reinterpret_cast<std::wstring*>(param) = text;
    return TRUE;
}

BOOL CALLBACK VisibleDialog(HWND window, LPARAM param)
{
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (!IsWindowVisible(window) || wcscmp(cls, L"#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
}

} // namespace

HWND WindowTest::WaitDialog(DWORD threadId, DWORD ms)
{
    HWND box = nullptr;
    WaitFor([&] {
        EnumThreadWindows(threadId ? threadId : m_threadId, VisibleDialog, reinterpret_cast<LPARAM>(&box));
        return box != nullptr;
    }, ms);
    return box;
}

std::wstring WindowTest::TakeBox(DWORD threadId)
{
    HWND box = WaitDialog(threadId);
    if (!box) return std::wstring();
    std::wstring text;
    EnumChildWindows(box, StaticText, reinterpret_cast<LPARAM>(&text));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Waits until the box is gone, or the next TakeBox could find the same one again.
    WaitFor([&] { return !IsWindow(box); });
    return text;
}

int WindowTest::StoredIndex(const BYTE mac[6])
{
    PeerDevList stored;
    w->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, stored);
    int index = -1;
    for (size_t i = 0; i < stored.size(); ++i)
        if (stored[i] && MacText(mac) == stored[i]->DeviceMacText) index = (int)i;
    w->FreePeerRegDevList(stored);
    return index;
}

void RealWindowTest::SetUp()
{
    lm = CWifiWrapperInterface::GetInstance();
    lm->SetProgressWindowFactory([this](const std::wstring& name, HWND owner) {
        return CConnProgDlg::CreateFor(*lm, name, owner);
    });
    WindowTest::SetUp();
}

void RealWindowTest::TearDown()
{
    WindowTest::TearDown();
    // The factory captures this fixture, so it is removed before the fixture dies, but after the
    // UI thread has ended.
    CWifiWrapperInterface::GetInstance()->SetProgressWindowFactory(nullptr);
}
