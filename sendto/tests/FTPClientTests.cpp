// The FTP client against a standard server (pyftpdlib, through withrefservers.sh) and against
// the tests' scripted server: files arrive whole, refusals fail exactly their file, bad servers
// neither hang nor crash the sender.
#include "FTPClntConnMgr.h"
#include "FTPClntDataPort.h"
#include "ScriptedFtpServer.h"
#include "SendToCmdLineInfo.h"
#include "Timing.h"
#include "WinsockSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

// Percent and speed of the progress reports.
TEST(SendPercent, SixtyFourBitsAndNoDivisionByZero)
{
    // Percentages round down: 5 of 9 GiB is 55.55 and gives 55, and one byte short of 4 GiB stays
    // at 99. A size of 0 counts as complete, and a file that grew is held at 100.
    struct Case {
        uint64_t sent, size;
        uint32_t percent;
    } cases[] = {
        {0, 0, 100},                                   // empty file
        {50u << 20, 100u << 20, 50},                   // 32-bit sent x 100 would overflow
        {1ull << 31, 1ull << 32, 50},                  // 4 GiB exactly: low 32 bits are 0
        {(1ull << 32) - 1, 1ull << 32, 99},
        {5ull << 30, (9ull << 30) / 2 * 2, 55},        // beyond 4 GiB
        {120, 100, 100},                               // a file that grew
        {~0ull - 1, ~0ull, 99},                        // no overflow at the very top
    };
    for (const Case& c : cases) EXPECT_EQ(c.percent, SendPercent(c.sent, c.size)) << c.sent << "/" << c.size;
}

TEST(SendSpeed, SampledPerIntervalWithoutCap)
{
    // Times are in milliseconds and results in KiB per second. The call at 11,500 comes 500 ms
    // after the last sample, so it returns the old value and must leave the base alone. The last
    // call then measures 300 MiB over 1,500 ms, which is 204,800 KiB/s; had the base moved, it
    // would see just 1,000 bytes and give 0.
    CSendSpeed speed(1000);
    EXPECT_EQ(0u, speed.Sample(0, 10'000));            // the clock starts
    EXPECT_EQ(0u, speed.Sample(1000, 11'000));         // under 1 KiB in a second shows 0
    EXPECT_EQ(0u, speed.Sample(300ull << 20, 11'500)); // no new sample before the interval
    EXPECT_EQ(200u * 1024, speed.Sample((300ull << 20) + 1000, 12'500)) << "300 MiB in 1.5 s, no 16-bit wrap";
}

// What the client told the sink, in order.
class RecordingSink : public ISendProgressSink {
public:
    // A failure is recorded with percent and bytes at 0, so failed is what tells it from a
    // progress report.
    struct Event {
        std::wstring name;
        bool failed;
        uint32_t percent;
        uint64_t bytes;
    };
    void UpdateProgress(const std::wstring& name, uint32_t percent, uint64_t bytes, uint64_t) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        events.push_back({name, false, percent, bytes});
        // std::exchange empties onBlock before the call, which is what limits it to one run. The
        // callback runs with m_lock held, so it must not report to this sink on the same thread:
        // std::mutex is not recursive.
        if (onBlock && bytes) std::exchange(onBlock, nullptr)();
    }
    void MarkFileFailed(const std::wstring& name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        events.push_back({name, true, 0, 0});
    }
    void OnTransferEnded() override { ended = true; }

    // Every report about one file.
    std::vector<Event> For(const std::wstring& name)
    {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.name == name) found.push_back(e);
        return found;
    }
    bool Failed(const std::wstring& name)
    {
        for (const Event& e : For(name))
            if (e.failed) return true;
        return false;
    }
    // Done: the last report is 100/0, none failed, and the block reports grow to the size.
    bool Done(const std::wstring& name, uint64_t size)
    {
        std::vector<Event> e = For(name);
        uint64_t last = 0;
        // Stops before the last report, because the closing one carries 0 bytes and would look
        // like a step back. For a 5-byte file, reports of 5 bytes and then 100/0 leave last at 5,
        // which equals the size.
        for (size_t i = 0; i + 1 < e.size(); ++i) {
            if (e[i].failed || e[i].bytes < last) return false;
            last = e[i].bytes;
        }
        // The test for empty comes first because back() on an empty vector is undefined. A file
        // without reports is therefore not done.
        return !e.empty() && !e.back().failed && e.back().percent == 100 && e.back().bytes == 0 && last == size;
    }

    std::vector<Event> events;
    std::function<void()> onBlock; // run once, at the first block report
    bool ended = false;

private:
    // Taken by UpdateProgress and MarkFileFailed. For, Failed, Done and the tests read events
    // without it, so they belong after the send call has returned.
    std::mutex m_lock;
};

// The given byte count leaves no terminating zero in the result. Empty text makes the conversion
// return 0 and yields an empty string.
std::wstring Wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &wide[0], n);
    return wide;
}

// CREATE_ALWAYS truncates an existing file, so the cases of one test can write the same name
// again. Empty content succeeds too, as 0 bytes written equals the size.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.Get(), bytes.data(), (DWORD)bytes.size(), &written, nullptr) &&
           written == bytes.size();
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    bytes.clear();
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    char block[65536];
    // ReadFile reports the end of the file as success with 0 bytes, so the count has to be tested
    // along with the result.
    for (DWORD n; ReadFile(file.Get(), block, sizeof block, &n, nullptr) && n;) bytes.append(block, n);
    return true;
}

// mt19937 yields the same sequence for a given seed on every run, so a failure can be repeated
// with identical data.
std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = (char)random();
    return bytes;
}

// One send the way the send wizard runs it: connect and log in, the files one by one, clean-up.
class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_winsock.Started());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"ftpclient-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++s_folders);
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_details.PeerAddress = L"127.0.0.1";
        // The manager gets a pointer, and Connect fills in the port later, so m_details must stay
        // alive and at its address for as long as the manager is in use.
        m_manager.SetSendDetails(&m_details);
        // A fixed loopback answer lets these tests run without a Wi-Fi Direct adapter.
        m_manager.SetAddressLookup([](std::wstring& address) {
            address = L"127.0.0.1";
            return true;
        });
    }
    void TearDown() override { EndSend(); }

    // Also adds the path to the send list, which must not be empty when connecting. The check is
    // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    std::wstring Local(const std::string& name, const std::string& bytes)
    {
        std::wstring path = m_folder + L"\\" + Wide(name);
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        m_details.SendFiles.push_back(path);
        return path;
    }
    bool Connect(u_short port)
    {
        m_details.PeerFtpPort = port;
        // ConnectAndLogin refuses an empty list, so a test that adds its files later needs an
        // entry here. The placeholder is not sent, since the tests pass each path to
        // SendFileOnLine themselves.
        if (m_details.SendFiles.empty()) m_details.SendFiles.push_back(L"placeholder");
        int index = -1;
        if (!m_manager.StartTCPMgrs() || !m_manager.ConnectAndLogin(&index)) return false;
        CFTPClntControlPort* ctrl = nullptr;
        if (!m_manager.GetClntCtrlPort(index, false, &ctrl)) return false;
        // The sink can be attached only once the login has produced a control port, and it must be
        // in place before the first file or that file's reports would be missed.
        ctrl->SetProgressPage(&m_sink);
        return true;
    }
    // Runs from TearDown as well as from tests that end a send themselves, and also after a failed
    // Connect. Both calls must therefore cope with being repeated and with a send that never
    // started.
    void EndSend()
    {
        m_manager.CleanupClient();
        m_manager.StopTCPMgrs();
    }

    static int s_folders;
    // Members are destroyed in reverse order, so this one outlives the manager, as does m_details.
    // m_sink is declared last and goes first, so TearDown must have ended the send by then.
    WinsockSession m_winsock;
    std::wstring m_folder;
    CSendToCmdLineInfo m_details;
    CFTPClntConnMgr m_manager;
    RecordingSink m_sink;
};
int ClientFixture::s_folders = 0;

// --- Against pyftpdlib ---------------------------------------------------------------

class AgainstRefServer : public ClientFixture {
protected:
    // For "PLAIN" it reads FTP_REF_PLAIN_PORT and FTP_REF_PLAIN_ROOT. If either is unset it
    // returns false, which skips the test instead of failing it.
    bool Server(const char* name)
    {
        std::string prefix = std::string("FTP_REF_") + name;
        const char* port = getenv((prefix + "_PORT").c_str());
        const char* root = getenv((prefix + "_ROOT").c_str());
        if (!port || !root) return false;
        m_port = (u_short)atoi(port);
        m_root = Wide(root);
        // In the test bed the server is machine B, reached over the Wi-Fi Direct adapter.
        if (const char* host = getenv("FTP_REF_HOST")) {
            m_details.PeerAddress = Wide(host);
            m_manager.SetAddressLookup(LookupWifiDirectAddress);
        }
        return true;
    }
    // Reads the server's folder directly, so the root must be reachable as a path from this
    // machine. The marker text tells a file that was not stored from one stored empty.
    std::string Stored(const std::string& name)
    {
        std::string bytes;
        if (!ReadFileBytes(m_root + L"\\" + Wide(name), bytes)) return "<missing>";
        return bytes;
    }

    u_short m_port = 0;
    std::wstring m_root;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running. Within a loop it ends the remaining cases too.
#define NEED_SERVER(name) \
    if (!Server(name)) GTEST_SKIP() << "needs the reference servers (run through withrefservers.sh)"

TEST_F(AgainstRefServer, EveryFileArrivesWhole)
{
    NEED_SERVER("PLAIN");
    // 300,001 bytes end in a partial block, while blocks.bin ends exactly on a 16,384-byte
    // boundary. The mixed line ends would expose a text-mode transfer. The last name's literal is
    // split because "\x9f" followed directly by e would be read as one longer hex escape.
    struct File {
        std::string name, bytes;
    } files[] = {
        {"random.bin", RandomBytes(300'001, 1)},
        {"blocks.bin", RandomBytes(16384 * 3, 2)}, // ends with its last whole block
        {"text.txt", "first line\r\nsecond\r\n\r\nlast\n\r"},
        {"a name with spaces Gr\xc3\xbc\xc3\x9f" "e \xc3\xb1.dat", RandomBytes(5000, 3)},
    };
    for (const File& f : files) Local(f.name, f.bytes);
    ASSERT_TRUE(Connect(m_port));
    for (const File& f : files) {
        EXPECT_TRUE(m_manager.SendFileOnLine(m_folder + L"\\" + Wide(f.name))) << f.name;
        EXPECT_TRUE(m_sink.Done(Wide(f.name), f.bytes.size())) << f.name;
        // Compares inside EXPECT_TRUE so that a mismatch does not print the whole binary content.
        EXPECT_TRUE(Stored(f.name) == f.bytes) << f.name << " differs on the server";
    }
}

TEST_F(AgainstRefServer, EmptyAndMissingFilesSendNothing)
{
    NEED_SERVER("PLAIN");
    std::wstring empty = Local("empty.txt", "");
    std::wstring missing = m_folder + L"\\not there.txt";
    std::wstring after = Local("after.txt", "still sent");
    ASSERT_TRUE(Connect(m_port));
    EXPECT_TRUE(m_manager.SendFileOnLine(empty));
    EXPECT_TRUE(m_sink.For(L"empty.txt").empty()) << "an empty file is skipped and not reported";
    EXPECT_FALSE(m_manager.SendFileOnLine(missing));
    EXPECT_TRUE(m_sink.Failed(L"not there.txt"));
    EXPECT_EQ("<missing>", Stored("not there.txt")) << "a missing file is not stored as an empty one";
    // Shows that neither the skipped file nor the missing one leaves the control connection out of
    // step.
    EXPECT_TRUE(m_manager.SendFileOnLine(after));
    EXPECT_EQ("still sent", Stored("after.txt"));
}

TEST_F(AgainstRefServer, FileChangingWhileSentIsSentAsItEnds)
{
    NEED_SERVER("PLAIN");
    struct Case {
        const char* name;
        LONGLONG newSize; // the size it is given after the first block left
    } cases[] = {{"shrinks.bin", 160'000}, {"grows.bin", 600'000}};
    // By the first block's report at most nine blocks (147,456 bytes) have been read ahead:
    // the shrunk size lies beyond them, so the reader meets the file's new end.
    ASSERT_TRUE(Connect(m_port));
    for (const Case& c : cases) {
        std::string bytes = RandomBytes(300'000, 7);
        std::wstring path = Local(c.name, bytes);
        // The references stay valid because the callback runs during SendFileOnLine, within the
        // same loop pass.
        m_sink.onBlock = [&] {
            // The client still has the file open for reading, so this handle must share read
            // access or the open would fail.
            UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
            LARGE_INTEGER size;
            size.QuadPart = c.newSize;
            // A failed ASSERT leaves just the lambda; the send goes on and the comparison below
            // then fails as well.
            ASSERT_TRUE(file && SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get()));
        };
        EXPECT_TRUE(m_manager.SendFileOnLine(path)) << c.name;
        // Cuts the expected bytes to 160,000 or pads them with zeros to 600,000, since the part
        // added by SetEndOfFile reads as zeros on NTFS.
        bytes.resize((size_t)c.newSize, '\0');
        EXPECT_TRUE(Stored(c.name) == bytes) << c.name << ": not the file as it ended";
    }
}

TEST_F(AgainstRefServer, RefusalsFailTheirFileOnly)
{
    // The first two servers refuse every file, so the second one fails as well. The third cuts at
    // 100,000 bytes: a file of 300,000 hits that limit, while the 5 bytes of "small" pass under
    // it.
    struct Case {
        const char* server;
        size_t firstSize; // the first file fails, a small one after it is judged on its own
        bool secondSent;
    } cases[] = {
        {"NOALLO", 1000, false},   // 452 to every ALLO
        {"NOSTOR", 1000, false},   // 550 to every STOR
        {"CUTDATA", 300'000, true}, // data connection closed after 100000 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        NEED_SERVER(c.server);
        std::string first = std::string(c.server) + "-first.bin", second = std::string(c.server) + "-second.txt";
        std::wstring firstPath = Local(first, RandomBytes(c.firstSize, 9)), secondPath = Local(second, "small");
        ASSERT_TRUE(Connect(m_port));
        EXPECT_FALSE(m_manager.SendFileOnLine(firstPath));
        EXPECT_TRUE(m_sink.Failed(Wide(first)));
        EXPECT_FALSE(m_sink.Done(Wide(first), c.firstSize));
        EXPECT_EQ(c.secondSent, m_manager.SendFileOnLine(secondPath));
        EXPECT_EQ(c.secondSent, m_sink.Done(Wide(second), 5));
        EXPECT_EQ(!c.secondSent, m_sink.Failed(Wide(second)));
        // Each case uses another server, so the manager must be fully wound down before the next
        // Connect.
        EndSend();
    }
}

// Run at full timing: pyftpdlib answers a refused PASS after 3 s, which a scaled reply wait
// would take for no answer at all.
TEST_F(AgainstRefServer, RefusedLoginIsAFailedConnect)
{
    NEED_SERVER("NOLOGIN");
    Local("never.txt", "x");
    EXPECT_FALSE(Connect(m_port));
}

TEST_F(AgainstRefServer, AbortEndsTheFileAndTheRest)
{
    NEED_SERVER("PLAIN");
    // 4 MiB is 256 blocks of 16,384 bytes, so an abort at the first block's report comes with
    // nearly all of the file still to go.
    std::wstring big = Local("aborted.bin", RandomBytes(4u << 20, 11));
    std::wstring next = Local("next.txt", "not sent");
    ASSERT_TRUE(Connect(m_port));
    m_sink.onBlock = [&] { EXPECT_TRUE(m_manager.AbortSend()); };
    EXPECT_FALSE(m_manager.SendFileOnLine(big));
    EXPECT_TRUE(m_sink.Failed(L"aborted.bin"));
    // The abort holds for the rest of the send: a later file is reported as failed, not skipped in
    // silence.
    EXPECT_FALSE(m_manager.SendFileOnLine(next));
    EXPECT_TRUE(m_sink.Failed(L"next.txt"));
    EndSend();
    EXPECT_TRUE(m_sink.ended);
}

// --- Against the scripted server ------------------------------------------------------

class AgainstScripted : public ClientFixture {};

TEST_F(AgainstScripted, WireSequenceAndDataToTheControlPeer)
{
    ScriptedFtpServer server;
    server.greeting = "220-Welcome\r\n220-to a multi-line greeting\r\n220 ready\r\n";
    // All four lines must be consumed as one reply. If reading stopped at the first, the rest
    // would be taken as the answers to TYPE and the commands after it.
    server.replies["PASS"] = "230-Logged in\r\n230-line two\r\n230-line three\r\n230 end\r\n"; // one block
    server.passiveAddress = "10,9,8,7"; // another host: only its port may be used
    std::wstring path = Local("one.txt", "hello");
    u_short port = server.Start();
    ASSERT_TRUE(port);
    ASSERT_TRUE(Connect(port));
    EXPECT_TRUE(m_manager.SendFileOnLine(path));
    EndSend();
    server.Join();
    // PASV comes before ALLO, and ALLO carries the file's size, 5 for "hello". STOR names the file
    // without its local folder.
    std::vector<std::string> expected = {"USER anonymous", "PASS guestuser@", "TYPE I", "PASV", "ALLO 5", "STOR one.txt"};
    EXPECT_EQ(expected, server.commands);
    EXPECT_EQ("hello", server.stored["one.txt"]);
}

TEST_F(AgainstScripted, BadLoginRepliesFailTheConnect)
{
    std::string hugeGreeting;
    // Each line begins with "220-", so the reply stays open until the "220 done" that the case
    // appends. The client must read through more than 100 KiB and still log in.
    for (int i = 0; hugeGreeting.size() < 100 * 1024; ++i) hugeGreeting += "220-line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string greeting;
        bool closeAfterGreeting;
        std::string passReply;
        bool loggedIn;
    } cases[] = {
        {"garbage", "hello there\r\n", false, "", false},
        {"no greeting", "", false, "", false},
        {"closed mid-reply", "220-Welc", true, "", false},
        {"530 to PASS", "220 ok\r\n", false, "530 Login incorrect.\r\n", false},
        {"100 KiB greeting", hugeGreeting + "220 done\r\n", false, "", true},
        {"230 to USER", "220 ok\r\n", false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server;
        server.greeting = c.greeting;
        server.closeAfterGreeting = c.closeAfterGreeting;
        // An empty passReply keeps the server's own answer. Storing the empty text would mean
        // something else: an empty reply stands for silence, as in the PASV case of the next test.
        if (!c.passReply.empty()) server.replies["PASS"] = c.passReply;
        if (std::string(c.what) == "230 to USER") server.replies["USER"] = "230 No password needed.\r\n";
        u_short port = server.Start();
        ASSERT_TRUE(port);
        EXPECT_EQ(c.loggedIn, Connect(port));
        EndSend();
    }
}

TEST_F(AgainstScripted, BadTransferRepliesFailTheFile)
{
    // lastCommand shows where the client gave up: after a refused ALLO no STOR may follow. The 6
    // in "ALLO 6" is the length of "abcdef".
    struct Case {
        const char* what;
        std::map<std::string, std::string> replies;
        std::string finalReply;
        const char* lastCommand; // the last command the server saw
    } cases[] = {
        {"PASV never answered", {{"PASV", ""}}, "", "PASV"},
        {"PASV without address", {{"PASV", "227 No address today.\r\n"}}, "", "PASV"},
        {"ALLO refused", {{"ALLO", "452 Insufficient storage.\r\n"}}, "", "ALLO 6"},
        {"final before preliminary", {{"STOR", "226 Nothing to do.\r\n"}}, "", "STOR f.bin"},
        {"final reply 451", {}, "451 Local error.\r\n", "STOR f.bin"},
        {"final reply garbage", {}, "whatever\r\n", "STOR f.bin"},
        {"final reply never comes", {}, "", "STOR f.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server;
        server.replies = c.replies;
        server.finalReply = c.finalReply;
        // Gives the cases that fail earlier a good final reply, so that the file's failure can
        // come only from the reply under test. The "never comes" case keeps its silence.
        if (std::string(c.what) != "final reply never comes" && c.finalReply.empty())
            server.finalReply = "226 ok\r\n";
        std::wstring path = Local("f.bin", "abcdef");
        u_short port = server.Start();
        ASSERT_TRUE(port);
        ASSERT_TRUE(Connect(port));
        EXPECT_FALSE(m_manager.SendFileOnLine(path));
        EXPECT_TRUE(m_sink.Failed(L"f.bin"));
        EXPECT_FALSE(m_sink.Done(L"f.bin", 6));
        // Every case sends f.bin, so a failure left over from one case would satisfy the Failed
        // check of the next.
        m_sink.events.clear();
        EndSend();
        server.Join();
        ASSERT_FALSE(server.commands.empty());
        EXPECT_EQ(c.lastCommand, server.commands.back());
    }
}

// ALLO's answer may come after the client has gone on to STOR; it is taken as ALLO's.
TEST_F(AgainstScripted, LateAlloAnswerIsAlloAnswer)
{
    // A 202 to ALLO lets the file go on, while a 452 fails it even though STOR has already been
    // sent. In both cases the second file must succeed.
    struct Case {
        std::string alloReply;
        bool firstSent;
    } cases[] = {{"202 No storage needed.\r\n", true}, {"452 Insufficient storage.\r\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alloReply);
        ScriptedFtpServer server;
        server.firstReplies["ALLO"] = c.alloReply;
        // Twice the client's own wait makes sure that it has moved on before the answer arrives.
        // Were the late answer taken as STOR's, every later reply would be matched to the wrong
        // command.
        server.delays["ALLO"] = TimingMs(Timing::FtpClientAlloWait) * 2;
        std::wstring first = Local("late1.bin", "first"), second = Local("late2.bin", "second");
        u_short port = server.Start();
        ASSERT_TRUE(port);
        ASSERT_TRUE(Connect(port));
        EXPECT_EQ(c.firstSent, m_manager.SendFileOnLine(first));
        EXPECT_TRUE(m_manager.SendFileOnLine(second)) << "the next file starts in step";
        EndSend();
        server.Join();
        EXPECT_EQ("second", server.stored["late2.bin"]);
        // Compares two truths: late1.bin must hold "first" exactly when its send was expected to
        // succeed. The index operator yields an empty string for a file that was not stored.
        EXPECT_EQ(c.firstSent, server.stored["late1.bin"] == "first");
        m_sink.events.clear();
    }
}

// The receiver goes mid-file: its control connection is closed or reset while the data
// connection still takes bytes, slowly. The file fails as soon as the client waits on the
// data connection, not after the whole file went to a receiver that can no longer confirm it.
TEST_F(AgainstScripted, ControlConnectionGoneMidFileFailsTheFileAtOnce)
{
    const size_t size = 16u << 20; // well beyond what the sockets buffer
    std::wstring path = Local("vanishing.bin", RandomBytes(size, 21));
    for (auto drop : {ScriptedFtpServer::Drop::Close, ScriptedFtpServer::Drop::Reset}) {
        SCOPED_TRACE(drop == ScriptedFtpServer::Drop::Close ? "closed" : "reset");
        ScriptedFtpServer server;
        server.dropControlInStore = drop;
        u_short port = server.Start();
        ASSERT_TRUE(port);
        ASSERT_TRUE(Connect(port));
        EXPECT_FALSE(m_manager.SendFileOnLine(path));
        EXPECT_TRUE(m_sink.Failed(L"vanishing.bin"));
        server.Join();
        EXPECT_LT(server.droppedStoreBytes, size) << "the whole file went to a receiver that was gone";
        m_sink.events.clear();
        EndSend();
    }
}

TEST_F(AgainstScripted, SendWithoutConnectionSendsNothing)
{
    std::wstring path = Local("unsent.txt", "x");
    // Without a connection the call does nothing and still returns true, so its result alone does
    // not prove that a file was sent.
    EXPECT_TRUE(m_manager.SendFileOnLine(path));
    EXPECT_TRUE(m_sink.events.empty());
    m_details.SendFiles.clear();
    EXPECT_FALSE(m_manager.ConnectAndLogin(nullptr)) << "no files: no connect";
}

} // namespace
