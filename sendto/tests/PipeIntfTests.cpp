// The tray pipe requests and the device choice against a fake tray on a real pipe.
#include "FakeTray.h"
#include "NamedPipeClient.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace faketray;

// The interface with the chooser recorded.
class TestIntf : public LocalNetIntf {
public:
    TestIntf(CSendToCmdLineInfo& peer, const std::wstring& pipe, LocalNetwork local)
        : LocalNetIntf(peer, pipe, std::move(local))
    {
    }
    // Stands in for the chooser window: it notes the names in the order offered and answers with
    // the preset choice. The list is cleared first, so offered describes the latest call only.
    void ChooseDevice(const RemoteDevices& devices, int& index) override
    {
        ++chooserShown;
        offered.clear();
        for (const auto& d : devices) offered.push_back(d->Name);
        index = choice;
    }
    int chooserShown = 0;
    // An index into the offered order, not into the tray's list; -1 plays a cancelled chooser.
    int choice = 0;
    std::vector<std::wstring> offered;
};

// A fake tray on a pipe of its own and an interface that asks it.
struct TrayRig {
    // Members are built in declaration order, whatever this list says. The name must precede the
    // tray and the interface, and the peer must precede the interface that is given it, so do not
    // reorder the fields below.
    explicit TrayRig(LocalNetwork local = kLocal) : name(UniquePipeName()), tray(name), intf(peer, name, local) {}
    std::wstring name;
    FakeTray tray;
    CSendToCmdLineInfo peer;
    TestIntf intf;
};

// Copies no more than the record holds and leaves the rest zero, so a request of unexpected length
// can still be inspected without reading past its end.
PIPE_CMD_DATA CmdRecord(const Bytes& bytes)
{
    PIPE_CMD_DATA record{};
    memcpy(&record, bytes.data(), bytes.size() < sizeof(record) ? bytes.size() : sizeof(record));
    return record;
}

struct Obtained {
    bool addedByUs = false, hadDevices = false;
};

// Runs the whole device search and returns its two flags. The list text is dropped here; the
// chosen device is read from the peer object that the interface was built with.
Obtained Obtain(TestIntf& intf, bool mayAdd)
{
    Obtained o;
    std::wstring list;
    intf.ObtainDevices(mayAdd, list, o.addedByUs, o.hadDevices);
    return o;
}

} // namespace

// Each row gives a tray list and the names that should survive into the chooser. An empty row
// means that every item was dropped and the chooser must not appear at all.
TEST(SendToDeviceList, DevicesKeptAndOrdered)
{
    struct Case {
        const char* what;
        LocalNetwork local;
        std::wstring list;
        std::vector<std::wstring> offered; // names in chooser order; empty: no chooser
    };
    // List items have the form name\address\MAC and are separated by semicolons.
    const std::wstring a = L"A\\192.168.137.2\\02:00:00:00:00:0a", b = L"B\\192.168.137.3\\02:00:00:00:00:0b";
    const Case cases[] = {
        {"one device", kLocal, a, {L"A"}},
        {"reverse order of the list", kLocal, a + L";" + b, {L"B", L"A"}},
        {"empty items skipped", kLocal, L";" + a + L";;" + b + L";", {L"B", L"A"}},
        {"local address excluded", kLocal, L"Me\\192.168.137.1\\02:00:00:00:00:01;" + a, {L"A"}},
        {"outside the Wi-Fi Direct subnet", kLocal,
            L"X\\192.168.50.2\\02:00:00:00:00:0c;Y\\10.192.0.5\\02:00:00:00:00:0d;Z\\8.8.192.1\\02:00:00:00:00:0e;" + a,
            {L"A"}},
        {"not an address", kLocal, L"W\\192.168.137.2x\\02:00:00:00:00:0f;V\\192.168.137.256\\02:00:00:00:00:10", {}},
        {"port 0 refused", kLocal, L"P0\\192.168.137.10\\02:00:00:00:00:11", {}},
        {"port 65535 refused", kLocal, L"P65535\\192.168.137.11\\02:00:00:00:00:12", {}},
        {"port 65534 taken", kLocal, L"P65534\\192.168.137.12\\02:00:00:00:00:13", {L"P65534"}},
        {"port text not a number", kLocal, L"Pnan\\192.168.137.13\\02:00:00:00:00:14", {}},
        {"empty name left out", kLocal, L"\\192.168.137.2\\02:00:00:00:00:0a", {}},
        {"backslashes stay in the name", kLocal, L"Desk\\top\\192.168.137.2\\02:00:00:00:00:0a", {L"Desk\\top"}},
        {"no address", kLocal, L"Lonely;Name\\02:00:00:00:00:0a", {}},
        {"local address outside 192", LocalNetwork{L"10.0.0.5", 0xFF000000}, a + L";" + b, {}},
        {"no local address", LocalNetwork{}, a, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each row, so that the chooser count, the peer and the recorded requests
        // start empty.
        TrayRig rig(c.local);
        FakeTray& tray = rig.tray;
        CSendToCmdLineInfo& peer = rig.peer;
        TestIntf& intf = rig.intf;
        tray.listAnswer = StatusAnswer(1, c.list);
        // The addresses that must be dropped for their network, and the local one, still have the
        // usable port 21. Their absence from the chooser can then only come from the address
        // check, not from a failed port request.
        tray.ports = {{L"192.168.137.2", L"21"}, {L"192.168.137.3", L"2121"}, {L"192.168.50.2", L"21"},
            {L"10.192.0.5", L"21"}, {L"8.8.192.1", L"21"}, {L"192.168.137.10", L"0"},
            {L"192.168.137.11", L"65535"}, {L"192.168.137.12", L"65534"}, {L"192.168.137.13", L"x1"},
            {L"192.168.137.1", L"21"}};
        Obtained o = Obtain(intf, true);
        // This flag follows the tray's list, not the filtered result: it is true even in the rows
        // where no item survives.
        EXPECT_TRUE(o.hadDevices);
        EXPECT_FALSE(o.addedByUs);
        EXPECT_EQ(c.offered.empty() ? 0 : 1, intf.chooserShown);
        EXPECT_EQ(c.offered, intf.offered);
        // The preset choice is 0, so the first name offered becomes the peer; without a chooser
        // the peer stays empty.
        EXPECT_EQ(c.offered.empty() ? L"" : c.offered[0], peer.PeerDeviceName);
        EXPECT_EQ(0u, tray.Count(sizeof(PIPE_CMD_DATA))) << "no add request with devices listed";
    }
}

TEST(SendToDeviceList, ChosenDeviceBecomesThePeer)
{
    std::wstring name = UniquePipeName();
    FakeTray tray(name);
    // B's MAC has a blank on each side; the expected text below has none, so the blanks must be
    // trimmed off.
    tray.listAnswer = StatusAnswer(1, L"A\\192.168.137.2\\02:00:00:00:00:0a;B\\192.168.137.3\\ 02:00:00:00:00:0b ");
    tray.ports = {{L"192.168.137.2", L"21"}, {L"192.168.137.3", L"2121"}};
    struct Case {
        int choice;
        std::wstring address, name, mac;
        WORD port;
    };
    // The array runs opposite to the list, so index 0 is B, the last item, and index 1 is A.
    // Cancelling must leave each of the peer fields empty.
    const Case cases[] = {
        {0, L"192.168.137.3", L"B", L"02:00:00:00:00:0b", 2121},
        {1, L"192.168.137.2", L"A", L"02:00:00:00:00:0a", 21},
        {-1, L"", L"", L"", 0}, // cancelled
    };
    // The tray is shared by all rows, and its recorded requests are checked together after the
    // loop. The peer is new in each row, so a cancelled choice cannot show the device of the row
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        CSendToCmdLineInfo peer;
        TestIntf intf(peer, name, kLocal);
        intf.choice = c.choice;
        Obtain(intf, true);
        EXPECT_EQ(c.address, peer.PeerAddress);
        EXPECT_EQ(c.name, peer.PeerDeviceName);
        EXPECT_EQ(c.mac, peer.PeerMacText);
        EXPECT_EQ(c.port, peer.PeerFtpPort);
    }
    // The port request carries the address in its IP field and nothing in its port field.
    for (const auto& r : tray.Requests()) {
        // List requests are recorded too; the length tells the kinds of request apart.
        if (r.size() != sizeof(PIPE_PORT_DATA)) continue;
        PIPE_PORT_DATA p;
        memcpy(&p, r.data(), sizeof(p));
        EXPECT_EQ(0, p.port[0]);
        EXPECT_TRUE(std::wstring(p.ip) == L"192.168.137.2" || std::wstring(p.ip) == L"192.168.137.3");
    }
}

// The tray answers a list or port request only after asking its peer: its line's set-up
// (the local-address look-ups and the binds) and its whole wait for the peer's reply.
TEST(SendToTray, WaitsForATrayThatAsksItsPeerFirst)
{
    TrayRig rig;
    rig.tray.listAnswer = StatusAnswer(1, L"A\\192.168.137.2\\02:00:00:00:00:0a");
    rig.tray.ports = {{L"192.168.137.2", L"21"}};
    // The delay applies to each answer. It adds the peer's reply wait, ten address retry pauses
    // and nine bind retry pauses, so the client's own limit for one answer has to be longer than
    // this sum.
    rig.tray.answerDelayMs = TimingMs(Timing::PeerReplyWait) + 10 * TimingMs(Timing::LineAddressRetryPause) +
                             9 * TimingMs(Timing::LineBindRetryPause);
    Obtain(rig.intf, true);
    // One list request and one port request. A client that gave up on the first answer would have
    // no device to ask a port for.
    EXPECT_EQ(2u, rig.tray.Requests().size());
    EXPECT_EQ(L"192.168.137.2", rig.peer.PeerAddress);
    EXPECT_EQ(21, rig.peer.PeerFtpPort);
}

// The answer has no type field, so its length decides how it is read. The rows probe the lengths
// around each accepted size.
TEST(SendToAddDevice, AnswerByLength)
{
    struct Case {
        const char* what;
        bool answered;
        Bytes answer;
        bool result;
        std::wstring list;
    };
    PIPE_CMD_DATA cmd{};
    cmd.command = eADD_DEVICE_FROM_SENDTO;
    cmd.connected = 1;
    wcscpy(cmd.ip, L"192.168.137.2");
    // Both copies are taken while connected is still 1. The flag is cleared only afterwards, so
    // that the table's "not connected" row can use the same record with 0.
    Bytes cmd48 = AsBytes(cmd), cmd49 = cmd48;
    cmd49.push_back(7);
    cmd.connected = 0;
    const std::wstring item = L"Phone\\192.168.137.2\\02:00:00:00:00:0a";
    // A command record, or one byte more, yields its IP text as the list. A status record, also
    // with extra bytes, yields its device text. The connected flag decides only the result: with 0
    // the call returns false but still fills the list. One byte short of a status record, or as
    // many as 4096 bytes, is refused.
    const Case cases[] = {
        {"48, connected", true, cmd48, true, L"192.168.137.2"},
        {"49, connected", true, cmd49, true, L"192.168.137.2"},
        {"48, not connected", true, AsBytes(cmd), false, L"192.168.137.2"},
        {"2050, connected", true, StatusAnswer(1, item), true, item},
        {"2051, connected", true, StatusAnswer(1, item, 2051), true, item},
        {"3000, connected", true, StatusAnswer(1, item, 3000), true, item},
        {"2050, not connected", true, StatusAnswer(0, item), false, item},
        {"4096 is too long", true, StatusAnswer(1, item, 4096), false, L""},
        {"100 bytes", true, Bytes(100, 1), false, L""},
        {"2049 bytes", true, StatusAnswer(1, item, 2049), false, L""},
        {"no answer", false, Bytes(), false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring name = UniquePipeName();
        FakeTray tray(name);
        tray.answerAdd = c.answered;
        tray.addAnswer = c.answer;
        CSendToCmdLineInfo peer;
        TestIntf intf(peer, name, kLocal);
        // Starts with text so that the refused rows prove the list is emptied, not just left
        // alone.
        std::wstring list = L"stale";
        // This call works on a connection the caller has opened and must close, unlike
        // ObtainDevices, which the other tests call without opening anything.
        ASSERT_TRUE(intf.OpenPipe());
        EXPECT_EQ(c.result, intf.SendAddCmdnObtainPeerDetails(list));
        intf.ClosePipe();
        EXPECT_EQ(c.list, list);
        // No waiting is needed here: the tray records a request before it answers or disconnects,
        // and the client returns only after one of the two.
        ASSERT_EQ(1u, tray.Requests().size());
        ASSERT_EQ(sizeof(PIPE_CMD_DATA), tray.Requests()[0].size());
        PIPE_CMD_DATA sent = CmdRecord(tray.Requests()[0]);
        EXPECT_EQ(eADD_DEVICE_FROM_SENDTO, sent.command);
        // No device is known yet when adding, so the MAC field goes out as zeros.
        EXPECT_EQ(Bytes(6, 0), Bytes(sent.mac, sent.mac + 6));
    }
    CSendToCmdLineInfo peer;
    // A fresh pipe name with no tray behind it, and OpenPipe is not called.
    TestIntf closed(peer, UniquePipeName(), kLocal);
    std::wstring list;
    EXPECT_FALSE(closed.SendAddCmdnObtainPeerDetails(list)) << "needs an open connection";
}

TEST(SendToAddDevice, NoDeviceListedTrayConnectsOneAndTheDisconnectNamesIt)
{
    TrayRig rig;
    FakeTray& tray = rig.tray;
    CSendToCmdLineInfo& peer = rig.peer;
    TestIntf& intf = rig.intf;
    // Not connected and an empty list: together with permission to add, this is what leads to the
    // add request.
    tray.listAnswer = StatusAnswer(0, L"");
    // Two items in the add answer show which one is taken. The list is reversed as in the chooser
    // case, so New, the last item, comes first and is used without asking the user.
    tray.addAnswer = StatusAnswer(1, L"Old\\192.168.137.3\\02:00:00:00:00:0b;New\\192.168.137.2\\02:00:00:00:00:0a");
    tray.ports = {{L"192.168.137.2", L"21"}, {L"192.168.137.3", L"21"}};
    Obtained o = Obtain(intf, true);
    EXPECT_TRUE(o.addedByUs);
    EXPECT_FALSE(o.hadDevices);
    EXPECT_EQ(0, intf.chooserShown);
    EXPECT_EQ(L"New", peer.PeerDeviceName) << "the first of the array: the list's last item";
    EXPECT_EQ(L"192.168.137.2", peer.PeerAddress);
    EXPECT_EQ(21, peer.PeerFtpPort);

    // Taken after the search, whose own requests are already recorded, so the disconnect is
    // recognised as one request more.
    size_t before = tray.Requests().size();
    ASSERT_TRUE(intf.SendDisconnectDeviceCmd(peer.PeerMacText));
    // The disconnect can return before the tray thread has recorded it, hence the wait. If nothing
    // arrives, the old requests come back and the command check below fails.
    auto requests = tray.WaitRequests(before + 1);
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(sizeof(PIPE_CMD_DATA), requests.back().size());
    PIPE_CMD_DATA last = CmdRecord(requests.back());
    EXPECT_EQ(eDISCONNECT_DEVICE, last.command);
    // The MAC text 02:00:00:00:00:0a as the six bytes sent, in the order written.
    const BYTE mac[6] = {0x02, 0, 0, 0, 0, 0x0a};
    EXPECT_EQ(0, memcmp(mac, last.mac, 6));
    EXPECT_EQ(0, last.connected);
    EXPECT_EQ(0, last.ip[0]);
}

// Covers the ways in which no device is added: the tray stays silent, it already reports a
// connection, or the caller forbids adding.
TEST(SendToAddDevice, WhenTheTrayAddsNothing)
{
    struct Case {
        const char* what;
        Bytes list;
        bool mayAdd, answered;
        size_t addRequests;
    };
    // Being connected is enough to suppress the add request, even when the list is empty. In the
    // last row the state would permit adding, and only mayAdd holds it back.
    const Case cases[] = {
        {"add not answered", StatusAnswer(0, L""), true, false, 1},
        {"connected with an empty list", StatusAnswer(1, L""), true, true, 0},
        {"may not add", StatusAnswer(0, L""), false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrayRig rig;
        FakeTray& tray = rig.tray;
        CSendToCmdLineInfo& peer = rig.peer;
        TestIntf& intf = rig.intf;
        tray.listAnswer = c.list;
        tray.answerAdd = c.answered;
        // A usable device is ready in every row, so if an add request were wrongly sent and
        // answered, the peer would be filled and the test would notice.
        tray.addAnswer = StatusAnswer(1, L"New\\192.168.137.2\\02:00:00:00:00:0a");
        tray.ports = {{L"192.168.137.2", L"21"}};
        Obtained o = Obtain(intf, c.mayAdd);
        EXPECT_FALSE(o.addedByUs);
        EXPECT_FALSE(o.hadDevices);
        EXPECT_TRUE(peer.PeerAddress.empty());
        EXPECT_EQ(c.addRequests, tray.Count(sizeof(PIPE_CMD_DATA)));
        // Without a device there is no address whose port could be asked.
        EXPECT_EQ(0u, tray.Count(sizeof(PIPE_PORT_DATA)));
    }
}

TEST(SendToTray, AbsentGarbageOrNotNeeded)
{
    {
        SCOPED_TRACE("tray absent");
        CSendToCmdLineInfo peer;
        // Only the address is set and the port is not, so the search still runs. When it finds no
        // tray, the given address must survive.
        peer.PeerAddress = L"192.168.137.9"; // from IP_ADDR=: decides nothing on its own
        TestIntf intf(peer, UniquePipeName(), kLocal);
        Obtained o = Obtain(intf, true);
        EXPECT_FALSE(o.addedByUs);
        EXPECT_FALSE(o.hadDevices);
        EXPECT_EQ(L"192.168.137.9", peer.PeerAddress);
        EXPECT_EQ(0, intf.chooserShown);
        // Starts at 7 to show that a failed query sets the port to 0 instead of leaving the
        // caller's value.
        WORD port = 7;
        EXPECT_FALSE(intf.QueryFTPPort(L"192.168.137.2", port));
        EXPECT_EQ(0, port);
        EXPECT_FALSE(intf.SendDisconnectDeviceCmd(L"02:00:00:00:00:0a"));
    }
    {
        SCOPED_TRACE("garbage answers");
        TrayRig rig;
        // Backslashes and semicolons everywhere, no terminator.
        for (size_t i = 0; i < 4096; ++i) rig.tray.garbage.push_back(i % 2 ? 0 : (i % 6 ? 0x5C : 0x3B));
        // Read as UTF-16, the garbage repeats one semicolon and two backslashes. Neither a device
        // nor a chooser may come out of it.
        Obtain(rig.intf, true);
        EXPECT_TRUE(rig.peer.PeerAddress.empty());
        EXPECT_EQ(0, rig.intf.chooserShown);
    }
    {
        SCOPED_TRACE("peer details already known");
        TrayRig rig;
        // With address and port both set the search has nothing left to learn, so the pipe is not
        // used at all. Compare the first block, where the address alone is not enough.
        rig.peer.PeerAddress = L"192.168.137.2";
        rig.peer.PeerFtpPort = 21;
        Obtain(rig.intf, true);
        EXPECT_TRUE(rig.tray.Requests().empty());
    }
}

TEST(SendToTray, PortRequestRefusesAnAddressThatDoesNotFit)
{
    TrayRig rig;
    WORD port = 0;
    EXPECT_FALSE(rig.intf.QueryFTPPort(L"192.168.137.2000", port));
    EXPECT_TRUE(rig.tray.Requests().empty());
}

TEST(SendToTray, DisconnectWithAMalformedMacSendsZeros)
{
    TrayRig rig;
    // The result reports that the request was sent, not that the MAC could be read: malformed text
    // still returns true, and the field goes out as zeros.
    ASSERT_TRUE(rig.intf.SendDisconnectDeviceCmd(L"not a mac"));
    ASSERT_EQ(1u, rig.tray.WaitRequests(1).size());
    PIPE_CMD_DATA sent = CmdRecord(rig.tray.Requests()[0]);
    EXPECT_EQ(eDISCONNECT_DEVICE, sent.command);
    EXPECT_EQ(Bytes(6, 0), Bytes(sent.mac, sent.mac + 6));
}

TEST(SendToIpv4, OnlyDottedQuads)
{
    struct Case {
        const wchar_t* text;
        bool ok;
        DWORD value;
    };
    // The first octet lands in the highest byte: 192, 168, 137 and 2 are C0, A8, 89 and 02, giving
    // 0xC0A88902. Refused are three parts, a trailing dot, an octet above 255, a leading blank and
    // an octet of four digits.
    const Case cases[] = {{L"192.168.137.2", true, 0xC0A88902}, {L"0.0.0.0", true, 0}, {L"255.255.255.255", true, 0xFFFFFFFF},
        {L"192.168.137", false, 0}, {L"192.168.137.2.", false, 0}, {L"192.168.137.256", false, 0},
        {L" 192.168.137.2", false, 0}, {L"192.168.0137.2", false, 0}, {L"", false, 0}, {L"a.b.c.d", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DWORD value = 12345;
        EXPECT_EQ(c.ok, ParseIpv4(c.text, value));
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
}

// The send's stop ends a tray request wherever it waits: for a busy pipe whose server lets
// a client wait for good, or for an answer the tray holds back. Neither wait has a limit
// here, so only the stop can end it.
TEST(SendToTray, StopEndsARequestThatWaits)
{
    struct Case {
        const char* what;
        bool busy;
    };
    for (const Case& c : {Case{"pipe busy with another client", true}, Case{"answer held back", false}}) {
        SCOPED_TRACE(c.what);
        std::wstring name = UniquePipeName();
        FakeTray tray(name, NMPWAIT_WAIT_FOREVER);
        tray.holdFrom = 1;
        UniqueHandle blocker;
        if (c.busy) {
            // A client that never writes keeps the tray's one instance.
            blocker.Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(blocker);
        }
        UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::atomic<bool> ended{false}, answered{true};
        std::thread request([&] {
            CNamedPipeClient client(name.c_str(), stop.Get());
            PIPE_STATUS_DATA record{};
            std::unique_ptr<wchar_t[]> answer;
            DWORD length = 0;
            answered = client.OpenConnection(true) && client.WriteData(&record, sizeof(record)) &&
                       client.ReadData(answer, length, INFINITE);
            ended = true;
        });
        auto waitFor = [](const std::function<bool()>& done) {
            for (int i = 0; i < 20000 && !done(); ++i) Sleep(1); // a guard against a hang
            return done();
        };
        if (!c.busy) {
            EXPECT_TRUE(waitFor([&] { return tray.Holding(); }));
        }
        SetEvent(stop.Get());
        EXPECT_TRUE(waitFor([&] { return ended.load(); })) << "the request did not end on the stop";
        EXPECT_FALSE(answered);
        if (!c.busy) {
            EXPECT_TRUE(waitFor([&] { return !tray.Holding(); })) << "the client gave its end up";
        }
        blocker.Reset();
        tray.Release();
        request.join();
    }
}
