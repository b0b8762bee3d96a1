// The receive wait and progress wizards as real windows on their own threads, driven by messages
// and by the reports a server makes.
#include "FTPConnWaitPage.h"
#include "FTPConnWaitThrd.h"
#include "FTPFileRxThrd.h"
#include "ReceiveRes.h"
#include "RecvFromProgPage.h"
#include "RecvPageServer.h"
#include "RecvTestSupport.h"
#include "RecvText.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Reads the control's own style bit. IsWindowVisible would also depend on whether the parent
// windows are shown.
bool Visible(HWND dialog, int id)
{
    return (::GetWindowLongW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// The server side as the page sees it: who is attached, what was disconnected, the end.
class FakeServer : public IRecvPageServer {
public:
    // Manual reset, so Finished() can be asked repeatedly without consuming the signal.
    FakeServer() : finished(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~FakeServer() override { ::CloseHandle(finished); }
    void AttachRecvPage(IRecvProgressSink* page) override { attached = page; }
    bool HasCtrlPort(int index) override { return index == liveIndex; }
    void QueueCtrlDisconnect(int index) override { disconnected.push_back(index); }
    void SetReceiveFinished() override { ::SetEvent(finished); }
    bool Finished() const { return ::WaitForSingleObject(finished, 0) == WAIT_OBJECT_0; }

    // Atomic because Show() polls it from the test's thread while the wizard runs on its own.
    std::atomic<IRecvProgressSink*> attached{nullptr};
    // Matches the control index given to the page in SetUp, so the sender counts as connected. A
    // test sets -1 to play a sender that has gone.
    int liveIndex = 3;
    // Not guarded by a lock: the tests read it only after Closed() has seen the wizard's thread
    // end.
    std::vector<int> disconnected;
    HANDLE finished;
};

// A page whose folder browser answers with a set folder.
class PickingPage : public CRecvFromProgPage {
public:
    PickingPage() : CRecvFromProgPage(nullptr) {}
    std::wstring picked;

protected:
    bool ShowFolderBrowser(std::wstring& path) override
    {
        // An empty choice acts like a cancelled browser: false, with path untouched.
        if (picked.empty()) return false;
        path = picked;
        return true;
    }
};

// A private folder tree for one test, removed with everything in it by the destructor. Only root
// and receive are created here.
class TempFolders {
public:
    TempFolders()
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        root = std::wstring(temp) + L"recvwiz" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        receive = root + L"Downloads\\";
        // Deliberately not created, and without a trailing slash, unlike receive. Tests that
        // expect files here thereby also show that Finish makes the folder.
        dest = root + L"Chosen";
        ::CreateDirectoryW(root.c_str(), nullptr);
        ::CreateDirectoryW(receive.c_str(), nullptr);
    }
    ~TempFolders()
    {
        // SHFileOperation takes a list of paths ended by two null characters. One is appended here
        // and c_str() supplies the other; the trailing slash is cut off first.
        std::wstring from = root.substr(0, root.size() - 1) + L'\0';
        SHFILEOPSTRUCTW op{};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&op);
    }
    void Receive(const std::wstring& name, size_t size) const
    {
        std::ofstream((receive + name).c_str(), std::ios::binary) << std::string(size, 'r');
    }
    // True for folders as well as files.
    static bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::wstring root, receive, dest;
};

// Runs the progress page as a real wizard on its own thread, against the fake server and temporary
// folders. SetUp only prepares the page; a test calls Show() when it wants the window, so reports
// can also be made before that. Reports go in through m_page from the test's thread, and results
// are read back from the controls, mostly by polling since the window follows with a delay. The
// thread is declared after the server and the folders, so it is destroyed before them.
class ProgressWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto page = std::make_unique<PickingPage>();
        // Kept as a plain pointer because ownership moves to the thread on the next line. It is
        // valid only while the thread keeps the page.
        m_page = page.get();
        m_thread.SetPage(std::move(page));
        m_thread.SetupRecvSheet(nullptr);
        m_page->SetServer(&m_server);
        m_page->SetPeerName(L"Phone of Ana");
        m_page->SetReceiveFolder(m_folders.receive);
        m_page->SetControlIndex(3);
        m_page->SetCurrentFileName(L"first.txt");
    }
    void Show()
    {
        m_thread.AddPage();
        ASSERT_TRUE(m_thread.Create());
        ASSERT_TRUE(m_thread.Resume());
        ASSERT_EQ(::WaitForSingleObject(m_thread.PageShownEvent(), 10000), WAIT_OBJECT_0);
        m_hwnd = m_page->GetHwnd();
        // Waits for the attachment too, so that a test does not act before the page has registered
        // with the server. The cast gives the address of the base class, which is what the server
        // stores.
        ASSERT_TRUE(PollUntil([&] { return m_server.attached == static_cast<IRecvProgressSink*>(m_page); }));
    }
    void TearDown() override
    {
        // Closes a wizard the test left open, so that Stop() has a thread that is already ending.
        // A test that failed before the window existed has nothing to press.
        if (m_thread.IsRunning() && m_hwnd) PropertySheet::PressButton(::GetParent(m_hwnd), PSBTN_CANCEL);
        EXPECT_TRUE(m_thread.Stop(10000));
    }
    // Blocks, then the completion as the server's control thread reports it.
    void SendFile(const std::wstring& name, size_t size)
    {
        // The file is put on disk first, since Finish later moves real files; the reports
        // themselves carry only a name and numbers.
        m_folders.Receive(name, size);
        // The first block is at most 16384 bytes: a 100-byte file reports 100, a 1048576-byte file
        // reports 16384.
        m_page->UpdateProgress(name, 1, 16384 < size ? 16384 : size, 0);
        m_page->UpdateProgress(name, 50, size / 2, 900);
        m_page->UpdateProgress(name, 100, size, 0);
        // Only this report, with zero bytes and zero speed, is the completion; the one before it
        // is still a data block at 100 percent.
        m_page->UpdateProgress(name, 100, 0, 0);
    }
    int Rows(int id = IDC_RX_LIST) const
    {
        // Sent, not posted, so the count is answered by the page's thread before this returns.
        return static_cast<int>(::SendDlgItemMessageW(m_hwnd, id, LVM_GETITEMCOUNT, 0, 0));
    }
    std::wstring Cell(int row, int column) const
    {
        wchar_t buffer[260] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        // Counted in characters, not bytes; it must match the length of buffer.
        item.cchTextMax = 260;
        ::SendDlgItemMessageW(m_hwnd, IDC_RX_LIST, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    // The end of the wizard's thread stands for the closed window, so everything the page does
    // while closing is finished when this returns true.
    bool Closed() { return PollUntil([&] { return !m_thread.IsRunning(); }); }
    // The page is a child of the property sheet, and it is the sheet that owns the buttons.
    void Press(int button) { PropertySheet::PressButton(::GetParent(m_hwnd), button); }
    void SetFolder(const std::wstring& text)
    {
        ::SendMessageW(::GetDlgItem(m_hwnd, IDC_RX_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }

    // The box the page shows on its own thread; its texts, and closed with OK. Empty when the
    // wizard closed without one.
    std::wstring TakeBox()
    {
        HWND box = nullptr;
        // Ends as soon as a box is found or the thread has ended, so a wizard that closes without
        // a box does not cost the whole timeout.
        PollUntil([&] {
            ::EnumThreadWindows(m_thread.ThreadId(), [](HWND w, LPARAM p) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(w, name, 16);
                // The property sheet and a message box share the dialog class #32770. Only the
                // sheet answers this message with a page window, so a zero answer marks the box.
                if (std::wstring(name) == L"#32770" && !::SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0))
                    *reinterpret_cast<HWND*>(p) = w;
                // Goes on through all of the thread's windows.
                return TRUE;
            }, reinterpret_cast<LPARAM>(&box));
            return box != nullptr || !m_thread.IsRunning();
        });
        if (!box) return {};
        std::wstring texts;
        // Gathers every child's text, one per line, so that a test can search for a file name
        // without knowing which control shows it.
        for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) texts += ControlText(box, ::GetDlgCtrlID(c)) + L"\n";
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return texts;
    }

    TempFolders m_folders;
    FakeServer m_server;
    CFTPFileRxThrd m_thread;
    PickingPage* m_page = nullptr;
    HWND m_hwnd = nullptr;
};

TEST_F(ProgressWizard, AFileCompleteBeforeThePageIsShownIsStillListedWithItsSize)
{
    // The server may finish a small first file before the wizard's window exists.
    m_folders.Receive(L"first.txt", 1536);
    // Reported before Show(), so the page has to keep the entry until its list exists.
    m_page->FileCompleted(L"first.txt", 1536);
    Show();
    ASSERT_TRUE(PollUntil([&] { return Rows() == 1; }));
    EXPECT_EQ(Cell(0, 0), L"first.txt");
    // 1536 / 1024 = 1.5.
    EXPECT_EQ(Cell(0, 1), L"1.5 KB");
    EXPECT_TRUE(Visible(m_hwnd, IDC_RX_LIST));
    EXPECT_EQ(m_page->CollectReceivedFiles(), std::vector<std::wstring>{L"first.txt"});
}

TEST_F(ProgressWizard, FilesAreListedNewestFirstAndTheViewFollowsTheReports)
{
    Show();
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_SENDER), FormatText(Text(IDS_RECEIVING_FROM), L"Phone of Ana"));
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_FOLDER), m_folders.receive);
    EXPECT_TRUE(Visible(m_hwnd, IDC_RX_PROGRESS));
    EXPECT_FALSE(Visible(m_hwnd, IDC_RX_LIST));

    SendFile(L"first.txt", 100);
    // Both conditions are polled together, because the row alone does not prove that the view has
    // already changed.
    ASSERT_TRUE(PollUntil([&] { return Rows() == 1 && Visible(m_hwnd, IDC_RX_LIST); }));
    EXPECT_FALSE(Visible(m_hwnd, IDC_RX_PROGRESS));
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_WAITING), FormatText(Text(IDS_RECEIVE_WAITING_FOR), L"Phone of Ana"));

    // A new file's first block brings the receiving view back, with the new name.
    m_page->UpdateProgress(L"Urlaubsfoto \u00e4\u00df mit Leerzeichen.jpg", 1, 16384, 0);
    ASSERT_TRUE(PollUntil([&] { return Visible(m_hwnd, IDC_RX_PROGRESS); }));
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_FILE), FormatText(Text(IDS_FILE), L"Urlaubsfoto \u00e4\u00df mit Leerzeichen.jpg"));
    SendFile(L"Urlaubsfoto \u00e4\u00df mit Leerzeichen.jpg", 1048576);
    SendFile(L"third.bin", 5000);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 3; }));
    EXPECT_EQ(Cell(0, 0), L"third.bin");
    // 1048576 / 1024 = 1024.0: the size stays in KB and does not switch to a larger unit.
    EXPECT_EQ(Cell(1, 1), L"1024.0 KB");
    // The oldest file is in the last row: 100 / 1024 is about 0.098, shown as 0.1.
    EXPECT_EQ(Cell(2, 1), L"0.1 KB");
}

TEST_F(ProgressWizard, APercentAboveHundredLeavesTheBarAndAnEmptyFileIsNotRecorded)
{
    Show();
    m_page->UpdateProgress(L"grow.bin", 40, 4000, 10);
    // Waiting for 40 makes sure that the first report has reached the bar before the excessive one
    // is sent.
    ASSERT_TRUE(PollUntil([&] { return ::SendDlgItemMessageW(m_hwnd, IDC_RX_PROGRESS, PBM_GETPOS, 0, 0) == 40; }));
    // More than announced: the speed shows, the bar stays.
    m_page->UpdateProgress(L"grow.bin", 130, 13000, 77);
    ASSERT_TRUE(PollUntil([&] { return ControlText(m_hwnd, IDC_RX_SPEED) == FormatNumber(Text(IDS_SPEED), 77); }));
    // Checked only after the speed of the 130 percent report is visible; earlier, an unchanged bar
    // would prove nothing.
    EXPECT_EQ(::SendDlgItemMessageW(m_hwnd, IDC_RX_PROGRESS, PBM_GETPOS, 0, 0), 40);
    m_page->UpdateProgress(L"grow.bin", 100, 0, 0);
    m_page->FileCompleted(L"empty.txt", 0);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 2; }));
    // The empty file gets a row, but its size cell stays blank.
    EXPECT_EQ(Cell(0, 1), L"");
    // Collecting leaves out the empty file although it is listed, so the row count and the number
    // of collected files can differ.
    EXPECT_EQ(m_page->CollectReceivedFiles(), std::vector<std::wstring>{L"grow.bin"});
}

TEST_F(ProgressWizard, FinishMovesTheFilesReceivedBeforeAFailureAndEndsTheReceive)
{
    Show();
    SendFile(L"one.txt", 2000);
    SendFile(L"two words.txt", 3000);
    m_folders.Receive(L"broken.bin", 10);
    m_page->UpdateProgress(L"broken.bin", 1, 10, 0);
    m_page->MarkFileFailed(L"broken.bin");
    // Another sender's files that complete after the failure are no longer shown or moved.
    m_folders.Receive(L"late.bin", 99);
    m_folders.Receive(L"later.bin", 5);
    m_page->UpdateProgress(L"late.bin", 1, 99, 0);
    m_page->UpdateProgress(L"late.bin", 100, 0, 0);
    m_page->FileCompleted(L"later.bin", 5);
    // The failure view is awaited before the lists are checked, since the reports above return
    // without waiting for the window.
    ASSERT_TRUE(PollUntil([&] { return Visible(m_hwnd, IDC_RX_FAILED); }));
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_FAILED), FormatText(Text(IDS_RECEIVE_FILE_FAILED), L"broken.bin"));
    EXPECT_TRUE(Visible(m_hwnd, IDC_RX_FAILED_LIST));
    EXPECT_FALSE(Visible(m_hwnd, IDC_RX_LIST));
    // Only the two files completed before the failure are listed.
    EXPECT_EQ(Rows(IDC_RX_FAILED_LIST), 2);

    SetFolder(m_folders.dest);
    // The button is pressed while the files of both groups are on disk: two to be moved, one
    // failed and two that came later.
    Press(PSBTN_FINISH);
    // ... but Finish names them as left in the receive folder.
    std::wstring box = TakeBox();
    ASSERT_TRUE(Closed());
    EXPECT_NE(box.find(FormatText(Text(IDS_RECEIVE_NOT_MOVED), m_folders.receive)), std::wstring::npos) << box.size();
    for (const wchar_t* name : {L"late.bin", L"later.bin"}) {
        EXPECT_NE(box.find(name), std::wstring::npos);
        EXPECT_TRUE(TempFolders::Exists(m_folders.receive + name));
    }
    // A file that was moved must not be named in the box.
    EXPECT_EQ(box.find(L"one.txt"), std::wstring::npos);
    EXPECT_TRUE(TempFolders::Exists(m_folders.dest + L"\\one.txt"));
    EXPECT_TRUE(TempFolders::Exists(m_folders.dest + L"\\two words.txt"));
    // Gone from the receive folder: the file is moved, not copied.
    EXPECT_FALSE(TempFolders::Exists(m_folders.receive + L"one.txt"));
    EXPECT_TRUE(TempFolders::Exists(m_folders.receive + L"broken.bin")); // failed: not moved
    EXPECT_FALSE(TempFolders::Exists(m_folders.dest + L"\\broken.bin"));
    EXPECT_TRUE(m_server.Finished());
    // Exactly one disconnect is queued, for the control index set in SetUp.
    EXPECT_EQ(m_server.disconnected, std::vector<int>{3});
}

// Two senders' files fail one after the other: the failed view names the first.
TEST_F(ProgressWizard, TheFailedViewNamesTheFirstFailedFile)
{
    m_page->MarkFileFailed(L"first failure.bin");
    m_page->MarkFileFailed(L"second failure.bin");
    Show(); // both reports are applied together as the page becomes active
    ASSERT_TRUE(PollUntil([&] { return Visible(m_hwnd, IDC_RX_FAILED); }));
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_FAILED), FormatText(Text(IDS_RECEIVE_FILE_FAILED), L"first failure.bin"));
}

// A first file that fails leaves nothing listed; a file of another sender that completes
// later is still named at Finish.
TEST_F(ProgressWizard, FinishNamesALaterFileWhenOnlyAFailureWasShown)
{
    Show();
    m_page->UpdateProgress(L"first.txt", 1, 10, 0);
    m_page->MarkFileFailed(L"first.txt");
    m_folders.Receive(L"other sender.bin", 7);
    m_page->FileCompleted(L"other sender.bin", 7);
    ASSERT_TRUE(PollUntil([&] { return Visible(m_hwnd, IDC_RX_FAILED); }));
    // Nothing was complete before the failure, so the list under the failure text stays hidden.
    EXPECT_FALSE(Visible(m_hwnd, IDC_RX_FAILED_LIST));
    SetFolder(m_folders.dest);
    Press(PSBTN_FINISH);
    std::wstring box = TakeBox();
    ASSERT_TRUE(Closed());
    EXPECT_NE(box.find(L"other sender.bin"), std::wstring::npos);
    EXPECT_TRUE(TempFolders::Exists(m_folders.receive + L"other sender.bin"));
    EXPECT_TRUE(m_server.Finished());
}

struct FolderCase {
    const char* what;
    // A function, because the paths depend on the temporary folders that exist only once the
    // fixture is built.
    std::function<std::wstring(const TempFolders&)> folder;
    bool moved;
};

TEST_F(ProgressWizard, FinishMovesOnlyToAnotherNamedFolder)
{
    Show();
    SendFile(L"kept.txt", 2000);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 1; }));
    // Cases run in order on the same file; only the last one moves it.
    const FolderCase cases[] = {
        {"emptied by the user", [](const TempFolders&) { return std::wstring(L"   "); }, false},
        {"the receive folder without its slash",
         [](const TempFolders& f) { return f.receive.substr(0, f.receive.size() - 1); }, false},
    };
    for (auto& c : cases) {
        SetFolder(c.folder(m_folders));
        Press(PSBTN_FINISH);
        ASSERT_TRUE(Closed()) << c.what;
        EXPECT_TRUE(TempFolders::Exists(m_folders.receive + L"kept.txt")) << c.what;
        EXPECT_FALSE(TempFolders::Exists(m_folders.receive + L"kept (2).txt")) << c.what;
        EXPECT_TRUE(m_server.Finished());
    }
}

// Where Finish sends the files, and whether they can go there.
struct DestinationCase {
    const char* what;
    std::function<std::wstring(const TempFolders&)> folder; // empty: the case cannot run here
    bool moved;
};

// The volume of withvolume.sh readonly, named by RECV_READONLY_VOLUME.
std::wstring ReadOnlyVolume()
{
    wchar_t volume[MAX_PATH] = {};
    // The call returns 0 when the variable is not set, which gives an empty string and makes the
    // cases that need the volume skip.
    return ::GetEnvironmentVariableW(L"RECV_READONLY_VOLUME", volume, MAX_PATH) ? volume : L"";
}

// Each row gives a destination and whether the files are expected to arrive there; where they are
// not, they must stay in the receive folder and be named in a box.
const DestinationCase kDestinations[] = {
    {"a missing folder, made", [](const TempFolders& f) { return f.root + L"New folder\\deeper"; }, true},
    {"a folder under a file, never made",
     [](const TempFolders& f) {
         // An ordinary file takes the name of the parent folder, so no folder can be created below
         // it, whatever rights the user has.
         std::ofstream((f.root + L"not a folder").c_str()) << "a file where the folder should be";
         return f.root + L"not a folder\\sub";
     },
     false},
    {"a read-only volume", [](const TempFolders&) { return ReadOnlyVolume(); }, false},
    {"a missing folder on a read-only volume",
     [](const TempFolders&) { return ReadOnlyVolume().empty() ? L"" : ReadOnlyVolume() + L"missing"; }, false},
};

// Adds the table row to the wizard fixture, so each destination runs with a fresh wizard and fresh
// folders.
class FinishDestination : public ProgressWizard, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(FinishDestination, FilesThatCannotGoAreKeptAndNamedInABox)
{
    const DestinationCase& c = GetParam();
    std::wstring dest = c.folder(m_folders);
    if (dest.empty()) GTEST_SKIP() << "no read-only volume here (run through withvolume.sh readonly)";
    Show();
    SendFile(L"report one.pdf", 3000);
    SendFile(L"photo \u00e9t\u00e9.jpg", 5000);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 2; }));
    SetFolder(dest);
    Press(PSBTN_FINISH);
    std::wstring box = TakeBox();
    ASSERT_TRUE(Closed());
    std::wstring slash = dest.back() == L'\\' ? L"" : L"\\";
    for (const wchar_t* name : {L"report one.pdf", L"photo \u00e9t\u00e9.jpg"}) {
        EXPECT_EQ(TempFolders::Exists(dest + slash + name), c.moved) << c.what;
        // Not moved: still where it arrived, and the box names it.
        EXPECT_EQ(TempFolders::Exists(m_folders.receive + name), !c.moved) << c.what;
        EXPECT_EQ(box.find(name) != std::wstring::npos, !c.moved) << c.what;
    }
    if (!c.moved) { EXPECT_NE(box.find(FormatText(Text(IDS_RECEIVE_NOT_MOVED), m_folders.receive)), std::wstring::npos); }
    EXPECT_TRUE(m_server.Finished());
}

INSTANTIATE_TEST_SUITE_P(Folders, FinishDestination, ::testing::ValuesIn(kDestinations),
                         [](const ::testing::TestParamInfo<DestinationCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index is used instead of the descriptive text, which has spaces.
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(ProgressWizard, CancelEndsTheReceiveAndMovesNothing)
{
    Show();
    m_server.liveIndex = 3;
    SendFile(L"stay.txt", 2000);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 1; }));
    SetFolder(m_folders.dest);
    Press(PSBTN_CANCEL);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(m_server.Finished());
    EXPECT_EQ(m_server.disconnected, std::vector<int>{3});
    // The page has to detach itself on closing, or the server would go on reporting to a page that
    // is about to be destroyed.
    EXPECT_EQ(m_server.attached, nullptr);
    EXPECT_TRUE(TempFolders::Exists(m_folders.receive + L"stay.txt"));
}

TEST_F(ProgressWizard, ASenderAlreadyGoneIsNotDisconnectedButTheReceiveStillEnds)
{
    Show();
    // HasCtrlPort(3) now answers false, as for a connection that has already ended.
    m_server.liveIndex = -1;
    Press(PSBTN_CANCEL);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(m_server.Finished());
    // The receive is finished all the same, but no disconnect is queued for an index that is no
    // longer live.
    EXPECT_TRUE(m_server.disconnected.empty());
}

TEST_F(ProgressWizard, BrowseTakesThePickedFolderAndKeepsTheTextWhenNoneIsPicked)
{
    Show();
    ::PostMessageW(::GetDlgItem(m_hwnd, IDC_RX_BROWSE), BM_CLICK, 0, 0);
    ::Sleep(200); // nothing to wait for: the text must stay as it is
    EXPECT_EQ(ControlText(m_hwnd, IDC_RX_FOLDER), m_folders.receive);
    // Set only now: the first click found it empty and counted as a cancelled browser.
    m_page->picked = L"D:\\Pictures\\From phone";
    ::PostMessageW(::GetDlgItem(m_hwnd, IDC_RX_BROWSE), BM_CLICK, 0, 0);
    EXPECT_TRUE(PollUntil([&] { return ControlText(m_hwnd, IDC_RX_FOLDER) == L"D:\\Pictures\\From phone"; }));
}

// Holds a UI thread inside its message retrieval, where it holds none of the page's locks (a
// suspend at an arbitrary point could catch it inside the heap or the page's own lock). The
// events live as long as the process, so that a hook call still running never meets freed ones.
class UiThreadHold {
public:
    explicit UiThreadHold(DWORD threadId)
    {
        ::ResetEvent(Held());
        ::ResetEvent(Released());
        // The hook is limited to this one thread. It runs when the thread takes a message, so an
        // empty message is posted to make an idle thread reach it.
        m_hook = ::SetWindowsHookExW(WH_GETMESSAGE, Hook, nullptr, threadId);
        if (m_hook) ::PostThreadMessageW(threadId, WM_NULL, 0, 0);
    }
    ~UiThreadHold()
    {
        // The hook is removed before the release, so that the freed thread does not enter it for
        // further messages.
        if (m_hook) ::UnhookWindowsHookEx(m_hook);
        Release();
    }
    // False when the hook could not be set or the thread did not reach it within 30 seconds.
    bool IsHeld() const { return m_hook && ::WaitForSingleObject(Held(), 30000) == WAIT_OBJECT_0; }
    void Release() { ::SetEvent(Released()); }

private:
    static HANDLE Held()
    {
        static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return event;
    }
    static HANDLE Released()
    {
        // Manual reset: once set it stays set, so later hook calls pass straight through until the
        // next hold resets it.
        static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return event;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // A negative code must be passed on without being processed, as the hook rules demand.
        if (code >= 0) {
            ::SetEvent(Held());
            ::WaitForSingleObject(Released(), INFINITE);
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK m_hook = nullptr;
};

TEST_F(ProgressWizard, ReportsNeverWaitForTheWindow)
{
    Show();
    // The page's thread takes no message at all: reports must still return at once.
    UiThreadHold hold(m_thread.ThreadId());
    ASSERT_TRUE(hold.IsHeld());
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The reports run on a separate thread, so a report that blocks shows up as a timeout below
    // instead of hanging the test.
    std::thread server([&] {
        // 20000 blocks of 16384 bytes; block / 200 climbs from 0 to 100 in whole percents.
        for (DWORD block = 1; block <= 20000; ++block)
            m_page->UpdateProgress(L"big.bin", block / 200, block * 16384ull, 5000);
        m_page->FileCompleted(L"big.bin", 20000 * 16384ull);
        ::SetEvent(done.Get());
    });
    DWORD waited = ::WaitForSingleObject(done.Get(), 60000);
    // Released before the join and before any assertion: a reporter stuck on the window can then
    // finish, and the test never returns with a thread still joinable.
    hold.Release();
    server.join();
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    ASSERT_TRUE(PollUntil([&] { return Rows() == 1; }));
    // 20000 * 16384 = 327680000 bytes, and divided by 1024 that is 320000.0 KB.
    EXPECT_EQ(Cell(0, 1), L"320000.0 KB");
}

// The wait wizard on its own thread.
class WaitWizard : public ::testing::Test {
protected:
    void Start()
    {
        m_thread = std::make_unique<CFTPConnWaitThrd>(m_stop.Get(), static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)),
                                                      nullptr);
        ASSERT_TRUE(m_thread->Create());
        ASSERT_TRUE(m_thread->Resume());
        ASSERT_TRUE(PollUntil([] { return PublishedWaitPage() != nullptr; }));
        m_page = PublishedWaitPage();
    }
    void TearDown() override
    {
        if (m_thread && m_thread->IsRunning()) CloseWaitWizard();
        if (m_thread) { EXPECT_TRUE(m_thread->Stop(10000)); }
        PublishWaitPage(nullptr);
    }
    bool Ended() { return PollUntil([&] { return !m_thread->IsRunning(); }); }
    bool Status(UINT id) { return PollUntil([&] { return ControlText(m_page, IDC_WAIT_STATUS) == Text(id); }); }

    // Declared before the thread, which receives the bare handle, so the event is closed only
    // after the thread object is gone.
    UniqueHandle m_stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::unique_ptr<CFTPConnWaitThrd> m_thread;
    HWND m_page = nullptr;
};

TEST_F(WaitWizard, StatusTextFollowsThePostedMessages)
{
    PublishWaitPage(nullptr);
    Start();
    EXPECT_TRUE(Status(IDS_RECEIVE_PREPARING));
    EXPECT_EQ(ControlText(m_page, IDC_WAIT_HEADING), Text(IDS_RECEIVE_WAIT_HEADING));
    ::PostMessageW(m_page, WM_RECV_WAITING, 0, 0);
    EXPECT_TRUE(Status(IDS_RECEIVE_WAITING));
    ::PostMessageW(m_page, WM_RECV_NO_CONNECTION, 0, 0);
    EXPECT_TRUE(Status(IDS_RECEIVE_NO_CONNECTION));
    EXPECT_TRUE(CloseWaitWizard());
    EXPECT_TRUE(Ended());
    EXPECT_EQ(PublishedWaitPage(), nullptr);
    EXPECT_NE(::WaitForSingleObject(m_stop.Get(), 0), WAIT_OBJECT_0); // closing is no cancel
    // With no page published any more there is nothing to close, and the call says so.
    EXPECT_FALSE(CloseWaitWizard());
}

TEST_F(WaitWizard, CancelStopsTheReceiveAndForgetsThePage)
{
    Start();
    PropertySheet::PressButton(::GetParent(m_page), PSBTN_CANCEL);
    EXPECT_TRUE(Ended());
    // Cancel sets the stop event, unlike CloseWaitWizard(), which ends the wizard and leaves the
    // event unset.
    EXPECT_EQ(::WaitForSingleObject(m_stop.Get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(PublishedWaitPage(), nullptr);
}

} // namespace
