// The receive server on a loopback address of its own, driven over real sockets: replies,
// stores and their outcomes, refused names, clashes, peers and data connections that are
// not the sender's, bad input and stop during a transfer.
#include "FTPServerControlPort.h"
#include "FTPSrvrConnMgr.h"
#include "LineTestSupport.h"
#include "SockAddr.h"
#include "Timing.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <ws2tcpip.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

const char* kPeer = "127.0.0.1";     // the connected Wi-Fi Direct peer
const char* kStranger = "127.0.0.2"; // another address of the same machine

// An address per test: a closed connection leaves TIME_WAIT rows on the address's port 21.
std::wstring RunAddress()
{
    static unsigned next = [] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        // Two of these programs may run at once: the process id keeps them apart.
        return (unsigned)((now.QuadPart / 1000 + GetCurrentProcessId() * 977ull) % 62500);
    }();
    unsigned n = next++ % 62500;
    return L"127.78." + std::to_wstring(n / 250 % 250 + 1) + L"." + std::to_wstring(n % 250 + 2);
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class RecordingSink : public IRecvProgressSink {
public:
    struct Event {
        char kind; // 'u' update, 'c' complete, 'f' failed
        std::wstring name;
        DWORD percent;
        uint64_t bytes;
    };
    void UpdateProgress(const std::wstring& name, DWORD percent, uint64_t bytes, DWORD) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        events.push_back({percent == 100 && bytes == 0 ? 'c' : 'u', name, percent, bytes});
    }
    void MarkFileFailed(const std::wstring& name) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        events.push_back({'f', name, 0, 0});
    }
    // The completion or failure of the name: 'c', 'f' or 0.
    char Outcome(const std::wstring& name)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name && it->kind != 'u') return it->kind;
        return 0;
    }
    std::vector<Event> Copy()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return events;
    }

private:
    std::mutex m_lock;
    std::vector<Event> events;
};

// A plain client socket, bound to a chosen source address.
class Client {
public:
    bool Connect(const std::wstring& address, u_short port, const char* source = kPeer)
    {
        s.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in from = {}, to = {};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        DWORD limit = 10000;
        setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, (const char*)&limit, sizeof limit);
        return bind(s.Get(), (sockaddr*)&from, sizeof from) == 0 && MakeIpv4Address(address, port, to) &&
               connect(s.Get(), (sockaddr*)&to, sizeof to) == 0;
    }
    bool Send(const std::string& bytes)
    {
        return send(s.Get(), bytes.data(), (int)bytes.size(), 0) == (int)bytes.size();
    }
    // Everything up to and with the next final reply line ("ddd " ... CR LF); empty on time-out
    // or close.
    std::string Reply(DWORD limitMs = 10000)
    {
        DWORD limit = limitMs;
        setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, (const char*)&limit, sizeof limit);
        for (;;) {
            size_t start = 0, end;
            while ((end = m_buffer.find("\r\n", start)) != std::string::npos) {
                std::string line = m_buffer.substr(start, end - start);
                if (line.size() >= 4 && isdigit((unsigned char)line[0]) && isdigit((unsigned char)line[1]) &&
                    isdigit((unsigned char)line[2]) && line[3] == ' ') {
                    std::string reply = m_buffer.substr(0, end + 2);
                    m_buffer.erase(0, end + 2);
                    return reply;
                }
                start = end + 2;
            }
            char chunk[4096];
            int n = recv(s.Get(), chunk, sizeof chunk, 0);
            if (n <= 0) return std::string();
            m_buffer.append(chunk, (size_t)n);
        }
    }
    std::string Command(const std::string& line, DWORD limitMs = 10000)
    {
        return Send(line + "\r\n") ? Reply(limitMs) : std::string();
    }
    // What arrives until the server closes (a data connection's listing).
    std::string ReadToEnd()
    {
        std::string all;
        char chunk[4096];
        int got;
        while ((got = recv(s.Get(), chunk, sizeof chunk, 0)) > 0) all.append(chunk, (size_t)got);
        return all;
    }
    // True when the server closed the connection without a byte (a reset when bytes of
    // ours were left unread).
    bool ClosedSilently(DWORD limitMs = 5000)
    {
        DWORD limit = limitMs;
        setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, (const char*)&limit, sizeof limit);
        char c;
        int n = recv(s.Get(), &c, 1, 0);
        return n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT);
    }
    void Abort() // a client that vanishes: RST
    {
        linger l = {1, 0};
        setsockopt(s.Get(), SOL_SOCKET, SO_LINGER, (const char*)&l, sizeof l);
        s.Reset();
    }

    UniqueSocket s;

private:
    std::string m_buffer;
};

u_short PassivePort(const std::string& reply)
{
    unsigned a, b, c, d, p1, p2;
    if (sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d, &p1, &p2) != 6) return 0;
    return (u_short)(p1 * 256 + p2);
}

std::string Bytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(count, '\0');
    for (auto& c : data) c = (char)random();
    return data;
}

class FtpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"ftpsrv-" + address + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        Start();
    }
    void TearDown() override
    {
        manager.reset();
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do DeleteFileW((folder + entry.cFileName).c_str());
            while (FindNextFileW(find, &entry));
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }
    // Without a sink: the receive process has not taken the first request yet.
    void Start(bool withSink = true)
    {
        manager = std::make_unique<CFTPSrvrConnMgr>(
            [](const std::wstring& a, std::wstring& name) {
                if (a != L"127.0.0.1") return false;
                name = L"Peer device";
                return true;
            },
            [this](std::wstring& a) {
                a = address;
                return true;
            });
        manager->SetReceiveFolder(folder);
        if (withSink) manager->AttachRecvPage(&sink);
        ASSERT_TRUE(manager->StartServer()) << Narrow(address);
    }
    bool Login(Client& c)
    {
        return c.Connect(address, 21) && c.Reply().rfind("220 ", 0) == 0 && c.Command("USER anonymous").rfind("331", 0) == 0 &&
               c.Command("PASS guestuser@").find("230 \r\n") != std::string::npos;
    }
    void TwoSendersLoggedIn(Client& first, Client& second);
    bool OpenData(Client& c, Client& data, const char* source = kPeer)
    {
        u_short port = PassivePort(c.Command("PASV"));
        return port && data.Connect(address, port, source);
    }
    std::string Stored(const std::wstring& name)
    {
        std::ifstream f(std::filesystem::path(folder + name), std::ios::binary);
        if (!f) return "<absent>";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Exists(const std::wstring& name) { return GetFileAttributesW((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES; }
    void Put(const std::wstring& name, const std::string& data)
    {
        std::ofstream(std::filesystem::path(folder + name), std::ios::binary) << data;
    }

    WinsockSession winsock;
    std::wstring address = RunAddress();
    std::wstring folder;
    RecordingSink sink;
    std::unique_ptr<CFTPSrvrConnMgr> manager;
};

struct ReplyCase {
    const char* line;
    const char* reply; // the whole reply, exact
};

TEST_F(FtpServer, RepliesBeforeAndAfterLogin)
{
    Client c;
    ASSERT_TRUE(c.Connect(address, 21));
    EXPECT_EQ(c.Reply(), "220 Wi-Fi Direct FTP server. Please connect by providing the authentication details\r\n");
    const ReplyCase before[] = {
        {"STOR x.txt", "530 Please login with USER and PASS\r\n"},
        {"LIST", "530 Please login with USER and PASS\r\n"},
        {"PASV", "530 Please login with USER and PASS\r\n"},
        {"AB", "530 Please login with USER and PASS\r\n"},
        {"pass anything", "230-Logon successful\r\nWelcome to Wi-Fi Direct FTP Server\r\nThis server runs ONLY IN "
                          "PASSIVE MODE\r\nPlease connect to PORT 1024 for data transfers IN PASSIVE MODE\r\n230 \r\n"},
    };
    for (const auto& r : before) EXPECT_EQ(c.Command(r.line), r.reply) << r.line;
    const ReplyCase after[] = {
        {"SYST", "215 DOS/360-Windows 7 Operating system based FTP Server\r\n"},
        {"TYPE I", "200 Type set to I\r\n"},
        {"PWD", "257 \"/\" is current directory\r\n"},
        {"XCUP", "250 Okay\r\n"},
        {"CDUP", "502 Command not implemented\r\n"},
        {"CWD", "250 Okay\r\n"},
        {"PORT 127,0,0,1,4,1", "502 Command not implemented. Server running only in PASSIVE (PASV) mode\r\n"},
        {"OPTS UTF8 ON", "200 UTF8 mode always enabled\r\n"},
        {"STAT", "211-Status details\r\nRetrieved 0 bytes\r\n211 End of Status\r\n"},
        {"STAT a\\b", "450 Cannot access file\r\n"},
        {"ALLO", "202 ALLO response\r\n"},
        {"ALLO 0", "202 ALLO response\r\n"},
        {"ALLO 12abc", "202 ALLO response\r\n"},
        {"ALLO -5", "202 ALLO response\r\n"},
        {"ALLO 99999999999999999999999", "452 ALLO command not accepted\r\n"},
        {"ALLO 1000", "200 ALLO command accepted\r\n"},
        {"ALLO 18446744073709551615", "452 ALLO command not accepted\r\n"},
        {"AB", "500 Invalid FTP command or FTP command not understood\r\n"},
        {"EPSV", "502 Command not implemented\r\n"},
        {"ABOR", "226 ABOR command successful\r\n"},
        {"QUIT", "221 Goodbye\r\n"},
        {"NOOP", "200 NOOP command successful\r\n"}, // QUIT leaves the connection open
    };
    for (const auto& r : after) EXPECT_EQ(c.Command(r.line), r.reply) << r.line;
}

// TYPE alone, OPTS with one word and SIZE alone get no reply: the next command's comes next.
TEST_F(FtpServer, CommandsWithoutArgumentsThatGetNoReply)
{
    Client c;
    ASSERT_TRUE(Login(c));
    for (const char* silent : {"TYPE", "OPTS UTF8", "SIZE", "MDTM"})
        EXPECT_EQ(c.Command(std::string(silent) + "\r\nNOOP"), "200 NOOP command successful\r\n") << silent;
}

TEST_F(FtpServer, BadInputIsAnsweredAndTheServerStaysReady)
{
    Client c;
    ASSERT_TRUE(Login(c));
    EXPECT_EQ(c.Command(std::string(600, 'A')), "500 Invalid FTP command or FTP command not understood\r\n");
    EXPECT_EQ(c.Command(std::string("NO\0OP\xff\xfe", 8)), "502 Command not implemented\r\n");
    EXPECT_EQ(c.Command(std::string(40000, 'x')), "500 Invalid FTP command or FTP command not understood\r\n");
    std::string noise = Bytes(3000, 7);
    for (auto& ch : noise)
        if (ch == '\n') ch = ' ';
    ASSERT_TRUE(c.Send(noise + "\r\n"));
    EXPECT_FALSE(c.Reply().empty());
    // Without CR LF a block is one command.
    ASSERT_TRUE(c.Send("NOOP"));
    EXPECT_EQ(c.Reply(), "200 NOOP command successful\r\n");
    c.Abort();
    Client next;
    EXPECT_TRUE(WaitUntil([&] { return manager->GetCtrlPortCount() == 0; }));
    EXPECT_TRUE(Login(next));
}

struct StoreCase {
    const char* what;
    const char* allo;   // sent before PASV, or null
    size_t size;
    size_t sent;        // bytes sent before the end
    char end;           // 'c' close, 'r' reset, 's' stall (stop sending, keep open)
    const char* reply;  // first three characters of the final reply
    bool stored;        // the file holds all that was sent
    char outcome;       // what the page heard: 'c' or 'f'
};

TEST_F(FtpServer, StoresAndTheirOutcomes)
{
    const StoreCase cases[] = {
        {"plain", nullptr, 300000, 300000, 'c', "226", true, 'c'},
        {"empty", nullptr, 0, 0, 'c', "226", true, 'c'},
        {"announced, exact", "ALLO 70001", 70001, 70001, 'c', "226", true, 'c'},
        {"announced, one byte short", "ALLO 70001", 70001, 70000, 'c', "550", true, 'f'},
        {"announced, one byte more", "ALLO 70001", 70002, 70002, 'c', "550", true, 'f'},
        {"twice the announced size", "ALLO 1000", 2000, 2000, 'c', "550", true, 'f'},
        // Counted in 32 bits the size would be 100, and 5000 bytes would pass as complete.
        {"announced above 4 GiB", "ALLO 4294967396", 5000, 5000, 'c', "550", true, 'f'},
        // Wine shows a reset as an orderly close; the announced size still tells.
        {"peer vanishes mid-file", "ALLO 400000", 400000, 100000, 'r', "550", false, 'f'},
        {"peer stops sending", nullptr, 400000, 100000, 's', "550", false, 'f'},
    };
    int n = 0;
    for (const auto& k : cases) {
        Client c, data;
        ASSERT_TRUE(Login(c)) << k.what;
        // A machine with less free space refuses the size; the store still checks against it.
        if (k.allo) {
            EXPECT_NE(c.Command(k.allo).find("ALLO command"), std::string::npos) << k.what;
        }
        ASSERT_TRUE(OpenData(c, data)) << k.what;
        std::wstring name = L"store" + std::to_wstring(n++) + L".bin";
        EXPECT_EQ(c.Command("STOR " + Narrow(name)), "150 STOR connection accepted\r\n") << k.what;
        std::string payload = Bytes(k.size, n);
        EXPECT_TRUE(data.Send(payload.substr(0, k.sent))) << k.what;
        if (k.end == 'c') data.s.Reset();
        if (k.end == 'r') data.Abort();
        EXPECT_EQ(c.Reply(30000).substr(0, 3), k.reply) << k.what;
        if (k.stored) {
            EXPECT_EQ(Stored(name), payload.substr(0, k.sent)) << k.what;
        }
        EXPECT_EQ(sink.Outcome(name), k.outcome) << k.what;
    }
}

// A client that sends the whole file and closes before it reads the 150 loses no tail.
TEST_F(FtpServer, SendAndCloseAtOnceLosesNothing)
{
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    std::string payload = Bytes(2 << 20, 3);
    ASSERT_TRUE(c.Send("STOR fast.bin\r\n"));
    ASSERT_TRUE(data.Send(payload));
    data.s.Reset();
    EXPECT_EQ(c.Reply(), "150 STOR connection accepted\r\n");
    EXPECT_EQ(c.Reply(30000), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"fast.bin"), payload);
}

// The whole file and its end reach the server before the STOR does: the store finds both
// waiting at once and still takes every block before it honours the end.
TEST_F(FtpServer, DataThatEndedBeforeItsStoreIsStoredWhole)
{
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    std::string payload = Bytes(512 << 10, 9);
    ASSERT_TRUE(data.Send(payload));
    ASSERT_EQ(shutdown(data.s.Get(), SD_SEND), 0);
    // The server's line has read up to the end once it closes its side in turn.
    EXPECT_TRUE(data.ClosedSilently(30000));
    EXPECT_EQ(c.Command("STOR ended.bin"), "150 STOR connection accepted\r\n");
    EXPECT_EQ(c.Reply(30000), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"ended.bin"), payload);
    EXPECT_EQ(sink.Outcome(L"ended.bin"), 'c');
}

TEST_F(FtpServer, RefusedNamesStoreNothing)
{
    Client c;
    ASSERT_TRUE(Login(c));
    for (const char* name : {"..\\x", "C:x", "a:b", ".", "..", "nul.jpg", "COM1", "con.txt", "dot.", "a|b", "q?"}) {
        EXPECT_EQ(c.Command(std::string("STOR ") + name), "550 Requested action aborted. Local error in processing\r\n")
            << name;
    }
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &entry);
    int files = 0;
    do files += !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (FindNextFileW(find, &entry));
    FindClose(find);
    EXPECT_EQ(files, 0);
    EXPECT_TRUE(sink.Copy().empty());
}

// A user's own file is never replaced, nor another sender's: the store goes to a free name,
// which the page hears. A sender's re-send of a name it stored replaces its own file.
TEST_F(FtpServer, NameClashKeepsTheUsersAndOtherSendersFiles)
{
    Put(L"report.txt", "the user's own");
    struct Step {
        int sender; // a new number: a new control connection, after the last one closed
        const char* name;
        const char* data;
        const wchar_t* storedAs;
    };
    const Step steps[] = {
        {1, "report.txt", "first", L"report_1.txt"},
        {1, "report_1.txt", "first, sent again", L"report_1.txt"},
        {2, "report_1.txt", "second", L"report_1_1.txt"},
        {2, "report.txt", "second's report", L"report_2.txt"},
        {3, "report_2.txt", "third", L"report_2_1.txt"},
        {3, "report_2_1.txt", "third, sent again", L"report_2_1.txt"},
    };
    std::unique_ptr<Client> c;
    int sender = 0;
    for (const auto& step : steps) {
        if (step.sender != sender) {
            c = std::make_unique<Client>();
            ASSERT_TRUE(Login(*c)) << step.data;
            sender = step.sender;
        }
        Client data;
        ASSERT_TRUE(OpenData(*c, data)) << step.data;
        EXPECT_EQ(c->Command(std::string("STOR ") + step.name).substr(0, 3), "150") << step.data;
        data.Send(step.data);
        data.s.Reset();
        EXPECT_EQ(c->Reply().substr(0, 3), "226") << step.data;
        EXPECT_EQ(sink.Outcome(step.storedAs), 'c') << step.data;
    }
    const std::pair<const wchar_t*, const char*> kept[] = {
        {L"report.txt", "the user's own"}, {L"report_1.txt", "first, sent again"}, {L"report_1_1.txt", "second"},
        {L"report_2.txt", "second's report"}, {L"report_2_1.txt", "third, sent again"}};
    for (const auto& file : kept) EXPECT_EQ(Stored(file.first), file.second) << Narrow(file.first);
    EXPECT_EQ(sink.Outcome(L"report.txt"), 0);
}

// Two senders logged in at once: the first has stored a file, which let the second in.
void FtpServer::TwoSendersLoggedIn(Client& first, Client& second)
{
    Client opening;
    ASSERT_TRUE(Login(first));
    ASSERT_TRUE(second.Connect(address, 21));
    ASSERT_TRUE(OpenData(first, opening)); // lets the second sender in
    EXPECT_EQ(second.Reply().substr(0, 4), "220 ");
    EXPECT_EQ(second.Command("USER anonymous").substr(0, 3), "331");
    EXPECT_NE(second.Command("PASS x").find("230 \r\n"), std::string::npos);
    EXPECT_EQ(first.Command("STOR opening.bin").substr(0, 3), "150");
    opening.s.Reset();
    EXPECT_EQ(first.Reply().substr(0, 3), "226");
}

// Two senders at once store one name: the later store goes to a free name, and both files
// arrive whole under names the page hears.
TEST_F(FtpServer, TwoSendersAtOnceWithOneNameKeepBothFiles)
{
    Client first, second, firstData, secondData;
    ASSERT_NO_FATAL_FAILURE(TwoSendersLoggedIn(first, second));

    u_short firstPort = PassivePort(first.Command("PASV"));
    ASSERT_NE(firstPort, 0);
    ASSERT_TRUE(second.Send("PASV\r\n"));
    ASSERT_TRUE(firstData.Connect(address, firstPort));
    u_short secondPort = PassivePort(second.Reply());
    ASSERT_NE(secondPort, 0);
    ASSERT_TRUE(secondData.Connect(address, secondPort));

    std::string mine = Bytes(200000, 21), theirs = Bytes(150000, 22);
    // The second sender's store claims the name first: both stores are then in flight.
    EXPECT_EQ(second.Command("STOR same name.bin"), "150 STOR connection accepted\r\n");
    EXPECT_EQ(first.Command("STOR same name.bin"), "150 STOR connection accepted\r\n");
    firstData.Send(mine);
    secondData.Send(theirs);
    firstData.s.Reset();
    secondData.s.Reset();
    EXPECT_EQ(first.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(second.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"same name.bin"), theirs);
    EXPECT_EQ(Stored(L"same name_1.bin"), mine);
    EXPECT_EQ(sink.Outcome(L"same name.bin"), 'c');
    EXPECT_EQ(sink.Outcome(L"same name_1.bin"), 'c');

    // Each sender's re-send replaces its own file only.
    for (Client* c : {&first, &second}) {
        Client data;
        ASSERT_TRUE(OpenData(*c, data));
        EXPECT_EQ(c->Command("STOR " + std::string(c == &first ? "same name_1.bin" : "same name.bin")).substr(0, 3),
                  "150");
        data.Send(c == &first ? "mine again" : "theirs again");
        data.s.Reset();
        EXPECT_EQ(c->Reply().substr(0, 3), "226");
    }
    EXPECT_EQ(Stored(L"same name.bin"), "theirs again");
    EXPECT_EQ(Stored(L"same name_1.bin"), "mine again");
}

TEST_F(FtpServer, UniqueStoreTakesTheFirstFreeName)
{
    Put(L"photo.jpg", "a");
    Put(L"photo_1.jpg", "b");
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOU photo.jpg"), "150 STOU connection accepted\r\n");
    data.Send("c");
    data.s.Reset();
    EXPECT_EQ(c.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"photo_2.jpg"), "c");
    EXPECT_EQ(sink.Outcome(L"photo_2.jpg"), 'c');
}

TEST_F(FtpServer, ListWithoutADataConnectionTimesOutAndASecondPasvQueuesOnce)
{
    Client c;
    ASSERT_TRUE(Login(c));
    EXPECT_EQ(c.Command("PASV").substr(0, 4), "227 ");
    EXPECT_EQ(c.Command("PASV").substr(0, 4), "227 ");
    EXPECT_EQ(c.Command("LIST", 60000), "450 Connection timedout\r\n");
    Client data;
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR after.bin").substr(0, 3), "150");
    data.Send("after");
    data.s.Reset();
    EXPECT_EQ(c.Reply(), "226 File transfer complete\r\n");
}

TEST_F(FtpServer, ListingAndSizesShowOnlyReceivedFiles)
{
    Put(L"private.doc", "not for the peer");
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR got.bin").substr(0, 3), "150");
    data.Send("12345");
    data.s.Reset();
    EXPECT_EQ(c.Reply().substr(0, 3), "226");
    EXPECT_EQ(c.Command("SIZE got.bin"), "213 5\r\n");
    EXPECT_EQ(c.Command("SIZE private.doc"), "450 Cannot access file\r\n");
    Client list;
    ASSERT_TRUE(OpenData(c, list));
    EXPECT_EQ(c.Command("LIST"), "150 LIST Connection accepted\r\n");
    std::string listing = list.ReadToEnd();
    EXPECT_EQ(c.Reply(), "226 List Command successful\r\n");
    EXPECT_NE(listing.find(" got.bin\r\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("private"), std::string::npos) << listing;
}

// A listing goes out whole up to the largest one the dialect sends; a larger one is refused
// after its 150, with nothing on the data connection.
TEST_F(FtpServer, ListingGoesOutWholeUpToItsLimit)
{
    struct Case {
        int files;
        const char* reply;
    };
    const Case cases[] = {
        {150, "226 List Command successful\r\n"},                             // some 15 KB
        {400, "550 Requested action aborted. Local error in processing\r\n"}, // some 40 KB
    };
    Client c;
    ASSERT_TRUE(Login(c));
    auto name = [](int i) {
        char text[64];
        snprintf(text, sizeof text, "listed file %03d with a name of some length.bin", i);
        return std::string(text);
    };
    int made = 0;
    for (const auto& k : cases) {
        for (; made < k.files; ++made) {
            std::wstring file = Wide(name(made));
            Put(file, "x");
            manager->ReceivedFiles().Add(file, 0); // as if received in this receive process
        }
        Client list;
        ASSERT_TRUE(OpenData(c, list)) << k.files;
        EXPECT_EQ(c.Command("LIST"), "150 LIST Connection accepted\r\n") << k.files;
        std::string listing = list.ReadToEnd();
        EXPECT_EQ(c.Reply(), k.reply) << k.files;
        if (k.reply[0] == '5') {
            EXPECT_EQ(listing, "") << k.files;
            continue;
        }
        EXPECT_GT(listing.size(), 14000u);
        EXPECT_LE(listing.size(), (size_t)CFTPStrUtils::MaxListingChars + 1);
        EXPECT_EQ(listing.substr(listing.size() - 2), "\r\n");
        for (int i = 0; i < k.files; ++i)
            EXPECT_NE(listing.find(" " + name(i) + "\r\n"), std::string::npos) << name(i);
    }
}

TEST_F(FtpServer, ControlConnectionFromAnAddressThatIsNoPeerIsClosed)
{
    Client stranger;
    ASSERT_TRUE(stranger.Connect(address, 21, kStranger));
    EXPECT_TRUE(stranger.ClosedSilently());
    Client c;
    EXPECT_TRUE(Login(c));
}

TEST_F(FtpServer, FloodOfConnectionsFromAnotherAddressLeavesTheServerReady)
{
    std::vector<Client> flood(60);
    for (auto& f : flood) ASSERT_TRUE(f.Connect(address, 21, kStranger));
    for (auto& f : flood) EXPECT_TRUE(f.ClosedSilently());
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR after-flood.bin").substr(0, 3), "150");
    data.Send("kept");
    data.s.Reset();
    EXPECT_EQ(c.Reply(), "226 File transfer complete\r\n");
}

// The data connection of another address is closed; the sender's own is then taken.
TEST_F(FtpServer, DataConnectionFromAnotherAddressIsRefused)
{
    Client c, forged, data;
    ASSERT_TRUE(Login(c));
    u_short port = PassivePort(c.Command("PASV"));
    ASSERT_TRUE(forged.Connect(address, port, kStranger));
    forged.Send("forged bytes");
    EXPECT_TRUE(forged.ClosedSilently());
    ASSERT_TRUE(data.Connect(address, port, kPeer));
    EXPECT_EQ(c.Command("STOR real.bin"), "150 STOR connection accepted\r\n");
    data.Send("real bytes");
    data.s.Reset();
    EXPECT_EQ(c.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"real.bin"), "real bytes");
}

// A store or listing with no PASV before it has no data connection coming: it is told so at
// once. After a PASV whose data connection never comes, the store times out.
TEST_F(FtpServer, StoreWithoutADataConnection)
{
    Client c;
    ASSERT_TRUE(Login(c));
    EXPECT_EQ(c.Command("STOR never.bin", 5000), "425 Use PASV first\r\n");
    EXPECT_EQ(c.Command("LIST", 5000), "425 Use PASV first\r\n");
    EXPECT_FALSE(Exists(L"never.bin"));
    EXPECT_EQ(c.Command("PASV").substr(0, 4), "227 ");
    EXPECT_EQ(c.Command("STOR never.bin", 60000), "550 Connection timedout\r\n");
    EXPECT_EQ(c.Command("STOR never.bin", 5000), "425 Use PASV first\r\n");
    EXPECT_EQ(c.Command("NOOP"), "200 NOOP command successful\r\n");
}

// One control connection at a time while it works; a second is taken once the first has its
// data line. The first's commands come in one block: it is never idle.
TEST_F(FtpServer, SecondControlConnectionBeforeAndAfterADataConnection)
{
    Client first, second, data;
    ASSERT_TRUE(first.Connect(address, 21));
    ASSERT_EQ(first.Reply().substr(0, 4), "220 ");
    ASSERT_TRUE(first.Send("USER anonymous\r\nPASS x\r\nPASV\r\nSTOR one.bin\r\n"));
    EXPECT_EQ(first.Reply().substr(0, 4), "331 ");
    EXPECT_NE(first.Reply().find("230 \r\n"), std::string::npos);
    u_short port = PassivePort(first.Reply());
    ASSERT_NE(port, 0);
    ASSERT_TRUE(second.Connect(address, 21));
    EXPECT_TRUE(second.Reply(300).empty()); // waits in the listen queue: the store waits for its data
    ASSERT_TRUE(data.Connect(address, port));
    EXPECT_EQ(first.Reply().substr(0, 3), "150");
    EXPECT_EQ(second.Reply().substr(0, 4), "220 ");
    data.Send("one");
    data.s.Reset();
    EXPECT_EQ(first.Reply().substr(0, 3), "226");
    EXPECT_EQ(Stored(L"one.bin"), "one");
}

// A session that logged in, asked for PASV and went quiet lets the next sender of its machine
// in and leaves it the data port; after the idle limit it is closed.
TEST_F(FtpServer, AnIdleSessionKeepsNoSenderOut)
{
    Client idle, sender, data;
    ASSERT_TRUE(Login(idle));
    ASSERT_NE(PassivePort(idle.Command("PASV")), 0);
    ASSERT_TRUE(sender.Connect(address, 21));
    ASSERT_EQ(sender.Reply(30000).substr(0, 4), "220 ");
    ASSERT_EQ(sender.Command("USER anonymous").substr(0, 3), "331");
    ASSERT_NE(sender.Command("PASS x").find("230 \r\n"), std::string::npos);
    u_short port = PassivePort(sender.Command("PASV", 30000));
    ASSERT_NE(port, 0);
    ASSERT_TRUE(data.Connect(address, port));
    EXPECT_EQ(sender.Command("STOR mine.bin"), "150 STOR connection accepted\r\n");
    // The store outlasts the idle limit, a byte at a time well within the data's own limit:
    // a long store is no idle time of its session.
    ULONGLONG end = GetTickCount64() + TimingMs(Timing::FtpSessionIdleLimit) + TimingMs(Timing::FtpIdleYieldWait);
    std::string sent;
    while (GetTickCount64() < end && data.Send("x")) {
        sent += 'x';
        Sleep(TimingMs(Timing::FtpDataIdleWait) / 10);
    }
    data.s.Reset();
    EXPECT_EQ(sender.Reply(), "226 File transfer complete\r\n");
    EXPECT_TRUE(sender.Reply(500).empty()); // not closed for the time of its store
    EXPECT_EQ(sender.Command("NOOP"), "200 NOOP command successful\r\n");
    EXPECT_EQ(Stored(L"mine.bin"), sent);
    EXPECT_EQ(idle.Reply(120000), "421 Timeout: no command, closing control connection\r\n");
    EXPECT_TRUE(idle.ClosedSilently());
}

// While the first sender's data connection is due, a PASV of its machine's second sender is
// told to try again instead of waiting in silence.
TEST_F(FtpServer, ASecondPasvOfOneMachineWhileTheFirstsDataIsDueIsToldToTryAgain)
{
    Client first, second, firstData;
    ASSERT_NO_FATAL_FAILURE(TwoSendersLoggedIn(first, second));
    // The first waits in its store for its data connection: it is not idle.
    ASSERT_TRUE(first.Send("PASV\r\nSTOR first.bin\r\n"));
    u_short port = PassivePort(first.Reply());
    ASSERT_NE(port, 0);
    EXPECT_EQ(second.Command("PASV", 60000), "425 Data connection busy, try again\r\n");
    ASSERT_TRUE(firstData.Connect(address, port));
    EXPECT_EQ(first.Reply(), "150 STOR connection accepted\r\n");
    firstData.Send("first");
    firstData.s.Reset();
    EXPECT_EQ(first.Reply(), "226 File transfer complete\r\n");
    EXPECT_NE(PassivePort(second.Command("PASV")), 0);
}

// Two senders on one machine reach the one data port from one address: the second PASV is
// answered once the first sender's data connection is there, so none takes the other's.
TEST_F(FtpServer, TwoSendersOfOneMachineEachStoreTheirOwnData)
{
    Client first, second, firstData, secondData;
    ASSERT_NO_FATAL_FAILURE(TwoSendersLoggedIn(first, second));

    u_short firstPort = PassivePort(first.Command("PASV"));
    ASSERT_NE(firstPort, 0);
    ASSERT_TRUE(second.Send("PASV\r\n"));
    // Its turn comes with the first's data connection.
    ASSERT_TRUE(firstData.Connect(address, firstPort));
    u_short secondPort = PassivePort(second.Reply());
    ASSERT_NE(secondPort, 0);
    ASSERT_TRUE(secondData.Connect(address, secondPort));

    std::string mine = Bytes(200000, 11), theirs = Bytes(150000, 12);
    EXPECT_EQ(second.Command("STOR second.bin").substr(0, 3), "150");
    EXPECT_EQ(first.Command("STOR first.bin").substr(0, 3), "150");
    firstData.Send(mine);
    secondData.Send(theirs);
    firstData.s.Reset();
    secondData.s.Reset();
    EXPECT_EQ(first.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(second.Reply(), "226 File transfer complete\r\n");
    EXPECT_EQ(Stored(L"first.bin"), mine);
    EXPECT_EQ(Stored(L"second.bin"), theirs);
}

TEST_F(FtpServer, TwoFilesBackToBackOnOneConnection)
{
    Client c;
    ASSERT_TRUE(Login(c));
    for (int i = 0; i < 2; ++i) {
        Client data;
        ASSERT_TRUE(OpenData(c, data));
        std::string name = "b2b" + std::to_string(i) + ".bin", payload = Bytes(100000 + i, i);
        EXPECT_EQ(c.Command("STOR " + name).substr(0, 3), "150");
        data.Send(payload);
        data.s.Reset();
        EXPECT_EQ(c.Reply(), "226 File transfer complete\r\n");
        EXPECT_EQ(Stored(std::wstring(name.begin(), name.end())), payload);
    }
}

// The first store without a page asks the receive process for one and goes on once it was
// taken, so that the page hears of that very file.
TEST_F(FtpServer, FirstStoreWaitsForTheReceiveProcessToTakeItsRequest)
{
    manager->AttachRecvPage(nullptr);
    int taken = -2;
    std::thread process([&] {
        if (WaitForSingleObject(manager->RecvRequestedEvent(), 30000) != WAIT_OBJECT_0) return;
        EXPECT_FALSE(IsSet(manager->RecvTakenEvent()));
        manager->AttachRecvPage(&sink);
        taken = manager->PopRecvRequest();
    });
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR first.bin").substr(0, 3), "150");
    data.Send(Bytes(1000, 5));
    data.s.Reset();
    EXPECT_EQ(c.Reply(30000), "226 File transfer complete\r\n");
    process.join();
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(IsSet(manager->RecvTakenEvent()));
    EXPECT_EQ(sink.Outcome(L"first.bin"), 'c');
}

// However late the receive process takes the first request, the page hears of that file.
TEST_F(FtpServer, FirstFileIsReportedHoweverLateItsRequestIsTaken)
{
    manager.reset();
    Start(false);
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR early.bin", 30000).substr(0, 3), "150");
    data.Send("early");
    data.s.Reset();
    EXPECT_EQ(c.Reply(30000), "226 File transfer complete\r\n");
    EXPECT_TRUE(IsSet(manager->RecvRequestedEvent()));
    manager->AttachRecvPage(&sink);
    EXPECT_EQ(manager->PopRecvRequest(), 0);
    EXPECT_EQ(sink.Outcome(L"early.bin"), 'c');
    // Detached later, the page hears nothing more.
    manager->AttachRecvPage(nullptr);
    Client next;
    ASSERT_TRUE(OpenData(c, next));
    EXPECT_EQ(c.Command("STOR later.bin", 30000).substr(0, 3), "150");
    next.s.Reset();
    EXPECT_EQ(c.Reply(30000).substr(0, 3), "226");
    manager->AttachRecvPage(&sink);
    EXPECT_EQ(sink.Outcome(L"later.bin"), 0);
}

// A stop while a file arrives ends every thread before the manager goes; the file failed.
TEST_F(FtpServer, StopDuringATransfer)
{
    Client c, data;
    ASSERT_TRUE(Login(c));
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR cut.bin").substr(0, 3), "150");
    data.Send(Bytes(50000, 1));
    manager->StopServer();
    EXPECT_EQ(sink.Outcome(L"cut.bin"), 0); // the page was detached first
    EXPECT_EQ(manager->GetCtrlPortCount(), 0u);
    EXPECT_EQ(manager->Listening, 0); // what the peer query answers from
    EXPECT_TRUE(data.ClosedSilently());
    Client late;
    EXPECT_FALSE(late.Connect(address, 21)) << "the control port still listens";
}

// Writing stops while the volume is nearly full, and the file fails, whatever ALLO said.
TEST_F(FtpServer, StoreStopsAtTheFreeSpaceReserve)
{
    wchar_t volume[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"FTP_SMALL_VOLUME", volume, MAX_PATH))
        GTEST_SKIP() << "needs a small volume (FTP_SMALL_VOLUME, set by withvolume.sh small)";
    manager.reset();
    folder = std::wstring(volume) + L"recv\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    Start();
    ULARGE_INTEGER free = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr));
    ASSERT_GT(free.QuadPart, CFTPServerDataPort::FreeSpaceReserve);
    size_t size = (size_t)(free.QuadPart - CFTPServerDataPort::FreeSpaceReserve) + (8u << 20);
    Client c, data;
    ASSERT_TRUE(Login(c));
    EXPECT_EQ(c.Command("ALLO " + std::to_string(size)), "200 ALLO command accepted\r\n");
    ASSERT_TRUE(OpenData(c, data));
    EXPECT_EQ(c.Command("STOR big.bin").substr(0, 3), "150");
    std::string block = Bytes(1 << 20, 5);
    for (size_t sent = 0; sent < size; sent += block.size())
        if (!data.Send(block.substr(0, std::min(block.size(), size - sent)))) break;
    data.s.Reset();
    EXPECT_EQ(c.Reply(60000), "550 Requested action aborted. Local error in processing\r\n");
    EXPECT_EQ(sink.Outcome(L"big.bin"), 'f');
    WIN32_FILE_ATTRIBUTE_DATA info = {};
    ASSERT_TRUE(GetFileAttributesExW((folder + L"big.bin").c_str(), GetFileExInfoStandard, &info));
    EXPECT_LT(info.nFileSizeLow, size);
}

TEST_F(FtpServer, DataPortFallsBackWhenTaken)
{
    manager.reset();
    UniqueSocket taken(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in a;
    ASSERT_TRUE(MakeIpv4Address(address, 49201, a));
    ASSERT_EQ(bind(taken.Get(), (sockaddr*)&a, sizeof a), 0);
    ASSERT_EQ(listen(taken.Get(), 1), 0);
    Start();
    Client c;
    ASSERT_TRUE(Login(c));
    EXPECT_EQ(PassivePort(c.Command("PASV")), 49202);
}

// The server closes first at a stop, which leaves TIME_WAIT rows on port 21: the next
// receive process still gets the port.
TEST_F(FtpServer, RestartsOnTheSameAddressAfterAStopWithAConnection)
{
    {
        Client c;
        ASSERT_TRUE(Login(c));
        manager->StopServer();
        EXPECT_TRUE(c.ClosedSilently());
    }
    manager.reset();
    Start();
    Client c;
    EXPECT_TRUE(Login(c));
}

std::set<DWORD> ThreadsOfThisProcess()
{
    std::set<DWORD> ids;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    return ids;
}

// A manager starts its disconnect thread as it is made: a look that made one leaves a
// thread behind, with nothing to stop it.
TEST(FtpServerInstance, ListeningQueryMakesNoManager)
{
    CFTPSrvrConnMgr::DeleteInstance();
    std::set<DWORD> before = ThreadsOfThisProcess();
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(CFTPSrvrConnMgr::IsServerListening());
    EXPECT_FALSE(CFTPSrvrConnMgr::IsServerListening());
    for (DWORD id : ThreadsOfThisProcess()) EXPECT_EQ(before.count(id), 1u) << "a thread was started: " << id;
    CFTPSrvrConnMgr::DeleteInstance();
}

TEST(FtpProgressRelay, BlocksAreThinnedAndOutcomesPassAtOnce)
{
    RecordingSink sink;
    CRecvProgressRelay relay;
    relay.SetSink(&sink);
    CRecvProgressRelay::Clock clock;
    for (int i = 0; i < 2000; ++i) relay.Block(clock, L"f", i, (uint64_t)i << 14, 0);
    EXPECT_TRUE(relay.Complete(L"f"));
    EXPECT_TRUE(relay.Failed(L"g"));
    auto events = sink.Copy();
    ASSERT_GE(events.size(), 3u);
    EXPECT_LT(events.size(), 500u);
    EXPECT_EQ(events[events.size() - 2].kind, 'c');
    EXPECT_EQ(events.back().kind, 'f');
    relay.SetSink(nullptr);
    EXPECT_FALSE(relay.Complete(L"f"));
    EXPECT_EQ(sink.Copy().size(), events.size());
}

} // namespace
