// Halcyx.exe started as a user's logon starts it, watched from outside.
#include "HalcyxProbe.h"
#include "RegistryFixture.h"
#include "RegistryPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A radio of this test program, shared by the Halcyx processes it starts.
const bool g_ownRadio = [] {
    wchar_t name[64];
    _snwprintf_s(name, 64, _TRUNCATE, L"halcyx-%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
    SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
    return true;
}();

constexpr DWORD kLimitMs = 30000;

class Halcyx {
public:
    Halcyx()
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring exe(path);
        exe = exe.substr(0, exe.rfind(L'\\')) + L"\\Halcyx.exe";
        STARTUPINFOW si{sizeof(si)};
        std::wstring line = L"\"" + exe + L"\"";
        if (CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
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

} // namespace
