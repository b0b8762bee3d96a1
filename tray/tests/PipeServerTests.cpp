// The tray's pipe server with the real pipe client of the other programs: one table of
// requests and their answers and posted commands, requests of every shape, the file
// sender's wait, the pipe's name and access list, and a stop during every kind of wait.
#include "PipeTestSupport.h"

#include "NamedPipeClient.h"
#include "NamedPipeServer.h"
#include "PeerQueryResponder.h"
#include "PipeRecords.h"
#include "SockAddr.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Runs the server inside the test process and talks to it as a client would. A helper builds the
// raw bytes of a request, Ask sends them and collects the answer, and As copies that back into a
// record. Commands the server posts go to the recorder's window and are compared with the expected
// list. Answers depend on the link state, peers and stored devices set up beforehand, so these
// must be in place before a request is sent. The process id in the name keeps test runs going on
// at the same time apart.
const std::wstring kPipeName = L"\\\\.\\pipe\\HalcyxPipeTest-" + std::to_wstring(GetCurrentProcessId());
// Stands for "nothing posted": the table turns it into an empty list of expected commands.
constexpr WPARAM kNoCommand = 0;

// The size may differ from the record's: a smaller one cuts the record, a larger one pads it with
// zeros. Size 49 for a 48-byte record gives the record and one zero byte.
template <class Record>
std::vector<BYTE> Bytes(const Record& record, size_t size = sizeof(Record))
{
    std::vector<BYTE> bytes(size, 0);
    memcpy(bytes.data(), &record, std::min(size, sizeof record));
    return bytes;
}

// Without a mac the six address bytes stay zero, which the cases use as "no device".
std::vector<BYTE> Command(DWORD command, const BYTE* mac = nullptr, size_t size = sizeof(PIPE_CMD_DATA))
{
    PIPE_CMD_DATA r = {};
    if (mac) memcpy(r.mac, mac, 6);
    // The cast lets values outside the enum through, such as the 99 of the unknown command case.
    r.command = (PIPE_COMMAND)command;
    return Bytes(r, size);
}

// A request whose answer-only fields hold text without a terminator.
std::vector<BYTE> GarbledCommand(DWORD command, const BYTE* mac)
{
    // Two filler bytes make the character 0x4141, so no text field holds a zero that would end it.
    std::vector<BYTE> bytes(sizeof(PIPE_CMD_DATA), 0x41);
    memcpy(bytes.data(), mac, 6);
    // The command is written over the filler at its own offset as four bytes; the mac above goes
    // to offset 0, so both copies depend on the layout of the record.
    memcpy(bytes.data() + offsetof(PIPE_CMD_DATA, command), &command, 4);
    return bytes;
}

std::vector<BYTE> PortQuery(const std::wstring& ip, size_t size = sizeof(PIPE_PORT_DATA))
{
    PIPE_PORT_DATA r = {};
    // An address too long for the field is cut and still terminated.
    wcsncpy_s(r.ip, ip.c_str(), _TRUNCATE);
    return Bytes(r, size);
}

std::vector<BYTE> ListQuery(size_t size = sizeof(PIPE_STATUS_DATA))
{
    // The filler is no valid record: the tests expect a list request to be known by its length
    // alone.
    return std::vector<BYTE>(size, 0x5A);
}

// A short answer leaves the rest of the record zero and a long one is cut, so check the answer's
// size separately.
template <class Record>
Record As(const std::vector<BYTE>& answer)
{
    Record r = {};
    memcpy(&r, answer.data(), std::min(answer.size(), sizeof r));
    return r;
}

// One request over the real client; false when the server closed without an answer.
bool Ask(const std::vector<BYTE>& request, std::vector<BYTE>* answer = nullptr)
{
    CNamedPipeClient client(kPipeName.c_str());
    // Failing to open is reported as a test failure, so that it does not pass for the plain false
    // of a request without an answer.
    if (!client.OpenConnection(true)) {
        ADD_FAILURE() << "pipe did not open";
        return false;
    }
    EXPECT_TRUE(client.WriteData(request.data(), (DWORD)request.size()));
    std::unique_ptr<wchar_t[]> buffer;
    DWORD length = 0;
    if (!client.ReadData(buffer, length, 10000)) return false;
    // The length counts bytes although the buffer is of wide characters, hence the casts before
    // adding it.
    if (answer) answer->assign((BYTE*)buffer.get(), (BYTE*)buffer.get() + length);
    return true;
}

// Opens the pipe without the client class, for tests that need a connection on which nothing is
// written. The caller closes the handle.
HANDLE OpenRaw()
{
    for (int i = 0; i < 200; ++i) {
        HANDLE h = CreateFileW(kPipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        // A wait that succeeds does not reserve the pipe, so the open is tried again in the loop.
        // With a busy pipe the 200 rounds of 100 ms last about 20 seconds; with no pipe of that
        // name the wait returns at once and the rounds pass quickly.
        WaitNamedPipeW(kPipeName.c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
}

// A local address for the peer queries: the asking end of this process.
bool AskerAddress(std::wstring& address)
{
    // Host 2 keeps the asking end apart from host 1, where the silent peer of the stop test binds
    // its socket.
    address = WideLoopbackAddress(2);
    return true;
}

} // namespace

class PipeServerTest : public PeerListTest {
protected:
    void SetUp() override
    {
        PeerListTest::SetUp();
        // A fatal assertion in the base only leaves the base's SetUp, so it has to be checked here
        // before going on.
        if (HasFatalFailure()) return;
        // The tests check that a request sets this event, so it must not be set already.
        ResetEvent(lm->SendToWakeEvent());
        server = std::make_unique<CNamedPipeServer>(kPipeName.c_str(), AskerAddress);
        ASSERT_TRUE(server->Start(commands.Window()));
    }
    void TearDown() override
    {
        // The server goes first, so that its thread no longer runs while the base takes down what
        // the requests work on.
        server.reset();
        LinkTest::TearDown();
    }

    void Store(const BYTE* mac, const wchar_t* name, DWORD period = 0xFFFFFFFF /* remembered for good */)
    {
        std::wstring key = kDevicesPath + L"\\" + MacText(mac);
        // The registry wants the size in bytes with the terminator: "TV" gives (2 + 1) * 2 = 6.
        SetRaw(key, L"DeviceName", REG_SZ, name, (DWORD)(wcslen(name) + 1) * 2);
        SetDword(key, L"AuthnPeriod", period);
    }
    // Gives the position of the device in the list for that mode, or -1 when it is not there. The
    // loop ends at the first match instead of returning, so that the list is always handed back.
    int IndexIn(DWORD mode, const BYTE* mac)
    {
        PeerDevList list;
        w->GetPeerDevListInRegistry(mode, list);
        int found = -1;
        for (size_t i = 0; i < list.size() && found < 0; ++i)
            if (list[i]->DeviceMacText == MacText(mac)) found = (int)i;
        w->FreePeerRegDevList(list);
        return found;
    }
    // Where the tray menu and the worker find the stored device.
    int MenuIndex(const BYTE* mac) { return IndexIn(CWifiPeerDevCfg::AllDevices, mac); }
    // In the cases status 2 goes with a connected link and 1 with one that is only available. Call
    // this before AddPeer, since ending a link clears the peers' addresses.
    void SetLink(DWORD status, bool owner)
    {
        w->SetConnectionStatus(status, true);
        w->QueryLocalGroupOwner(true, &owner);
    }

    // Declared before the server, so the window that receives its commands is created earlier and
    // destroyed later.
    CommandRecorder commands;
    std::unique_ptr<CNamedPipeServer> server;
    WinsockSession winsock;
};

TEST_F(PipeServerTest, RequestsAreAnsweredAndTurnedIntoCommands)
{
    const std::wstring phoneIp = L"192.168.49.7", tvIp = L"192.168.49.8";
    struct Case {
        const char* what;
        DWORD status;
        bool phoneConnected;
        std::vector<BYTE> request;
        size_t answerBytes; // 0: no answer
        std::function<void(const std::vector<BYTE>&)> check;
        WPARAM command;
    };
    auto cmdAnswer = [](BYTE connected, const std::wstring& ip) {
        return [=](const std::vector<BYTE>& a) {
            auto r = As<PIPE_CMD_DATA>(a);
            EXPECT_EQ(connected, r.connected);
            EXPECT_EQ(ip, std::wstring(r.ip));
            EXPECT_EQ((DWORD)eGET_DEVICE_STATUS, (DWORD)r.command);
        };
    };
    auto none = [](const std::vector<BYTE>&) {};
    // A device whose authorisation still runs is in the menu too: the TV's place there is not
    // its place among the devices remembered for good.
    const BYTE guestMac[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x00};
    Store(guestMac, L"Guest", 0);
    Store(kPhoneMac, L"Phone");
    Store(kTvMac, L"TV");
    ASSERT_LE(0, MenuIndex(kTvMac));
    ASSERT_NE(MenuIndex(kTvMac), IndexIn(CWifiPeerDevCfg::PeriodOver, kTvMac));
    const int tvIndex = 500 + MenuIndex(kTvMac);
    const Case cases[] = {
        {"status of a connected device", 2, true, Command(eGET_DEVICE_STATUS, kPhoneMac), 48, cmdAnswer(1, phoneIp),
         kNoCommand},
        {"status of a listed device that is not connected", 2, false, Command(eGET_DEVICE_STATUS, kPhoneMac), 48,
         cmdAnswer(0, L""), kNoCommand},
        {"status for no device while connected: the first peer", 2, true, Command(eGET_DEVICE_STATUS), 48,
         cmdAnswer(1, phoneIp), kNoCommand},
        {"status for no device while available", 1, false, Command(eGET_DEVICE_STATUS), 48, cmdAnswer(0, L""),
         kNoCommand},
        {"status of a device not in the list: local status, first peer", 1, false,
         Command(eGET_DEVICE_STATUS, kCamMac), 48, cmdAnswer(0, phoneIp), kNoCommand},
        {"ten bytes: a status request for no device", 1, false, std::vector<BYTE>(10, 0x7F), 48, cmdAnswer(0, L""),
         kNoCommand},
        {"49 bytes: the first 48 are the request", 2, true, Command(eGET_DEVICE_STATUS, kPhoneMac, 49), 48,
         cmdAnswer(1, phoneIp), kNoCommand},
        {"IP of a listed device", 1, false, Command(eGET_DEVICE_IP, kTvMac), 48,
         [&](const std::vector<BYTE>& a) { EXPECT_EQ(tvIp, std::wstring(As<PIPE_CMD_DATA>(a).ip)); }, kNoCommand},
        {"IP of a device not listed: the request's own answer fields are not echoed", 1, false,
         GarbledCommand(eGET_DEVICE_IP, kCamMac), 48,
         [](const std::vector<BYTE>& a) {
             auto r = As<PIPE_CMD_DATA>(a);
             EXPECT_EQ(0, r.connected);
             EXPECT_STREQ(L"", r.ip);
         },
         kNoCommand},
        {"connect a stored device", 1, false, Command(eCONNECT_DEVICE, kTvMac), 0, none, (WPARAM)tvIndex},
        {"connect a device that is not stored", 1, false, Command(eCONNECT_DEVICE, kCamMac), 0, none, kNoCommand},
        {"disconnect the linked device", 2, true, Command(eDISCONNECT_DEVICE, kPhoneMac), 0, none, 108},
        {"disconnect a stored device that is not linked never connects it", 1, false,
         Command(eDISCONNECT_DEVICE, kTvMac), 0, none, kNoCommand},
        {"disconnect a device of no link while another is linked", 2, true, Command(eDISCONNECT_DEVICE, kCamMac), 0,
         none, kNoCommand},
        {"add a device", 1, false, Command(eADD_DEVICE), 0, none, 101},
        {"unknown command", 2, true, Command(99, kPhoneMac), 0, none, kNoCommand},
        {"port query for no address", 2, true, PortQuery(L"0.0.0.0", 47), 46,
         [](const std::vector<BYTE>& a) {
             auto r = As<PIPE_PORT_DATA>(a);
             EXPECT_STREQ(L"", r.port);
             EXPECT_STREQ(L"0.0.0.0", r.ip);
         },
         kNoCommand},
        {"device list while not connected", 1, false, ListQuery(), 2050,
         [](const std::vector<BYTE>& a) {
             auto r = As<PIPE_STATUS_DATA>(a);
             EXPECT_EQ(0, r.connected);
             EXPECT_EQ(0, r.groupOwner);
             EXPECT_STREQ(L"", r.text);
         },
         kNoCommand},
        {"device list of the group owner, 2051 bytes", 2, true, ListQuery(2051), 2050,
         [&](const std::vector<BYTE>& a) {
             auto r = As<PIPE_STATUS_DATA>(a);
             EXPECT_EQ(1, r.connected);
             EXPECT_EQ(1, r.groupOwner);
             std::wstring list;
             lm->ObtainConnectedPeerDeviceDetails(list);
             EXPECT_NE(std::wstring::npos, list.find(L"Phone\\192.168.49.7\\02:cc:00:00:00:01"));
             EXPECT_EQ(list, std::wstring(r.text));
         },
         kNoCommand},
        {"add for the file sender while connected: the list at once", 2, true, Command(eADD_DEVICE_FROM_SENDTO), 2050,
         [&](const std::vector<BYTE>& a) {
             EXPECT_EQ(1, As<PIPE_STATUS_DATA>(a).connected);
             // Set once the answer is written, so the client may read it first: wait for it.
             EXPECT_TRUE(WaitFor([&] { return IsSet(lm->SendToWakeEvent()); }))
                 << "the link manager's wizard moves on";
         },
         kNoCommand},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLink(c.status, true); // a link that ends clears the peers' addresses
        AddPeer(kPhoneMac, L"Phone", phoneIp, c.phoneConnected);
        AddPeer(kTvMac, L"TV", tvIp, false);
        ResetEvent(lm->SendToWakeEvent());
        std::vector<BYTE> answer;
        bool answered = Ask(c.request, &answer);
        EXPECT_EQ(c.answerBytes != 0, answered);
        if (answered) {
            EXPECT_EQ(c.answerBytes, answer.size());
            c.check(answer);
        }
        auto posted = commands.Commands();
        std::vector<WPARAM> expected;
        if (c.command != kNoCommand) expected.push_back(c.command);
        EXPECT_EQ(expected, std::vector<WPARAM>(posted.begin() + seen, posted.end()));
        seen = posted.size();
    }
}

// Requests of every length, without terminators, with garbage commands: each gets the
// answer its length calls for, nothing is posted, and the next good request is answered.
TEST_F(PipeServerTest, RequestsOfEveryShapeAreAnsweredByTheirLength)
{
    SetLink(2, true); // the group owner: the list comes without a peer query
    AddPeer(kPhoneMac, L"Phone", L"192.168.49.7", true);
    // The lengths lie on and around the record sizes 46, 48 and 2050, and around 4096.
    const size_t lengths[] = {1, 2, 10, 45, 46, 47, 48, 49, 50, 2049, 2050, 2051, 2052, 4095, 4096, 4097, 5000};
    for (BYTE fill : {(BYTE)0xFF, (BYTE)0x41}) {
        for (size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << n << " bytes of " << (int)fill);
            std::vector<BYTE> answer;
            bool answered = Ask(std::vector<BYTE>(n, fill), &answer);
            // One byte above a record size still counts as that record: 47 is a port query and
            // 2051 a list query. 48 and 49 are commands, here with a garbage value and so without
            // an answer. Any other length, such as 45 or 50, gets the 48-byte status answer.
            size_t expected = (n == 46 || n == 47) ? 46 : (n == 48 || n == 49) ? 0 : (n == 2050 || n == 2051) ? 2050 : 48;
            EXPECT_EQ(expected != 0, answered);
            if (!answered) continue;
            ASSERT_EQ(expected, answer.size());
            if (expected == 46) {
                auto r = As<PIPE_PORT_DATA>(answer);
                EXPECT_STREQ(L"", r.port);
                EXPECT_EQ(0, r.ip[16]) << "the client's text is cut inside its field";
                // The field has 17 characters: 16 of the client's text remain, and the terminator
                // takes index 16.
                EXPECT_EQ(16u, wcslen(r.ip));
            }
        }
    }
    // No request at all: a client that connects and goes.
    HANDLE raw = OpenRaw();
    ASSERT_NE(INVALID_HANDLE_VALUE, raw);
    CloseHandle(raw);
    // Covers all the requests above as well as the client that left without writing.
    EXPECT_EQ(std::vector<WPARAM>{}, commands.Commands());
    std::vector<BYTE> answer;
    ASSERT_TRUE(Ask(Command(eGET_DEVICE_STATUS, kPhoneMac), &answer));
    EXPECT_EQ(1, As<PIPE_CMD_DATA>(answer).connected);
}

TEST_F(PipeServerTest, FileSenderAddIsAnsweredWhenItsLinkIsReady)
{
    SetLink(1, false);
    std::vector<BYTE> answer;
    std::atomic<bool> answered{false};
    std::thread client([&] { answered = Ask(Command(eADD_DEVICE_FROM_SENDTO), &answer); });
    ASSERT_TRUE(WaitFor([&] { return commands.Commands() == std::vector<WPARAM>{107}; }));
    SetLink(2, true);
    AddPeer(kPhoneMac, L"Phone", L"192.168.49.7", true);
    server->SignalPeerDetails();
    client.join();
    ASSERT_TRUE(answered);
    ASSERT_EQ(2050u, answer.size());
    auto r = As<PIPE_STATUS_DATA>(answer);
    EXPECT_EQ(1, r.connected);
    EXPECT_EQ(1, r.groupOwner);
    EXPECT_NE(nullptr, wcsstr(r.text, L"Phone\\192.168.49.7"));
    EXPECT_TRUE(WaitFor([&] { return IsSet(lm->SendToWakeEvent()); }));
}

// Stop ends each wait of the pipe thread and joins it: the name is gone at once, and a
// new server can take it.
TEST_F(PipeServerTest, StopEndsEveryWaitAndFreesTheName)
{
    struct Case {
        const char* what;
        // Runs on the test's thread before the client starts; the client then gets its own thread,
        // and waiting is polled until the server should be in the wait that the row is about.
        std::function<void()> arrange;
        std::function<bool()> client; // true when it got an answer
        std::function<bool()> waiting;
    };
    // Declared outside the table because its lambdas refer to the socket and the handle by
    // reference.
    UniqueSocket silentPeer;
    HANDLE raw = INVALID_HANDLE_VALUE;
    const Case cases[] = {
        {"waiting for a client", [] {}, nullptr, [] { return true; }},
        {"a client connected that never writes",
         [&] { raw = OpenRaw(); },
         [&] {
             BYTE b[64];
             DWORD n = 0;
             // Nothing was written, so this read blocks until the server's end goes away, and then
             // fails.
             bool got = ReadFile(raw, b, sizeof b, &n, nullptr) && n;
             CloseHandle(raw);
             return got;
         },
         [&] { return raw != INVALID_HANDLE_VALUE; }},
        {"the file sender's add waits for its link", [&] { SetLink(1, false); },
         [&] { return Ask(Command(eADD_DEVICE_FROM_SENDTO)); },
         [&] { return commands.Commands().size() == 1; }},
        {"a port query waits for the peer's answer",
         [&] {
             // A connected peer that takes the question and never answers.
             sockaddr_in at = ResponderEndpoint();
             // Bound where the peer's responder would listen, so the question arrives here; the
             // row knows the wait has begun once it has received that question.
             silentPeer.Reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
             ASSERT_EQ(0, bind(silentPeer.Get(), (sockaddr*)&at, sizeof at));
             SetLink(2, false);
             AddPeer(kPhoneMac, L"Phone", WideLoopbackAddress(1), true);
         },
         [&] { return Ask(PortQuery(WideLoopbackAddress(1))); },
         [&] { return ReceiveText(silentPeer.Get()) == L"PORT ?"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        std::atomic<bool> answered{false};
        std::thread client;
        // The first row has no client, so the thread object stays empty and is not joined below.
        if (c.client) client = std::thread([&] { answered = c.client(); });
        ASSERT_TRUE(WaitFor(c.waiting));
        // Stop comes before the join: the client is blocked on the server and returns only when
        // the server lets go.
        server->Stop();
        if (client.joinable()) client.join();
        EXPECT_FALSE(answered);
        // Tried once, without the retries of OpenRaw, because the name must be gone by the time
        // Stop returns.
        HANDLE gone = CreateFileW(kPipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, gone) << GetLastError();
        if (gone != INVALID_HANDLE_VALUE) CloseHandle(gone);
        // Starting again under the same name proves that it is free, and gives the next row a
        // running server.
        server = std::make_unique<CNamedPipeServer>(kPipeName.c_str(), AskerAddress);
        ASSERT_TRUE(server->Start(commands.Window()));
    }
}

// The name is ours alone: a process that holds it first is never served for, and a second
// server of the same name is refused while ours runs.
TEST_F(PipeServerTest, TakenNameIsRefused)
{
    CNamedPipeServer second(kPipeName.c_str());
    EXPECT_FALSE(second.Start(commands.Window()));
    // Our own server has to release the name before the other pipe can take it.
    server.reset();
    UniqueHandle squatter(CreateNamedPipeW(kPipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                           nullptr));
    ASSERT_TRUE(squatter);
    CNamedPipeServer third(kPipeName.c_str());
    EXPECT_FALSE(third.Start(commands.Window()));
    squatter.Reset();
    // Succeeds once the name is free, which shows that the refusals came from the name being held.
    CNamedPipeServer fourth(kPipeName.c_str());
    EXPECT_TRUE(fourth.Start(commands.Window()));
}

// Full access for the system, the administrators and this user only; no interactive-users
// or everyone entry.
TEST_F(PipeServerTest, AccessListNamesSystemAdministratorsAndTheUser)
{
    UniqueHandle client(OpenRaw());
    ASSERT_TRUE(client);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The list points into the descriptor, so only the descriptor is freed, and not before the
    // loop is done.
    ASSERT_EQ((DWORD)ERROR_SUCCESS, GetSecurityInfo(client.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                                    nullptr, &dacl, nullptr, &sd));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    wchar_t* own = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &own);
    std::vector<std::wstring> sids;
    // A null list would mean access for everyone; the loop is then skipped and the comparison
    // below fails on the empty vector.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        // The cast below fits only this type of entry, so any other ends the test here.
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, static_cast<ACE_HEADER*>(ace)->AceType);
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text);
        sids.push_back(text);
        LocalFree(text);
    }
    // Compares order and number too: system, administrators, user. One more entry of any kind
    // fails.
    EXPECT_EQ((std::vector<std::wstring>{L"S-1-5-18", L"S-1-5-32-544", own}), sids);
    LocalFree(own);
    LocalFree(sd);
}

// A port query may name any address; only a connected peer is asked, so that a local process
// cannot make the tray send datagrams where it likes.
TEST_F(PipeServerTest, PortQueryAsksOnlyAConnectedPeer)
{
    const std::wstring strangerAddress = WideLoopbackAddress(3);
    sockaddr_in at = {};
    ASSERT_TRUE(MakeIpv4Address(strangerAddress, 1028, at));
    UniqueSocket stranger(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_EQ(0, bind(stranger.Get(), (sockaddr*)&at, sizeof at));
    SetLink(2, false);
    AddPeer(kPhoneMac, L"Phone", WideLoopbackAddress(1), true); // the connected peer is elsewhere
    struct Case {
        const char* what;
        bool listed; // a peer of the stranger's address is listed, not connected
    } cases[] = {
        {"an address that no peer has", false},
        {"a listed peer that is not connected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.listed) AddPeer(kTvMac, L"TV", strangerAddress, false);
        std::vector<BYTE> answer;
        ASSERT_TRUE(Ask(PortQuery(strangerAddress), &answer));
        ASSERT_EQ(46u, answer.size());
        auto r = As<PIPE_PORT_DATA>(answer);
        EXPECT_STREQ(L"", r.port);
        EXPECT_EQ(strangerAddress, std::wstring(r.ip));
        // A question would have gone out before the answer, and again while no reply came.
        EXPECT_EQ(L"<none>", ReceiveText(stranger.Get(), 1000)) << "the stranger was asked";
    }
}

// The port query end to end: the pipe, the asking line, and the real responder of a
// connected peer (also in this process). Wine shows every loopback sender as 127.0.0.1,
// and the asking line takes a reply only from the address it asked: the peer is there.
TEST_F(PipeServerTest, PortQueryIsAnsweredByThePeersResponder)
{
    // Atomic because the test changes it while the responder's thread may be reading it.
    std::atomic<bool> listens{false};
    CPeerQueryResponder responder([](std::wstring&) { return false; }, [&] { return listens.load(); },
                                  [](std::wstring& a) {
                                      a = L"127.0.0.1";
                                      return true;
                                  });
    // Not the group owner, so this link differs from that of the table's port queries.
    SetLink(2, false);
    AddPeer(kPhoneMac, L"Phone", L"127.0.0.1", true);
    ASSERT_TRUE(responder.StartPeerRespThrd());
    // Starting the thread does not mean that it waits for questions yet; the trace line shows when
    // it does.
    ASSERT_TRUE(WaitFor([&] { return traces.Contains(L"Inside Peer Response thread-waiting"); }));
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        listens = on;
        std::vector<BYTE> answer;
        ASSERT_TRUE(Ask(PortQuery(L"127.0.0.1"), &answer));
        ASSERT_EQ(46u, answer.size());
        auto r = As<PIPE_PORT_DATA>(answer);
        // The same peer is asked twice: "0" while it does not listen, "21" once it does.
        EXPECT_STREQ(on ? L"21" : L"0", r.port);
        EXPECT_STREQ(L"127.0.0.1", r.ip);
    }
    responder.Stop();
}
