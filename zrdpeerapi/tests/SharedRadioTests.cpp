// Another process of the same machine uses the radio that this test program hosts.
#include "Recorder.h"
#include "zrdpeerapi.h"
#include "zrdpeersim.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using namespace zrdsim;

namespace {

class Child {
public:
    explicit Child(const std::wstring& args)
    {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dir(path, n);
        dir.resize(dir.find_last_of(L'\\') + 1);
        std::wstring cmd = L"\"" + dir + L"zrdpeerprobe.exe\" " + args;
        STARTUPINFOW si = {sizeof(si)};
        if (CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            CloseHandle(m_pi.hThread);
    }
    ~Child()
    {
        if (m_pi.hProcess) {
            if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_pi.hProcess, 1);
            CloseHandle(m_pi.hProcess);
        }
    }
    bool Started() const { return m_pi.hProcess != nullptr; }
    void Kill() { TerminateProcess(m_pi.hProcess, 9); }
    DWORD Wait()
    {
        if (WaitForSingleObject(m_pi.hProcess, 60000) != WAIT_OBJECT_0)
            return 999;
        DWORD code = 1;
        GetExitCodeProcess(m_pi.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

// The other process makes its calls in its own time: polled, with a deadline.
bool CallSeenSoon(const std::wstring& prefix)
{
    for (int i = 0; i < 300; ++i) {
        if (zrdsim::CallSeen(prefix)) return true;
        Sleep(100);
    }
    return false;
}

// The peer that the probe's "discover \"Scripted TV\" 02:33:00:00:01:01" finds.
SimPeer ScriptedTv()
{
    SimPeer peer;
    peer.name = L"Scripted TV";
    BYTE dev[6] = {0x02, 0x33, 0, 0, 0, 1}, intf[6] = {0x02, 0x33, 0, 0, 1, 1};
    memcpy(peer.deviceMac, dev, 6);
    memcpy(peer.interfaceMac, intf, 6);
    return peer;
}

class SharedRadio : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD version = 0;
        ASSERT_EQ(0u, LumbraOpenHandle(7, 0, &version, &m_handle)); // this process hosts the radio
        ASSERT_EQ(0u, Reset());
        ASSERT_EQ(0u, SetDelays(5, 5, 5));
        ASSERT_EQ(0u, AddPeer(m_peer));
    }
    void TearDown() override { LumbraCloseHandle(m_handle, 0); }
    LUMBRA_HANDLE m_handle = nullptr;
    SimPeer m_peer = ScriptedTv();
};

TEST_F(SharedRadio, SecondProcessDiscoversThroughTheHostedRadio)
{
    Child child(L"discover \"Scripted TV\" 02:33:00:00:01:01");
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(0u, child.Wait());
    EXPECT_TRUE(CallSeenSoon(L"LumbraWFDDiscoverStart"));
}

TEST_F(SharedRadio, SecondProcessAnswersARequest)
{
    Child child(L"answer");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(CallSeenSoon(L"LumbraRegisterNotification"));
    ASSERT_EQ(0u, PeerRequest(m_peer.deviceMac, RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
    EXPECT_EQ(0u, child.Wait());
    SimInfo info;
    ASSERT_EQ(0u, GetInfo(&info));
    EXPECT_EQ(1u, info.linksUp);
}

// A setting of the radio for the children started while it lives, put back after. The
// children and the control calls then use another machine's radio; this process's own
// library has read its settings already.
class Setting {
public:
    Setting(const wchar_t* name, const std::wstring& value) : m_name(name)
    {
        wchar_t old[64] = {};
        m_had = GetEnvironmentVariableW(name, old, 64) > 0;
        m_old = old;
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~Setting() { SetEnvironmentVariableW(m_name, m_had ? m_old.c_str() : nullptr); }

private:
    const wchar_t* m_name;
    bool m_had = false;
    std::wstring m_old;
};

std::wstring OtherMachine(const wchar_t* tag) { return tag + (L"-" + std::to_wstring(GetCurrentProcessId())); }

// The programs of a machine that are left when the hosting one ends go on with a radio of
// their own (a fresh one), and learn of its adapter.
TEST(RadioHost, ClientTakesOverWhenTheHostEnds)
{
    Setting machine(L"ZRDPEERSIM_MACHINE", OtherMachine(L"takeover"));
    {
        Child host(L"answer");
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(CallSeenSoon(L"LumbraRegisterNotification"));
        ASSERT_EQ(0u, ClearCalls());
        Child client(L"arrivals 2");
        ASSERT_TRUE(client.Started());
        ASSERT_TRUE(CallSeenSoon(L"LumbraRegisterNotification"));
        host.Kill();
        EXPECT_EQ(0u, client.Wait());
    }
}

// A radio that runs for weeks (the tray's) keeps no more calls than its CallLog allows,
// however many its programs make.
TEST(RadioHost, KeepsNoMoreCallsThanItsCallLogAllows)
{
    const struct {
        const wchar_t* limit;
        size_t kept;
    } cases[] = {{L"0", 0}, {L"2", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Setting machine(L"ZRDPEERSIM_MACHINE", OtherMachine(L"calllog") + c.limit);
        Setting limit(L"ZRDPEERSIM_CALLLOG", c.limit);
        Child host(L"answer");
        ASSERT_TRUE(host.Started());
        SimInfo info;
        for (int i = 0; i < 300 && GetInfo(&info) != 0; ++i) Sleep(100);
        ASSERT_EQ(0u, AddPeer(ScriptedTv()));
        // open, enumerate, register, discover, results, stop, close: more than either limit
        Child client(L"discover \"Scripted TV\" 02:33:00:00:01:01");
        ASSERT_TRUE(client.Started());
        ASSERT_EQ(0u, client.Wait());
        std::vector<std::wstring> calls;
        ASSERT_EQ(0u, GetCalls(&calls));
        EXPECT_EQ(c.kept, calls.size());
    }
}

} // namespace
