// Halcyx.exe started as a user's logon starts it, watched from outside.
#include "HalcyxProbe.h"
#include "RegistryFixture.h"
#include "RegistryPaths.h"
#include "zrdpeersim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A radio of this test program, shared by the Halcyx processes it starts.
const bool g_ownRadio = [] {
    // Runs during static initialization, before a test starts a process, since a child gets its
    // copy of the environment at creation. The process id in the name, such as halcyx-4312, keeps
    // two test programs running at once on separate names.
    wchar_t name[64];
    _snwprintf_s(name, 64, _TRUNCATE, L"halcyx-%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
    SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
    return true;
}();

constexpr DWORD kLimitMs = 30000;

// Owns one started process. The handle stays open until the destructor, so the exit code can still
// be read after the process has ended. A failed start leaves it null, which Started reports and
// the tests check first.
class Halcyx {
public:
    // folder: beside this test, or a subfolder of it
    explicit Halcyx(const wchar_t* folder = L"")
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring exe(path);
        // The cut drops the last backslash too, so a folder must bring its own: C:\t\tests.exe
        // with \bare gives C:\t\bare\Halcyx.exe.
        exe = exe.substr(0, exe.rfind(L'\\')) + folder + L"\\Halcyx.exe";
        STARTUPINFOW si{sizeof(si)};
        // CreateProcessW may write into the command line, hence a mutable string; the quotes keep
        // a path with spaces as one argument.
        std::wstring line = L"\"" + exe + L"\"";
        if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
    // Cleans up when a test stops at a failed assertion with the process still running: a close is
    // posted first, and termination follows only after the time limit.
    ~Halcyx()
    {
        if (!m_pi.hProcess) return;
        if (!Ended(0)) {
            if (HWND w = FindWindowW(nullptr, L"CHalcyxMainWindow")) PostMessageW(w, WM_CLOSE, 0, 0);
            if (!Ended(kLimitMs)) TerminateProcess(m_pi.hProcess, 1);
        }
        CloseHandle(m_pi.hProcess);
    }
    bool Started() const { return m_pi.hProcess != nullptr; }
    bool Ended(DWORD ms) const { return WaitForSingleObject(m_pi.hProcess, ms) == WAIT_OBJECT_0; }
    // Meaningful only once Ended has returned true; a process that still runs reports STILL_ACTIVE
    // (259).
    DWORD ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(m_pi.hProcess, &code);
        return code;
    }
    DWORD Pid() const { return m_pi.dwProcessId; }

private:
    PROCESS_INFORMATION m_pi{};
};

DWORD WindowPid(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

class ProgramTest : public RegistryTest {};

TEST_F(ProgramTest, StartsWithItsIconRefusesASecondInstanceAndEndsOnClose)
{
    Halcyx first;
    ASSERT_TRUE(first.Started());
    HWND window = WaitForHalcyxWindow(kLimitMs);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(first.Pid(), WindowPid(window));
    EXPECT_FALSE(IsWindowVisible(window));
    // The first poll finds the simulated adapter.
    EXPECT_EQ(101u, WaitForTrayIcon(window, kLimitMs, 101));

    Halcyx second;
    ASSERT_TRUE(second.Started());
    EXPECT_TRUE(second.Ended(kLimitMs));
    EXPECT_EQ(window, FindWindowW(nullptr, L"CHalcyxMainWindow"));
    EXPECT_FALSE(first.Ended(0));

    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(first.Ended(kLimitMs));
    EXPECT_EQ(0u, first.ExitCode());
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"CHalcyxMainWindow"));
}

TEST_F(ProgramTest, PolicyOffEndsAtOnceWithoutAWindow)
{
    SetDword(std::wstring(kWfdPolicyParent) + L"\\WFDP2P", L"P2PAppEnabled", 0);
    Halcyx run;
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.Ended(kLimitMs));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"CHalcyxMainWindow"));
}

// Without the resource library nothing can be shown: no icon, no menu, no box; a request
// from a peer is refused rather than left unanswered, and the program still ends on close.
TEST_F(ProgramTest, WithoutTheResourceLibraryItRunsSilentlyAndRefusesRequests)
{
    const BYTE peer[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x09};
    Halcyx run(L"\\bare");
    ASSERT_TRUE(run.Started());
    HWND window = WaitForHalcyxWindow(kLimitMs);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(run.Pid(), WindowPid(window));
    // SendMessageW returns only after the window procedure has handled the click, so an icon added
    // in answer to it would show in the check below.
    SendMessageW(window, WM_USER + 1, 152, WM_RBUTTONDOWN);
    SendMessageW(window, WM_USER + 1, 101, WM_LBUTTONDOWN);
    EXPECT_EQ(0u, ShownTrayIcon(window));

    zrdsim::SimPeer sim;
    memcpy(sim.deviceMac, peer, 6);
    memcpy(sim.interfaceMac, peer, 6);
    // Makes the interface address differ from the device address: the last byte goes from 0x09 to
    // 0x19.
    sim.interfaceMac[5] ^= 0x10;
    sim.name = L"Stranger";
    ASSERT_EQ(0u, zrdsim::AddPeer(sim));
    SendMessageW(window, WM_COMMAND, 104, 0); // listen: the device handler then takes requests
    // The request below must wait until the radio has recorded the listen call; sent earlier, it
    // could arrive before the handler takes requests.
    ASSERT_TRUE([&] {
        for (ULONGLONG end = GetTickCount64() + kLimitMs; GetTickCount64() < end; Sleep(50))
            if (zrdsim::CallSeen(L"LumbraWFDDiscoverStart listen=1")) return true;
        return false;
    }());
    ASSERT_EQ(0u, zrdsim::PeerRequest(peer, zrdsim::RequestConnect, 0x0080, L""));
    EXPECT_TRUE([&] {
        for (ULONGLONG end = GetTickCount64() + kLimitMs; GetTickCount64() < end; Sleep(50))
            if (zrdsim::CallSeen(L"LumbraWFDAcceptRejectCreateLink 02:cc:00:00:00:09 reject")) return true;
        return false;
    }());
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Ended(kLimitMs));
    EXPECT_EQ(0u, run.ExitCode());
}

} // namespace
