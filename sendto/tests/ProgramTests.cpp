// Mistrel.exe started as the shell or an installer starts it, watched from outside.
#include "FakeTray.h"
#include "LinkUpdate.h"
#include "Poll.h"
#include "SendPolicy.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"
#include "TobrinthWrapper.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring OwnFolder()
{
    std::wstring path;
    ReadModulePath(nullptr, path);
    return path.substr(0, path.rfind(L'\\'));
}

// The wrapper is kept alive around the load, and the text is returned as a string of its own. A
// text that cannot be found shows up as empty, which the install test checks first.
std::wstring Text(UINT id)
{
    TobrinthWrapper texts;
    return LoadStr(id);
}

std::wstring SendToFolder()
{
    wchar_t path[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, path, CSIDL_SENDTO, TRUE);
    return path;
}

std::wstring LinkPath()
{
    return SendToFolder() + L"\\" + Text(IDS_SENDTO_SHORTCUT_NAME) + L".lnk";
}

// The default text separates a key that was never written from one that uninstall has emptied.
std::wstring IniValue()
{
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L"LocalizedFileNames", (Text(IDS_SENDTO_SHORTCUT_NAME) + L".lnk").c_str(), L"<absent>",
        value, 1024, (SendToFolder() + L"\\desktop.ini").c_str());
    return value;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct TopWindows {
    DWORD pid;
    std::vector<HWND> found;
};

// Keeps the visible top-level windows of one process. It returns TRUE for the others as well,
// because FALSE would end the enumeration.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param)
{
    auto* w = reinterpret_cast<TopWindows*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->pid && IsWindowVisible(hwnd)) w->found.push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectText(HWND child, LPARAM param)
{
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(text);
    return TRUE;
}

// One run of Mistrel. A message box it shows is read and answered with OK.
class MistrelRun {
public:
    explicit MistrelRun(const std::wstring& args)
    {
        std::wstring command = L"\"" + OwnFolder() + L"\\Mistrel.exe\" " + args;
        STARTUPINFOW si = {sizeof(si)};
        started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi) != 0;
    }
    ~MistrelRun()
    {
        if (!started) return;
        CloseHandle(m_pi.hThread);
        CloseHandle(m_pi.hProcess);
    }
    // Waits for the end, closing message boxes; a guard against a hang, not a time check.
    bool Finish()
    {
        for (int i = 0; i < 6000; ++i) {
            if (WaitForSingleObject(m_pi.hProcess, 10) == WAIT_OBJECT_0) {
                GetExitCodeProcess(m_pi.hProcess, &exitCode);
                return true;
            }
            TopWindows windows{m_pi.dwProcessId, {}};
            EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
            for (HWND box : windows.found) {
                wchar_t caption[256] = {};
                GetWindowTextW(box, caption, 256);
                captions.push_back(caption);
                EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
        return false;
    }
    // A visible top window of this run with the title.
    HWND Window(const std::wstring& title) const
    {
        TopWindows windows{m_pi.dwProcessId, {}};
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
        for (HWND w : windows.found) {
            wchar_t text[256] = {};
            GetWindowTextW(w, text, 256);
            if (title == text) return w;
        }
        return nullptr;
    }
    bool Shown(const std::wstring& text) const
    {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }

    bool started = false;
    DWORD exitCode = 0;
    std::vector<std::wstring> captions, texts;

private:
    PROCESS_INFORMATION m_pi = {};
};

// The ASSERT checks leave only this helper, not the test that called it, so the caller's own
// checks still run after a failure here.
void RunQuietly(const std::wstring& args)
{
    MistrelRun run(args);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.Finish());
    EXPECT_TRUE(run.texts.empty()) << "nothing shown";
}

// Sets the policy for as long as the object lives. The destructor removes the key even when an
// ASSERT leaves the test early; otherwise the policy would reach the tests that follow.
class PolicyKey {
public:
    PolicyKey(DWORD enabled, DWORD fileSendReceive)
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Quintrel\\WFDP2P", 0, nullptr, 0,
            KEY_WRITE | KEY_WOW64_64KEY, nullptr, &m_key, nullptr);
        RegSetValueExW(m_key, L"P2PAppEnabled", 0, REG_DWORD, reinterpret_cast<BYTE*>(&enabled), sizeof(DWORD));
        RegSetValueExW(m_key, L"FileSendReceive", 0, REG_DWORD, reinterpret_cast<BYTE*>(&fileSendReceive),
            sizeof(DWORD));
    }
    ~PolicyKey()
    {
        RegCloseKey(m_key);
        // Deletes from the 64-bit registry view, the same one the constructor writes to; without
        // the flag a 32-bit build would look in another place.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\Quintrel\\WFDP2P", KEY_WOW64_64KEY, 0);
    }

private:
    HKEY m_key = nullptr;
};

} // namespace

TEST(Mistrel, InstallAndUninstallInAnyCase)
{
    ASSERT_FALSE(Text(IDS_SENDTO_SHORTCUT_NAME).empty()) << "Tobrinth beside the test";
    // The rows below keep pointers into this string, so it must outlive them.
    const std::wstring value = L"@" + OwnFolder() + L"\\Tobrinth.dll,-456";
    struct Case {
        const wchar_t* args;
        bool linkAfter;
        const wchar_t* iniAfter;
    };
    // The rows build on each other and their order matters. The last one expects no link because
    // the row before removed it, and an empty value because uninstall empties the key without
    // deleting it.
    const Case cases[] = {
        {L"/iNsTaLl", true, value.c_str()},
        {L"-UNINSTALL", false, L""},
        {L"/Uninstall /Install \"C:\\some file.txt\"", true, value.c_str()}, // install wins, paths ignored
        {L"-uninstall", false, L""},
        {L"Install", false, L""}, // without a "/" it is a path to send
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        RunQuietly(c.args);
        EXPECT_EQ(c.linkAfter, Exists(LinkPath()));
        EXPECT_EQ(c.iniAfter, IniValue());
    }
}

TEST(Mistrel, PolicyDecidesBySendingAndProgramValues)
{
    struct Case {
        const char* what;
        bool key;
        DWORD enabled, fileSendReceive;
        bool allowed;
    };
    // Sending is allowed without the key, or when both values are 1; a 0 in either one forbids it.
    const Case cases[] = {
        {"no key", false, 0, 0, true},
        {"program off", true, 0, 1, false},
        {"sending off", true, 1, 0, false},
        {"both off", true, 0, 0, false},
        {"both on", true, 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one row: the key is still there during the check below and is gone before the
        // next row writes its own.
        std::unique_ptr<PolicyKey> policy;
        if (c.key) policy.reset(new PolicyKey(c.enabled, c.fileSendReceive));
        // Asks the policy function directly in the test process, without starting Mistrel.
        EXPECT_EQ(c.allowed, FileSendingAllowed());
    }
}

// The refusal is shown in Mistrel's own box, which waits for the user.
TEST(Mistrel, PolicyOffRefusesTheRun)
{
    PolicyKey policy(0, 1);
    MistrelRun run(L"/Install");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.Finish());
    EXPECT_FALSE(Exists(LinkPath()));
    EXPECT_EQ(std::vector<std::wstring>{L"Mistrel"}, run.captions);
    EXPECT_TRUE(run.Shown(Text(IDS_SEND_DISABLED)));
}

TEST(Mistrel, NoArgumentsOrOnlyPeerKeysEndWithoutAWindow)
{
    // Files with no tray running: the send wizard finds no device and shows nothing.
    for (const wchar_t* args : {L"", L"/IP_ADDR=192.168.137.2 /DEV_NAME=My0x20Phone /Whatever",
                                L"\"C:\\no tray\\a.txt\" C:\\b.txt"}) {
        SCOPED_TRACE(args);
        RunQuietly(args);
    }
}

TEST(Mistrel, SecondStartEndsAtOnceAndActsOnNothing)
{
    // Only the existence of the named mutex matters, so it is created without being owned. The
    // handle must stay open until the run has ended, because the name vanishes with its last
    // handle.
    HANDLE first = CreateMutexW(nullptr, FALSE, L"MistrelMutex");
    ASSERT_TRUE(first);
    RunQuietly(L"/Install");
    CloseHandle(first);
    // Install would have left a shortcut, so its absence shows that the second start ended before
    // acting on its arguments.
    EXPECT_FALSE(Exists(LinkPath()));
}

// Cancel while the connect wait is inside a tray request that the tray holds back: Mistrel
// ends without a box and frees its single-start mutex, so a Send To right after it is served.
TEST(Mistrel, CancelInsideAHeldTrayRequestEndsTheRunAndTheNextIsServed)
{
    using namespace faketray;
    auto tray = std::make_unique<FakeTray>(kSendToPipeName);
    // No device listed: the tray connects one, whose receiver does not answer yet.
    tray->addAnswer = StatusAnswer(1, L"Phone A\\192.168.137.2\\02:00:00:00:00:0a");
    tray->listAfterAdd = tray->addAnswer;
    tray->holdListsAfterAdd = true;
    {
        MistrelRun run(L"\"C:\\held.txt\"");
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(PollUntil([&] { return tray->Holding(); }, 60000));
        HWND sheet = nullptr;
        ASSERT_TRUE(PollUntil([&] { return (sheet = run.Window(Text(IDS_FILE_TRANSFER_CAPTION))) != nullptr; }));
        PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
        ASSERT_TRUE(PollUntil([&] { return !IsWindow(sheet); }));
        ASSERT_TRUE(run.Finish()) << "Mistrel still runs after Cancel";
        EXPECT_TRUE(run.texts.empty()) << "a cancel shows no box";
        EXPECT_TRUE(PollUntil([&] { return !tray->Holding(); })) << "the held request was given up";
    }
    // The next Send To: a tray that lists nothing and connects nothing.
    tray.reset();
    tray = std::make_unique<FakeTray>(kSendToPipeName);
    tray->answerAdd = false;
    MistrelRun next(L"\"C:\\next.txt\"");
    ASSERT_TRUE(next.started);
    ASSERT_TRUE(next.Finish());
    std::vector<Bytes> requests = tray->WaitRequests(1);
    ASSERT_FALSE(requests.empty()) << "the second start was dropped";
    EXPECT_EQ(sizeof(PIPE_STATUS_DATA), requests[0].size());
}
