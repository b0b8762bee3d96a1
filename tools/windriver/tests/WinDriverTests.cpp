// The window driver, a process of its own, finding, reading and pressing windows of this process.
#include "ListView.h"
#include "Poll.h"
#include "PropertySheet.h"
#include "TestIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Runs the driver as a child process against windows that this process owns, and checks its exit
// code, its output and what the windows received. RunDriver starts it with a pipe as its output
// and pumps messages until it ends, since the fixture's windows belong to the test thread and must
// answer while it runs. Verbs that post a message can return before it is handled, so those tests
// poll for the effect. Windows with a loop of their own, such as a menu or a wizard, live on a
// second thread that must be ended and joined before the test returns.
struct DriverRun {
    // Stays 255 when the driver could not be started, a value none of its verbs returns.
    DWORD exitCode = 255;
    std::string out;
};

std::wstring DriverPath()
{
    // The macro holds a Unix path, which Wine shows under drive Z: /build/x.exe becomes
    // Z:\build\x.exe.
    std::string unix = WINDRIVER_PATH;
    std::wstring path = L"Z:";
    for (char c : unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// Uses the format in which the driver prints a handle, so the text serves both as an argument and
// as the expected output.
std::wstring Hex(HWND hwnd)
{
    wchar_t text[32];
    _snwprintf_s(text, 32, _TRUNCATE, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
    return text;
}

// Runs the driver while this thread keeps pumping, so that messages it sends here are answered.
DriverRun RunDriver(const std::wstring& args)
{
    DriverRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // The pipe is read only after the driver has ended, so its whole output has to fit into these
    // 65536 bytes; beyond that the driver would block while writing.
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = L"\"" + DriverPath() + L"\" " + args;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    if (started) {
        ::CloseHandle(pi.hThread);
        // Asks with a zero timeout between pumps. A blocking wait would leave the driver's sent
        // messages unanswered, and both sides would wait for each other.
        PollUntil([&] { return ::WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 30000);
        ::GetExitCodeProcess(pi.hProcess, &run.exitCode);
        ::CloseHandle(pi.hProcess);
        char buffer[4096];
        // Reading ends when no write end is open any more, which is why this process closed its
        // own copy right after the start.
        DWORD got = 0;
        while (::ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got) run.out.append(buffer, got);
    }
    ::CloseHandle(readEnd);
    return run;
}

constexpr wchar_t kClass[] = L"WinDriverTarget";
constexpr wchar_t kTitle[] = L"Windriver target";
constexpr int kTextId = 1020;
constexpr int kListId = 1021;

class Target : public Window {
public:
    std::atomic<int> lastCommand{0};

protected:
    // Keeps the last id whatever the notification code, so menu-like commands and button clicks
    // are seen alike.
    bool OnCommand(WORD id, WORD code, HWND ctl) override
    {
        lastCommand = id;
        return true;
    }
};

class WinDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
        ::InitCommonControlsEx(&icc);
        // Runs before each test, so with several tests in one process it has to succeed for a
        // class that is already registered.
        ASSERT_TRUE(Window::RegisterWindowClass(kClass));
        ASSERT_TRUE(m_target.Create(kClass, kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr, nullptr,
                                    RECT{20, 20, 340, 260}));
        ::CreateWindowExW(0, L"STATIC", L"peer 192.168.49.2", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, m_target,
                          reinterpret_cast<HMENU>(kTextId), nullptr, nullptr);
        ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_LIST | LVS_SINGLESEL, 10, 40, 200, 100,
                          m_target, reinterpret_cast<HMENU>(kListId), nullptr, nullptr);
        m_list.AttachItem(m_target, kListId);
        // Rows 0 to 2 read "device 0" to "device 2"; tests that add a row of their own put it at
        // index 3.
        for (int i = 0; i < 3; ++i) m_list.InsertItem(i, L"device " + std::to_wstring(i), i);
    }

    Target m_target;
    ListView m_list;
};

TEST_F(WinDriverTest, FindsByTitleOrByClassAndProcessAndReportsAbsence)
{
    std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    struct Case {
        std::wstring args;
        // 0 is found, 1 is not found and 2 is wrong usage: the unknown option --colour is refused
        // before any window is looked at.
        DWORD exitCode;
    } cases[] = {
        {L"find --title \"Windriver target\"", 0},
        {L"find --class WinDriverTarget --pid " + pid, 0},
        {L"find --title \"No such window\" --wait 100", 1},
        {L"find --class WinDriverTarget --pid 1", 1},
        {L"find --colour blue", 2},
    };
    for (const Case& c : cases) {
        DriverRun run = RunDriver(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << std::string(c.args.begin(), c.args.end());
        if (c.exitCode == 0) {
            std::wstring hex = Hex(m_target);
            // The output ends in a bare line feed because the driver sets its stdout to binary.
            EXPECT_EQ(run.out, std::string(hex.begin(), hex.end()) + "\n");
        }
    }
}

TEST_F(WinDriverTest, WaitsForAWindowThatAppearsLater)
{
    HWND late = nullptr;
    // The thread's id is needed to post WM_QUIT to it; the window must be destroyed on the thread
    // that made it.
    std::atomic<DWORD> makerId{0};
    std::thread maker([&] {
        makerId = ::GetCurrentThreadId();
        // The driver is polling by now or will find it at once: either way before its deadline.
        late = ::CreateWindowExW(0, L"STATIC", L"Windriver late window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
        ::DestroyWindow(late);
    });
    // The driver's 20 s limit is shorter than the 30 s of RunDriver, so a missing window shows as
    // exit code 1.
    DriverRun run = RunDriver(L"find --title \"Windriver late window\" --wait 20000");
    EXPECT_EQ(run.exitCode, 0u);
    // Posting fails until the thread runs and has a message queue, hence the retries; without
    // WM_QUIT the join below would never return.
    PollUntil([&] { return makerId != 0 && ::PostThreadMessageW(makerId, WM_QUIT, 0, 0); });
    maker.join();
}

TEST_F(WinDriverTest, ReadsAControlTextAndPostsACommand)
{
    DriverRun text = RunDriver(L"text " + Hex(m_target) + L" " + std::to_wstring(kTextId));
    EXPECT_EQ(text.exitCode, 0u);
    EXPECT_EQ(text.out, "peer 192.168.49.2\n");
    // No control has the id 4242, so the driver stops at its lookup and reports not found.
    EXPECT_EQ(RunDriver(L"text " + Hex(m_target) + L" 4242").exitCode, 1u);

    // The driver takes numbers in C notation, so 0x111 is hexadecimal and 104 decimal; the latter
    // arrives in OnCommand as the id.
    DriverRun post = RunDriver(L"post " + Hex(m_target) + L" 0x111 104 0");
    EXPECT_EQ(post.exitCode, 0u);
    EXPECT_TRUE(PollUntil([&] { return m_target.lastCommand == 104; }));
}

TEST_F(WinDriverTest, SetsAControlTextFromAnotherProcess)
{
    // A folder as a user types it: spaces and letters beyond ASCII must arrive whole.
    DriverRun run = RunDriver(L"settext " + Hex(m_target) + L" " + std::to_wstring(kTextId) +
                              L" \"C:\\road dest\\Gr\u00fc\u00dfe\"");
    EXPECT_EQ(run.exitCode, 0u);
    wchar_t text[64] = {};
    ::GetDlgItemTextW(m_target, kTextId, text, 64);
    // No polling here: the driver sends the text and waits for the reply, so it is in place once
    // the driver has ended.
    EXPECT_STREQ(text, L"C:\\road dest\\Gr\u00fc\u00dfe");
    EXPECT_EQ(RunDriver(L"settext " + Hex(m_target) + L" 4242 x").exitCode, 1u);
}

TEST_F(WinDriverTest, SelectsAListItemByIndexOrTextAcrossProcesses)
{
    // Padded with blanks, as the tray's device list shows names.
    m_list.InsertItem(3, L"Machine B                ", 3);
    std::wstring list = Hex(m_target) + L" " + std::to_wstring(kListId);
    struct Case {
        std::wstring args;
        DWORD exitCode;
        // The selection after the case. The cases share one list and run in order, so the failing
        // ones expect row 3, left selected by the last one that succeeded.
        int selected;
    } cases[] = {
        {L"2", 0, 2},
        {L"--text \"device 1\"", 0, 1},
        {L"--text \"Machine B\"", 0, 3},
        {L"--text device", 1, 3},  // a part of a name is not the name
        {L"--text \"No such device\"", 1, 3},
        {L"--text", 2, 3},
    };
    for (const Case& c : cases) {
        DriverRun run = RunDriver(L"select " + list + L" " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << std::string(c.args.begin(), c.args.end());
        EXPECT_EQ(m_list.GetSelected(), c.selected) << std::string(c.args.begin(), c.args.end());
    }
    EXPECT_EQ(RunDriver(L"select " + Hex(m_target) + L" 4242 0").exitCode, 1u);
}

TEST_F(WinDriverTest, ClicksAButtonAndTicksACheckBox)
{
    constexpr int kButtonId = 1022, kCheckId = 1023;
    HWND button = ::CreateWindowExW(0, L"BUTTON", L"Accept", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 220, 10, 80, 24,
                                    m_target, reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
    HWND check = ::CreateWindowExW(0, L"BUTTON", L"Remember", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 220, 40, 90, 24,
                                   m_target, reinterpret_cast<HMENU>(kCheckId), nullptr, nullptr);
    ASSERT_TRUE(button && check);
    // BM_CLICK is posted, so exit code 0 means only that it was queued; the state is polled for
    // next.
    EXPECT_EQ(RunDriver(L"click " + Hex(m_target) + L" " + std::to_wstring(kCheckId)).exitCode, 0u);
    EXPECT_TRUE(PollUntil([&] { return ::SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    EXPECT_EQ(RunDriver(L"click " + Hex(m_target) + L" " + std::to_wstring(kButtonId)).exitCode, 0u);
    // The check box has already stored its own id, 1023, so this waits until 1022 replaces it.
    EXPECT_TRUE(PollUntil([&] { return m_target.lastCommand == kButtonId; }));
    EXPECT_EQ(RunDriver(L"click " + Hex(m_target) + L" 4242").exitCode, 1u);
}

// Rows of a list as a script reads them: every column, padding trimmed, names beyond ASCII in UTF-8.
TEST_F(WinDriverTest, ReadsTheRowsOfAListAcrossProcesses)
{
    constexpr int kReportId = 1022;
    ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 150, 300, 80, m_target,
                      reinterpret_cast<HMENU>(kReportId), nullptr, nullptr);
    ListView report;
    report.AttachItem(m_target, kReportId);
    report.InsertColumn(0, L"Name", 150);
    report.InsertColumn(1, L"Size", 80);
    report.InsertItem(0, L"notes.txt");
    report.SetItemText(0, 1, L"68 KB");
    report.InsertItem(1, L"Gr\u00fc\u00dfe caf\u00e9 \u00f1.txt");
    // An empty cell still gets its tab, so this row is expected to end in a tab and a line feed.
    report.SetItemText(1, 1, L"");
    m_list.InsertItem(3, L"Machine B                ", 3); // shown names are padded
    struct Case {
        int id;
        std::string out;
    };
    // The list without columns is read as one column. The literal is split after \x9f because the
    // letter e that follows is a hex digit and would be taken into the escape.
    const Case cases[] = {
        {kListId, "device 0\ndevice 1\ndevice 2\nMachine B\n"},
        {kReportId, "notes.txt\t68 KB\nGr\xc3\xbc\xc3\x9f" "e caf\xc3\xa9 \xc3\xb1.txt\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DriverRun run = RunDriver(L"rows " + Hex(m_target) + L" " + std::to_wstring(c.id));
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(RunDriver(L"rows " + Hex(m_target) + L" 4242").exitCode, 1u);
}

TEST_F(WinDriverTest, CapturesAWindowAsABitmap)
{
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + L"windriver-capture.bmp";
    ::DeleteFileW(path.c_str());
    // A picture left by an earlier run is deleted by now, so the file read below comes from this
    // one.
    DriverRun run = RunDriver(L"capture " + Hex(m_target) + L" \"" + path + L"\"");
    ASSERT_EQ(run.exitCode, 0u);
    FILE* in = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    EXPECT_EQ(std::fread(&file, sizeof(file), 1, in), 1u);
    EXPECT_EQ(std::fread(&info, sizeof(info), 1, in), 1u);
    std::fclose(in);
    ::DeleteFileW(path.c_str());
    EXPECT_EQ(file.bfType, 0x4D42);
    // The size of the whole window as SetUp made it: 340 - 20 = 320 wide and 260 - 20 = 240 high.
    EXPECT_EQ(info.biWidth, 320);
    EXPECT_EQ(info.biHeight, 240);
}

TEST_F(WinDriverTest, ListsTheItemsOfAnOpenPopupMenu)
{
    // driverDone tells the owner thread to stop opening the menu again; closed tells this thread
    // that the owner is through with it.
    std::atomic<bool> closed{false}, driverDone{false};
    // TrackPopupMenu does not return while the menu is open, so it needs a thread other than the
    // one that pumps for the driver.
    std::thread owner([&] {
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menu, MF_STRING, 101, L"Add device");
        ::AppendMenuW(menu, MF_STRING | MF_CHECKED, 104, L"Listen");
        ::AppendMenuW(menu, MF_STRING | MF_GRAYED, 108, L"Disconnect");
        ::SetMenuDefaultItem(menu, 101, FALSE);
        HWND hwnd = ::CreateWindowExW(0, L"STATIC", L"Windriver menu owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
        // A window of another program taking the focus closes the menu (WM_CANCELMODE):
        // it opens again until the driver has looked.
        do {
            ::SetForegroundWindow(hwnd);
            ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, 50, 50, 0, hwnd, nullptr);
        } while (!driverDone && ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT) != WAIT_FAILED);
        ::DestroyWindow(hwnd);
        ::DestroyMenu(menu);
        closed = true;
    });
    DriverRun run = RunDriver(L"menu 20000");
    // Set before Escape is posted, so that the owner's loop ends when the menu closes and does not
    // open it once more.
    driverDone = true;
    // Escape ends the menu's own loop on the owner's thread; other programs' menus are
    // left alone.
    PollUntil([&] {
        // Each search goes on after the popup found last, so all open menus are visited; the
        // process id then picks ours.
        for (HWND popup = nullptr; (popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr));) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(popup, &pid);
            if (pid == ::GetCurrentProcessId()) ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        return closed.load();
    });
    owner.join();
    // Wine's ntdll exports this function and that of Windows does not.
    bool underWine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    // Exit code 3 comes from the driver failing to count the menu's items. Only under Wine is that
    // a reason to skip; elsewhere the checks below fail.
    if (run.exitCode == 3 && underWine)
        GTEST_SKIP() << "Wine 8 keeps menus per process: another process cannot read an open popup menu";
    EXPECT_EQ(run.exitCode, 0u);
    // Each flag is printed with a blank after it, hence the blank before the second tab.
    EXPECT_EQ(run.out, "101\tdefault \tAdd device\n104\tchecked \tListen\n108\tgrey \tDisconnect\n");
}

class NextRecorder : public PropertyPage {
public:
    // The pages share one dialog template and one counter, which has to outlive them.
    explicit NextRecorder(std::atomic<int>& next) : PropertyPage(IDD_TEST_PAGE), m_next(next) {}

protected:
    LRESULT OnWizardNext() override
    {
        // Runs on the sheet's thread while the test thread reads the counter, hence the atomic.
        ++m_next;
        return kGoOn;
    }

private:
    std::atomic<int>& m_next;
};

TEST(WinDriverSheet, PressesAWizardButtonFromOutside)
{
    std::atomic<int> nexts{0};
    std::atomic<bool> done{false};
    // With two pages, Next on the first has a page to move to.
    NextRecorder first(nexts), second(nexts);
    PropertySheet sheet(PropertySheet::Kind::Wizard, L"Windriver wizard");
    sheet.AddPage(first);
    sheet.AddPage(second);
    // DoModal blocks until the sheet closes, so done turns true only after that.
    std::thread ui([&] { sheet.DoModal(); done = true; });
    DriverRun found = RunDriver(L"find --title \"Windriver wizard\" --wait 20000");
    EXPECT_EQ(found.exitCode, 0u);
    if (found.exitCode == 0) {
        // Drops the line feed the driver prints after the handle; the output has at least that
        // character when the exit code is 0.
        std::wstring hwnd(found.out.begin(), found.out.end() - 1);
        EXPECT_EQ(RunDriver(L"press " + hwnd + L" " + std::to_wstring(PSBTN_NEXT)).exitCode, 0u);
        EXPECT_TRUE(PollUntil([&] { return nexts == 1; }));
        EXPECT_EQ(RunDriver(L"press " + hwnd + L" " + std::to_wstring(PSBTN_CANCEL)).exitCode, 0u);
        EXPECT_TRUE(PollUntil([&] { return done.load(); }));
    }
    // A sheet that never came up ends the thread by itself; one left open is cancelled here.
    while (!done && sheet.GetHwnd()) {
        // Pressed again about every second until the thread is done; joining with the sheet still
        // open would hang the test.
        PropertySheet::PressButton(sheet.GetHwnd(), PSBTN_CANCEL);
        PollUntil([&] { return done.load(); }, 1000);
    }
    ui.join();
}

} // namespace
