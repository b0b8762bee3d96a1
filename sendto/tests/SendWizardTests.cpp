// The send wizard with its real pages and threads: a fake tray on a real pipe, a scripted FTP client.
#include "DeviceChooser.h"
#include "FakeTray.h"
#include "LinkCtrl.h"
#include "FileSendList.h"
#include "MistrelRes.h"
#include "PageTexts.h"
#include "Poll.h"
#include "PropertySheet.h"
#include "ResourceHandle.h"
#include "ScriptClient.h"
#include "SendWizard.h"
#include "TobrinthIds.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace faketray;
using namespace scriptclient;

std::wstring Text(UINT id)
{
    return LoadTexts({id})[0];
}

// The suite's other programs share this desktop and show wizards with the same titles
// (Mistrel itself, the receive wizard): only a window of this process is ours.
HWND FindOwnWindow(const std::wstring& title)
{
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, nullptr, title.c_str()));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) return w;
    }
    return nullptr;
}

HWND FindTopWindow(const std::wstring& title)
{
    HWND found = nullptr;
    PollUntil([&] { return (found = FindOwnWindow(title)) && IsWindowVisible(found); });
    return found;
}

HWND CurrentPage(HWND sheet)
{
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// The page shown is the one that has this control.
// A deadline, not a speed check: the first wizard of a fresh prefix on a busy machine is slow.
bool OnPage(HWND sheet, int controlId, DWORD timeoutMs = 30000)
{
    return PollUntil([&] { HWND page = CurrentPage(sheet); return page && GetDlgItem(page, controlId); }, timeoutMs);
}

std::vector<std::wstring> Rows(HWND page, int listId, int column = 0)
{
    ListView list;
    list.Attach(GetDlgItem(page, listId));
    std::vector<std::wstring> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, column));
    list.Detach();
    return rows;
}

bool Visible(HWND page, int id)
{
    return IsWindowVisible(GetDlgItem(page, id)) != FALSE;
}

bool ButtonUsable(HWND sheet, int id)
{
    HWND button = GetDlgItem(sheet, id);
    return button && IsWindowVisible(button) && IsWindowEnabled(button);
}

void SetSelection(HWND list, int item, UINT state, UINT mask)
{
    LVITEMW change{};
    change.stateMask = mask;
    change.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&change));
}

// One send: the fake tray, the scripted client, the wizard thread and the two events.
class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetInstanceHandle(GetModuleHandleW(nullptr));
        LinkCtrl::RegisterClass();
        m_pipe = UniquePipeName();
        m_tray = std::make_unique<FakeTray>(m_pipe);
        m_tray->ports = {{L"192.168.137.2", L"21"}, {L"192.168.137.3", L"2121"}};
        for (const wchar_t* f : {L"C:\\data\\one.txt", L"C:\\data\\two.bin", L"C:\\data\\three.doc"})
            m_details.SendFiles.push_back(f);
    }
    void TearDown() override
    {
        if (m_thread) {
            if (!WizardDone()) {
                if (HWND chooser = FindOwnWindow(Text(IDS_CHOOSER_CAPTION)))
                    PropertySheet::PressButton(chooser, PSBTN_CANCEL);
                if (HWND sheet = FindOwnWindow(Text(IDS_FILE_TRANSFER_CAPTION)))
                    PropertySheet::PressButton(sheet, PSBTN_CANCEL);
            }
            EXPECT_TRUE(PollUntil([&] { return WizardDone(); }, 30000));
            m_thread.reset();
        }
        m_tray.reset();
    }
    void Run(const std::wstring& pipe = std::wstring())
    {
        std::wstring name = pipe.empty() ? m_pipe : pipe;
        m_context = std::make_unique<SendContext>(SendContext{m_details, m_failed.Get(), m_client, [this, name] {
            return std::make_unique<LocalNetIntf>(m_details, name, kLocal);
        }});
        m_thread = std::make_unique<CFileSendThrd>(*m_context, m_done.Get());
        ASSERT_TRUE(m_thread->Create());
        m_thread->SetupSendSheet();
        m_thread->Resume();
    }
    HWND Wizard() { return FindTopWindow(Text(IDS_FILE_TRANSFER_CAPTION)); }
    // No device listed: the tray connects Phone A for this send.
    void TrayAddsDeviceA()
    {
        m_tray->listAnswer = StatusAnswer(0, L"");
        m_tray->addAnswer = StatusAnswer(1, kDeviceA);
    }
    bool WizardDone() const { return WaitForSingleObject(m_done.Get(), 0) == WAIT_OBJECT_0; }
    bool SendFailed() const { return WaitForSingleObject(m_failed.Get(), 0) == WAIT_OBJECT_0; }
    void FinishOnResultPage(HWND sheet)
    {
        ASSERT_TRUE(OnPage(sheet, IDC_RES_LIST));
        // The sheet is found by its title on every page (Wine empties it on a page change).
        EXPECT_TRUE(PollUntil([&] { return FindOwnWindow(Text(IDS_FILE_TRANSFER_CAPTION)) == sheet; }));
        PropertySheet::PressButton(sheet, PSBTN_FINISH);
        ASSERT_TRUE(PollUntil([&] { return WizardDone(); }));
    }
    // The tray records a request after the sender has closed its end: wait for it.
    bool DisconnectsArrive(size_t n)
    {
        return PollUntil([&] { return Disconnects().size() == n; }, 5000);
    }
    std::vector<PIPE_CMD_DATA> Disconnects()
    {
        std::vector<PIPE_CMD_DATA> found;
        for (const Bytes& r : m_tray->WaitRequests(0)) {
            if (r.size() != sizeof(PIPE_CMD_DATA)) continue;
            PIPE_CMD_DATA c{};
            memcpy(&c, r.data(), sizeof(c));
            if (c.command == eDISCONNECT_DEVICE) found.push_back(c);
        }
        return found;
    }

    std::wstring m_pipe;
    std::unique_ptr<FakeTray> m_tray;
    CSendToCmdLineInfo m_details;
    ScriptClient m_client;
    UniqueHandle m_done{CreateManualResetEvent()};
    UniqueHandle m_failed{CreateManualResetEvent()};
    std::unique_ptr<SendContext> m_context;
    std::unique_ptr<CFileSendThrd> m_thread;
};

} // namespace

TEST(SendPageTexts, SizesPaddingPositionsAndFormats)
{
    struct SizeCase {
        uint64_t bytes;
        const wchar_t* text;
    };
    for (const SizeCase& c : {SizeCase{0, L""}, SizeCase{1023, L"1.0  KB"}, SizeCase{1536, L"1.5  KB"},
                              SizeCase{1048576, L"1024.0  KB"}, SizeCase{5ull << 30, L"5242880.0  KB"}})
        EXPECT_EQ(c.text, FileSizeText(c.bytes)) << c.bytes;

    EXPECT_EQ(45u, DeviceItemText(L"Phone").size());
    std::wstring fifty(50, L'n');
    EXPECT_EQ(fifty, DeviceItemText(fifty)) << "a long name is shown whole";

    // Five devices: two to a row, the fifth alone on the third.
    const POINT expected[] = {{0, 0}, {255, 0}, {0, 48}, {255, 48}, {0, 96}};
    for (int i = 0; i < 5; ++i) {
        POINT at = DeviceItemPosition(i);
        EXPECT_EQ(expected[i].x, at.x) << i;
        EXPECT_EQ(expected[i].y, at.y) << i;
    }

    // A file or peer name is text, never a format.
    EXPECT_EQ(L"File: 100%s %d.txt", FormatWithText(L"File: %s", L"100%s %d.txt"));
    EXPECT_EQ(L"42 KB/s", FormatNumber(L"%d KB/s", 42));
}

// The tray connects a device for this send: no chooser, every file sent, the device
// disconnected after the wizard by its MAC; also when the receiver did not listen yet at
// the first query and the connect wait found the device on a later poll.
TEST_F(WizardFixture, DeviceAddedForTheSendNoChooserFilesSentThenDisconnected)
{
    struct Case {
        const char* what;
        int portlessQueries;
    };
    for (const Case& c : {Case{"port at once", 0}, Case{"port on a later poll", 1}}) {
        SCOPED_TRACE(c.what);
        m_tray.reset(); // its one pipe instance goes before the next tray's
        m_tray = std::make_unique<FakeTray>(m_pipe);
        m_tray->ports = {{L"192.168.137.2", L"21"}};
        m_tray->portlessQueries = c.portlessQueries;
        m_tray->listAfterAdd = StatusAnswer(1, kDeviceA);
        m_details = CSendToCmdLineInfo();
        m_details.SendFiles = {L"C:\\data\\one.txt", L"C:\\data\\two.bin", L"C:\\data\\three.doc"};
        m_client.Reset();
        ResetEvent(m_done.Get());
        TrayAddsDeviceA();
        Run();
        HWND sheet = Wizard();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(OnPage(sheet, IDC_RES_LIST));
        EXPECT_FALSE(FindOwnWindow(Text(IDS_CHOOSER_CAPTION)));
        HWND page = CurrentPage(sheet);
        EXPECT_EQ((std::vector<std::wstring>{L"three.doc", L"two.bin", L"one.txt"}), Rows(page, IDC_RES_LIST))
            << "newest first";
        EXPECT_EQ((std::vector<std::wstring>{L"1.5  KB", L"1.5  KB", L"1.5  KB"}), Rows(page, IDC_RES_LIST, 1));
        EXPECT_FALSE(Visible(page, IDC_RES_FAILED));
        EXPECT_EQ(FormatWithText(Text(IDS_SENT_TO), L"Peer Phone"), GetItemText(page, IDC_RES_PEER));
        EXPECT_EQ(3, m_client.handedIndex);
        EXPECT_EQ(L"192.168.137.2", m_details.PeerAddress);
        EXPECT_EQ(21, m_details.PeerFtpPort);
        FinishOnResultPage(sheet);
        ASSERT_TRUE(DisconnectsArrive(1));
        std::vector<PIPE_CMD_DATA> disconnects = Disconnects();
        const BYTE mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
        EXPECT_EQ(0, memcmp(mac, disconnects[0].mac, 6)) << "the device the send used";
        EXPECT_FALSE(SendFailed());
        EXPECT_EQ(1, m_client.shutdowns.load());
        m_thread.reset();
    }
}

// Two devices: the chooser, with Finish usable exactly while a device is selected; a focus
// change elsewhere keeps the choice.
TEST_F(WizardFixture, TwoDevicesChooserFinishFollowsTheSelection)
{
    m_tray->listAnswer = StatusAnswer(1, kDeviceA + L";" + kDeviceB);
    Run();
    HWND chooser = FindTopWindow(Text(IDS_CHOOSER_CAPTION));
    ASSERT_TRUE(chooser);
    HWND page = CurrentPage(chooser);
    HWND list = GetDlgItem(page, IDC_CHOOSER_LIST);
    ASSERT_TRUE(PollUntil([&] { return Rows(page, IDC_CHOOSER_LIST).size() == 2; }));
    std::vector<std::wstring> rows = Rows(page, IDC_CHOOSER_LIST);
    EXPECT_EQ(DeviceItemText(L"Tablet B"), rows[0]) << "the reverse order of the tray's list";
    EXPECT_EQ(DeviceItemText(L"Phone A"), rows[1]);
    EXPECT_TRUE(PollUntil([&] { return !ButtonUsable(chooser, kSheetFinishId); })) << "nothing selected at first";

    struct Step {
        const char* what;
        int item;
        UINT state, mask;
        bool finishUsable;
    };
    const Step steps[] = {
        {"select Phone A", 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, true},
        {"focus moves to Tablet B", 0, LVIS_FOCUSED, LVIS_FOCUSED, true},
        {"selection cleared", 1, 0, LVIS_SELECTED, false},
        {"select Tablet B", 0, LVIS_SELECTED, LVIS_SELECTED, true},
        {"select Phone A instead", 1, LVIS_SELECTED, LVIS_SELECTED, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        SetSelection(list, s.item, s.state, s.mask);
        EXPECT_TRUE(PollUntil([&] { return ButtonUsable(chooser, kSheetFinishId) == s.finishUsable; }, 3000));
    }
    PropertySheet::PressButton(chooser, PSBTN_FINISH);
    HWND sheet = Wizard();
    ASSERT_TRUE(sheet);
    FinishOnResultPage(sheet);
    EXPECT_EQ(L"192.168.137.2", m_details.PeerAddress);
    EXPECT_EQ(L"Phone A", m_details.PeerDeviceName);
    EXPECT_EQ(kMacA, m_details.PeerMacText);
    EXPECT_TRUE(Disconnects().empty()) << "a device the user chose stays connected";
}

// No tray: no window at all and no failure box. A tray that answers garbage: the wizard
// gives up after its device queries and the failure is reported; nothing is sent either way.
TEST_F(WizardFixture, NoTrayOrGarbageAnswers)
{
    struct Case {
        const char* what;
        bool garbage;
        INT_PTR sheetResult; // -2: the wizard never ran; 0: it cancelled itself
        bool failed;
    };
    for (const Case& c : {Case{"no tray", false, -2, false}, Case{"garbage answers", true, 0, true}}) {
        SCOPED_TRACE(c.what);
        ResetEvent(m_done.Get());
        ResetEvent(m_failed.Get());
        if (c.garbage) m_tray->garbage = Bytes(777, 0xA5);
        Run(c.garbage ? m_pipe : UniquePipeName());
        ASSERT_TRUE(PollUntil([&] { return WizardDone(); }, 30000));
        EXPECT_EQ(c.sheetResult, m_thread->SheetResult());
        EXPECT_EQ(c.failed, SendFailed());
        EXPECT_TRUE(m_client.Sent().empty());
        EXPECT_TRUE(m_details.PeerAddress.empty());
        m_thread.reset();
    }
}

// A file that fails: the result page lists the files before it, names it and the rest,
// which are never sent.
TEST_F(WizardFixture, FailureOnTheSecondOfThreeFiles)
{
    TrayAddsDeviceA();
    m_client.files[L"two.bin"] = FileScript::Failed;
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_RES_LIST));
    HWND page = CurrentPage(sheet);
    ASSERT_TRUE(PollUntil([&] { return m_client.shutdowns.load() == 1; }));
    EXPECT_EQ((std::vector<std::wstring>{L"one.txt", L"two.bin"}), m_client.Sent());
    EXPECT_EQ((std::vector<std::wstring>{L"one.txt"}), Rows(page, IDC_RES_LIST));
    EXPECT_TRUE(Visible(page, IDC_RES_FAILED));
    EXPECT_EQ(FormatWithText(Text(IDS_SEND_FILE_FAILED), L"two.bin, three.doc"), GetItemText(page, IDC_RES_FAILED))
        << "every file not sent is named";
    FinishOnResultPage(sheet);
    EXPECT_FALSE(SendFailed()) << "the connection was made";
    EXPECT_TRUE(DisconnectsArrive(1));
}

// Between files the progress page lists the files sent so far; a repeated done report adds
// a second row there but the result page keeps the file once; a speed beyond 16 bits is
// shown as it came.
TEST_F(WizardFixture, ProgressListAndRepeatedDoneReport)
{
    TrayAddsDeviceA();
    m_client.files[L"one.txt"] = FileScript::SentTwiceReported;
    m_client.speedKBps = 99999;
    UniqueHandle release(CreateManualResetEvent());
    m_client.holdShutdown = release.Get();
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_PROG_LIST));
    HWND page = CurrentPage(sheet);
    ASSERT_TRUE(PollUntil([&] { return Rows(page, IDC_PROG_LIST).size() == 4; }));
    EXPECT_EQ((std::vector<std::wstring>{L"three.doc", L"two.bin", L"one.txt", L"one.txt"}), Rows(page, IDC_PROG_LIST));
    EXPECT_TRUE(PollUntil([&] { return Visible(page, IDC_PROG_DONE) && !Visible(page, IDC_PROG_BAR); }))
        << "after the last file: the list and the done line, not the progress";
    EXPECT_EQ(FormatWithText(Text(IDS_SEND_WAITING_FOR), L"Peer Phone"), GetItemText(page, IDC_PROG_DONE));
    EXPECT_NE(std::wstring::npos, GetItemText(page, IDC_PROG_SPEED).find(L"99999")) << "no 16-bit wrap on the way";
    SetEvent(release.Get());
    FinishOnResultPage(sheet);
}

// No connection: the failure is reported, the wizard closes by itself, and the device the
// tray connected for the send is disconnected by its MAC, also when the connect wait never
// found its receiver listening.
TEST_F(WizardFixture, NoConnectionSendFailedAndDisconnected)
{
    struct Case {
        const char* what;
        bool loginOk;
        int portlessQueries;
    };
    for (const Case& c : {Case{"login refused", false, 0}, Case{"receiver never listens", true, 1000}}) {
        SCOPED_TRACE(c.what);
        m_tray.reset(); // its one pipe instance goes before the next tray's
        m_tray = std::make_unique<FakeTray>(m_pipe);
        m_tray->ports = {{L"192.168.137.2", L"21"}};
        m_tray->listAfterAdd = StatusAnswer(1, kDeviceA);
        m_tray->portlessQueries = c.portlessQueries;
        m_details = CSendToCmdLineInfo();
        m_details.SendFiles = {L"C:\\data\\one.txt"};
        m_client.Reset();
        m_client.loginOk = c.loginOk;
        ResetEvent(m_done.Get());
        ResetEvent(m_failed.Get());
        TrayAddsDeviceA();
        Run();
        ASSERT_TRUE(PollUntil([&] { return WizardDone(); }, 30000));
        EXPECT_EQ(0, m_thread->SheetResult()) << "cancelled";
        EXPECT_TRUE(SendFailed());
        EXPECT_TRUE(m_client.Sent().empty());
        ASSERT_TRUE(DisconnectsArrive(1));
        const BYTE mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
        EXPECT_EQ(0, memcmp(mac, Disconnects()[0].mac, 6)) << "the device the tray connected";
        m_thread.reset();
    }
}

// Cancel while the login waits, and Cancel while a file is on its way: the wizard closes,
// the threads end by their stop events (the client is aborted), nothing more is sent.
TEST_F(WizardFixture, CancelOnTheWaitPageAndOnTheProgressPage)
{
    TrayAddsDeviceA();
    m_client.holdLogin = true;
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_WAIT_LINK));
    PropertySheet::PressButton(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(PollUntil([&] { return WizardDone(); }));
    EXPECT_TRUE(m_client.Aborted());
    EXPECT_TRUE(m_client.Sent().empty());
    EXPECT_FALSE(SendFailed()) << "the user's cancel ends quietly";
    EXPECT_TRUE(DisconnectsArrive(1));
    m_thread.reset();
}

// Cancel while the connect wait is inside a tray request that the tray holds back: the
// request ends on the stop, the wizard closes without a failure, the device is released.
TEST_F(WizardFixture, CancelInsideAHeldTrayRequest)
{
    TrayAddsDeviceA();
    m_tray->listAfterAdd = StatusAnswer(1, kDeviceA);
    m_tray->portlessQueries = 1; // the first query finds the receiver not listening
    m_tray->holdListsAfterAdd = true;
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_WAIT_LINK));
    ASSERT_TRUE(PollUntil([&] { return m_tray->Holding(); }));
    PropertySheet::PressButton(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(PollUntil([&] { return WizardDone(); }));
    EXPECT_TRUE(PollUntil([&] { return !m_tray->Holding(); })) << "the request was given up";
    EXPECT_FALSE(SendFailed());
    EXPECT_TRUE(m_client.Sent().empty());
    m_thread.reset();
}

TEST_F(WizardFixture, CancelWhileAFileIsSent)
{
    TrayAddsDeviceA();
    m_client.files[L"two.bin"] = FileScript::HeldUntilAbort;
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_PROG_LIST));
    ASSERT_TRUE(PollUntil([&] { return m_client.Sent().size() == 2; }));
    PropertySheet::PressButton(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(PollUntil([&] { return WizardDone(); }));
    EXPECT_TRUE(m_client.Aborted());
    EXPECT_EQ((std::vector<std::wstring>{L"one.txt", L"two.bin"}), m_client.Sent()) << "three.doc never sent";
    EXPECT_EQ(1, m_client.shutdowns.load()) << "the send thread cleaned up and ended";
}

// A thousand paths, one longer than MAX_PATH: each is handed to the client once, in order,
// and each reaches the result list whole.
TEST_F(WizardFixture, ThousandPathsOneLongerThanMaxPath)
{
    TrayAddsDeviceA();
    m_details.SendFiles.clear();
    std::wstring longName = std::wstring(300, L'x') + L".bin";
    for (int i = 0; i < 999; ++i) m_details.SendFiles.push_back(L"C:\\many\\f" + std::to_wstring(i) + L".txt");
    m_details.SendFiles.push_back(L"C:\\" + std::wstring(40, L'd') + L"\\" + longName);
    Run();
    HWND sheet = Wizard();
    ASSERT_TRUE(OnPage(sheet, IDC_RES_LIST, 60000));
    std::vector<std::wstring> rows = Rows(CurrentPage(sheet), IDC_RES_LIST);
    ASSERT_EQ(1000u, rows.size());
    EXPECT_EQ(longName, rows.front());
    EXPECT_EQ(L"f0.txt", rows.back());
    EXPECT_EQ(1000u, m_client.Sent().size());
    FinishOnResultPage(sheet);
}
