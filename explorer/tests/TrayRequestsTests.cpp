// The device folder's tray requests against a fake tray on the real server pipe.
#include "FakeTray.h"
#include "TrayRequests.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives the status, connect, disconnect and add requests against a FakeTray, and compares both
// what they return and the records the tray received. The cases cover good, malformed and missing
// answers, the order of requests, an absent tray and a busy lock. Every request is given the lock
// from PipeRequestLock; one that finds it held by another thread reports the same as with no tray,
// and sends nothing.
const BYTE kMac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

FakeTray::Bytes Answer48(BYTE connected, const wchar_t* ip, size_t ipChars)
{
    PIPE_CMD_DATA record = {};
    record.command = eGET_DEVICE_STATUS;
    record.connected = connected;
    memcpy(record.ip, ip, ipChars * sizeof(wchar_t));
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
    return FakeTray::Bytes(bytes, bytes + sizeof(record));
}

} // namespace

TEST(TrayRequests, StatusIsReadFromTheAnswerAndTheRequestCarriesOnlyTheMac)
{
    // In the table, connected and ip are filled for Mode::Answer, and garbage, the raw bytes to
    // send back, for Mode::Garbage.
    struct Case {
        const char* what;
        FakeTray::Mode mode;
        bool connected;
        std::wstring ip;
        FakeTray::Bytes garbage;
        TrayStatus expected;
        std::wstring expectedIp;
    };
    const Case cases[] = {
        {"connected, blanks round the address", FakeTray::Mode::Answer, true, L" 192.168.49.7  ", {}, kTrayConnected,
         L"192.168.49.7"},
        {"not connected", FakeTray::Mode::Answer, false, L"", {}, kTrayNotConnected, L""},
        {"address fills the field without terminator", FakeTray::Mode::Answer, true, L"1234567890123456", {},
         kTrayConnected, L"1234567890123456"},
        {"answer shorter than a record", FakeTray::Mode::Garbage, false, L"", FakeTray::Bytes(47, 1), kTrayNotConnected,
         L""},
        {"connected byte neither 0 nor 1", FakeTray::Mode::Garbage, false, L"", Answer48(7, L"10.0.0.1", 8),
         kTrayNotConnected, L"10.0.0.1"},
        {"longer answer: its first 48 bytes", FakeTray::Mode::Garbage, false, L"",
         [] { auto b = Answer48(1, L"10.0.0.2", 8); b.resize(300, 0xEE); return b; }(), kTrayConnected, L"10.0.0.2"},
        {"tray reads and never answers", FakeTray::Mode::Silent, false, L"", {}, kTrayNotConnected, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTray tray(c.mode);
        tray.SetStatus(c.connected, c.ip);
        tray.SetGarbage(c.garbage);
        // Starts filled, so the cases that expect an empty address prove that the call clears it.
        std::wstring ip = L"left over";
        EXPECT_EQ(c.expected, ObtainConnectionStatus(PipeRequestLock(), kMac, ip));
        EXPECT_EQ(c.expectedIp, ip);
        ASSERT_TRUE(tray.WaitForRequests(1));
        auto received = tray.Received();
        // Has to be an ASSERT: the next line reads the first element.
        ASSERT_EQ(1u, received.size());
        EXPECT_EQ(ExpectedRecord(kMac, eGET_DEVICE_STATUS), received[0]);
    }
}

// Connect and disconnect first query the status and then send the command, both with the device's
// MAC; add sends a single record with a zero MAC and no query.
TEST(TrayRequests, CommandsFollowAStatusRequestAndAddCarriesNoMac)
{
    const BYTE zero[6] = {};
    struct Case {
        const char* what;
        bool deviceConnected;
        int request;  // 0 connect, 1 disconnect, 2 add
        std::vector<FakeTray::Bytes> expected;
    };
    const Case cases[] = {
        {"connect", false, 0, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, eCONNECT_DEVICE)}},
        {"disconnect", true, 1, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, eDISCONNECT_DEVICE)}},
        // Sent whatever the status says, as long as the tray answered.
        {"connect while connected", true, 0, {ExpectedRecord(kMac, eGET_DEVICE_STATUS), ExpectedRecord(kMac, eCONNECT_DEVICE)}},
        {"add device", false, 2, {ExpectedRecord(zero, eADD_DEVICE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTray tray;
        tray.SetStatus(c.deviceConnected, L"");
        // 2 picks the add call. The other two share one function whose last argument means
        // connect: 0 gives true, 1 gives false.
        int result = c.request == 2 ? s_OnAddDeviceConnect(PipeRequestLock())
                                    : ConnectDisconectDevice(PipeRequestLock(), kMac, c.request == 0);
        EXPECT_EQ(0, result);
        ASSERT_TRUE(tray.WaitForRequests(c.expected.size()));
        // Comparing whole lists checks the order of the records as well as their content.
        EXPECT_EQ(c.expected, tray.Received());
    }
}

// Commands return 0 here just as they do when they were sent, so their result does not tell
// whether a tray got them; only the status call does.
TEST(TrayRequests, AbsentTrayGivesStatusZeroAndNothingIsSent)
{
    std::wstring ip = L"x";
    EXPECT_EQ(kTrayUnreachable, ObtainConnectionStatus(PipeRequestLock(), kMac, ip));
    EXPECT_TRUE(ip.empty());
    EXPECT_EQ(0, ConnectDisconectDevice(PipeRequestLock(), kMac, false));
    EXPECT_EQ(0, s_OnAddDeviceConnect(PipeRequestLock()));
    // The lock was left every time: a tray that comes up now is asked.
    FakeTray tray;
    tray.SetStatus(true, L"192.168.49.2");
    EXPECT_EQ(kTrayConnected, ObtainConnectionStatus(PipeRequestLock(), kMac, ip));
}

TEST(TrayRequests, ARequestWhileAnotherThreadHoldsTheLockIsSkipped)
{
    FakeTray tray;
    tray.SetStatus(true, L"192.168.49.2");
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        PipeRequestLock().Lock();
        SetEvent(held);
        // The limit lets this thread end even if release is never set.
        WaitForSingleObject(release, 30000);
        PipeRequestLock().Unlock();
    });
    // Without this wait the requests below could run before the other thread has the lock, and
    // would reach the tray.
    WaitForSingleObject(held, 30000);
    std::wstring ip;
    EXPECT_EQ(kTrayUnreachable, ObtainConnectionStatus(PipeRequestLock(), kMac, ip));
    EXPECT_EQ(0, ConnectDisconectDevice(PipeRequestLock(), kMac, true));
    EXPECT_EQ(0, s_OnAddDeviceConnect(PipeRequestLock()));
    SetEvent(release);
    // Joined before the handles are closed, because the thread waits on one of them.
    other.join();
    CloseHandle(held);
    CloseHandle(release);
    // Now free: one request reaches the tray, and none of the skipped ones did.
    EXPECT_EQ(kTrayConnected, ObtainConnectionStatus(PipeRequestLock(), kMac, ip));
    ASSERT_TRUE(tray.WaitForRequests(1));
    EXPECT_EQ(1u, tray.Received().size());
}
