// The TCP connect and accept manager on a loopback address of its own: port choice,
// one control connection at a time, connects in queue order, stop while waiting.
#include "CmnTCPMgr.h"
#include "LineTestSupport.h"
#include "SockAddr.h"

#include <gtest/gtest.h>
#include <iphlpapi.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An address of this run only: other programs on the machine may hold ports 21 and 49201.
std::wstring RunAddress()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Dividing the counter drops its fastest digits. The last two octets then come from n: 1 to
    // 250 and 2 to 251, so neither is ever 0 or 255. For n = 1001 they are 1001 / 250 + 1 = 5 and
    // 1001 % 250 + 2 = 3.
    unsigned long long n = (unsigned long long)now.QuadPart / 1000;
    return L"127.77." + std::to_wstring(n / 250 % 250 + 1) + L"." + std::to_wstring(n % 250 + 2);
}

// Stands in for the manager's owner and keeps every socket handed to it. OnConnect runs while the
// test's thread is looking at the same lists, hence the lock.
class FakeOwner : public ITCPMgrOwner {
public:
    void OnConnect(bool server, DWORD lineType, SOCKET* socket, const u_short* port) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The port arrives in network byte order and is kept in host order, so tests can compare
        // it with plain numbers.
        ports.push_back(ntohs(*port));
        // The exchange leaves INVALID_SOCKET in the caller's variable, so the handle has one
        // owner, and clearing held closes it.
        held.emplace_back(std::exchange(*socket, INVALID_SOCKET));
    }
    DWORD GetCtrlPortCount() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return (DWORD)held.size();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return held.size();
    }

    std::mutex m_lock;
    std::vector<u_short> ports;
    std::vector<UniqueSocket> held;
};

class TcpMgr : public ::testing::Test {
protected:
    // The lookup captures the fixture and the manager keeps a pointer to owner, so a manager must
    // not outlive its test. The tests hold it in a local variable, which goes first. A server
    // value of 1 listens and 0 connects.
    std::unique_ptr<CCmnTCPMgr> Make(BYTE server, DWORD lineType)
    {
        auto mgr = std::make_unique<CCmnTCPMgr>([this](std::wstring& a) {
            a = address;
            return true;
        });
        mgr->m_server = server;
        mgr->m_lineType = lineType;
        mgr->m_localAddressText = address;
        mgr->SetOwner(&owner);
        return mgr;
    }

    // A running listener whose line event is set, or null.
    std::unique_ptr<CCmnTCPMgr> StartListener(DWORD lineType)
    {
        auto mgr = Make(1, lineType);
        SOCKET s;
        // The socket must be set up before the thread starts. The line event set afterwards is
        // what lets the thread begin to listen.
        if (!mgr->Setupsocks(&s) || !mgr->StartConnThread()) return nullptr;
        SetEvent(lineType == CCmnTCPMgr::DataLine ? mgr->DataLineEvent() : mgr->ControlLineEvent());
        return mgr;
    }

    // Port 0 lets the system choose a free one, which BoundAddressOf then tells. A failed bind or
    // listen returns an empty socket for the caller to test.
    UniqueSocket Listen(u_short port)
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in a;
        MakeIpv4Address(address, port, a);
        if (bind(s.Get(), (sockaddr*)&a, sizeof a) != 0 || listen(s.Get(), 4) != 0) s.Reset();
        return s;
    }

    bool ConnectTo(UniqueSocket& s, u_short port)
    {
        // Every attempt gets a new socket, because one whose connect failed cannot be relied on
        // for another try.
        s.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in a;
        MakeIpv4Address(address, port, a);
        return connect(s.Get(), (sockaddr*)&a, sizeof a) == 0;
    }

    // Whether a row of this address is in the state, on the local port or, when remote, on
    // the remote one.
    bool HasRow(DWORD state, u_short port, bool remote = false)
    {
        ULONG size = 0;
        GetTcpTable(nullptr, &size, FALSE);
        std::vector<BYTE> block(size + 64 * sizeof(MIB_TCPROW));
        size = (ULONG)block.size();
        if (GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(block.data()), &size, FALSE) != NO_ERROR) return false;
        const auto& table = *reinterpret_cast<const MIB_TCPTABLE*>(block.data());
        for (DWORD i = 0; i < table.dwNumEntries; ++i) {
            const MIB_TCPROW& row = table.table[i];
            sockaddr_in local = {};
            local.sin_addr.s_addr = row.dwLocalAddr;
            if (row.dwState == state && ntohs((u_short)(remote ? row.dwRemotePort : row.dwLocalPort)) == port &&
                Ipv4Text(local) == address)
                return true;
        }
        return false;
    }

    // A connection on the port that this side closed first, as the server does at the end
    // of a listing or a receive: its row stays in TIME_WAIT after the listener has gone.
    bool LeaveTimeWait(u_short port)
    {
        UniqueSocket listener = Listen(port), client;
        if (!listener || !ConnectTo(client, port)) return false;
        UniqueSocket accepted(accept(listener.Get(), nullptr, nullptr));
        if (!accepted) return false;
        accepted.Reset();
        char c;
        if (recv(client.Get(), &c, 1, 0) != 0) return false; // the close has arrived
        client.Reset();
        return WaitUntil([&] { return HasRow(MIB_TCP_STATE_TIME_WAIT, port); });
    }

    WinsockSession winsock;
    std::wstring address = RunAddress();
    FakeOwner owner;
};

struct PortCase {
    const char* name;
    DWORD lineType;
    std::vector<u_short> taken;     // a listener holds it
    std::vector<u_short> timeWait;  // a closed connection's row only
    u_short expected; // 0: the set-up fails
};

TEST_F(TcpMgr, ListenerPortChoice)
{
    const PortCase cases[] = {
        {"control", CCmnTCPMgr::ControlLine, {}, {}, 21},
        {"data, all free", CCmnTCPMgr::DataLine, {}, {}, 49201},
        {"data, 49201 in use", CCmnTCPMgr::DataLine, {49201}, {}, 49202},
        {"data, both in use", CCmnTCPMgr::DataLine, {49201, 49202}, {}, 0},
        {"data, 49201 in TIME_WAIT", CCmnTCPMgr::DataLine, {}, {49201}, 49201},
        {"control, 21 in TIME_WAIT", CCmnTCPMgr::ControlLine, {}, {21}, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        address = RunAddress(); // no row of an earlier case on it
        for (u_short port : c.timeWait) ASSERT_TRUE(LeaveTimeWait(port));
        std::vector<UniqueSocket> others;
        for (u_short port : c.taken) {
            others.push_back(Listen(port));
            ASSERT_TRUE(others.back());
        }
        auto mgr = Make(1, c.lineType);
        SOCKET s = INVALID_SOCKET;
        EXPECT_EQ(c.expected != 0, mgr->Setupsocks(&s));
        if (c.expected) {
            EXPECT_EQ(c.expected, mgr->Port());
            EXPECT_NE(INVALID_SOCKET, s);
            sockaddr_in bound = BoundAddressOf(s);
            EXPECT_EQ(address, Ipv4Text(bound));
            EXPECT_EQ(c.expected, ntohs(bound.sin_port));
        }
    }
}

TEST_F(TcpMgr, ControlListenerTakesOneConnectionUntilTheOwnerAsksForMore)
{
    auto mgr = StartListener(CCmnTCPMgr::ControlLine);
    ASSERT_TRUE(mgr);
    UniqueSocket first, second;
    // The listener listens once its thread has seen the event.
    ASSERT_TRUE(WaitUntil([&] { return ConnectTo(first, 21); }));
    ASSERT_TRUE(WaitUntil([&] { return owner.Count() == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return !IsSet(mgr->ControlLineEvent()); }));
    EXPECT_TRUE(IsSet(mgr->AcceptedEvent()));
    // The system completes the handshake for a listening socket by itself, so this connect
    // succeeds though nobody has accepted it.
    ASSERT_TRUE(ConnectTo(second, 21)); // waits in the backlog
    // Gives a wrong second accept time to show before the count is checked.
    Sleep(300);
    EXPECT_EQ(1u, owner.Count());
    {
        std::lock_guard<std::mutex> lock(owner.m_lock);
        // Closes the first connection and brings the count to 0, so the next count of 1 can only
        // be the waiting second one.
        owner.held.clear();
    }
    SetEvent(mgr->ControlLineEvent());
    EXPECT_TRUE(WaitUntil([&] { return owner.Count() == 1; }));
    EXPECT_EQ(0, owner.ports.back()) << "an accepted connection comes with port 0";
    mgr->Cleanup();
    mgr->Cleanup();
}

TEST_F(TcpMgr, ConnectorConnectsInQueueOrderAndARefusedTargetReachesNobody)
{
    UniqueSocket one = Listen(0), two = Listen(0), gone = Listen(0);
    ASSERT_TRUE(one && two && gone);
    u_short portOne = ntohs(BoundAddressOf(one.Get()).sin_port);
    u_short portTwo = ntohs(BoundAddressOf(two.Get()).sin_port);
    u_short refused = ntohs(BoundAddressOf(gone.Get()).sin_port);
    // The port was given out a moment ago and now has no listener, so a connect to it is refused.
    gone.Reset();

    auto mgr = Make(0, CCmnTCPMgr::ControlLine);
    mgr->m_connectTimeoutMs = 10000;
    // The refused target is queued first, so the two later connects also show that a failure does
    // not stop the queue.
    mgr->AddRemoteDetails(address, &refused);
    mgr->AddRemoteDetails(address, &portOne);
    mgr->AddRemoteDetails(address, &portTwo);
    ASSERT_TRUE(mgr->StartConnThread());
    ASSERT_TRUE(WaitUntil([&] { return owner.Count() == 2; }, 20000));
    EXPECT_EQ((std::vector<u_short>{portOne, portTwo}), owner.ports);
    EXPECT_TRUE(WaitUntil([&] { return !IsSet(mgr->ControlLineEvent()); }));
    UniqueSocket accepted(accept(one.Get(), nullptr, nullptr));
    EXPECT_TRUE(accepted);
}

// A failed query counts as not set, so an invalid socket cannot pass the test.
bool HasNoDelay(const UniqueSocket& s)
{
    DWORD value = 0;
    int size = sizeof value;
    return getsockopt(s.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &size) == 0 && value != 0;
}

// A reply sent right behind another (150 then 226) must not wait for the peer's delayed
// acknowledgement: both ends of every line the manager hands over send at once.
TEST_F(TcpMgr, BothEndsOfEveryLineSendWithoutDelay)
{
    for (DWORD lineType : {(DWORD)CCmnTCPMgr::ControlLine, (DWORD)CCmnTCPMgr::DataLine}) {
        SCOPED_TRACE(lineType);
        auto listener = StartListener(lineType);
        ASSERT_TRUE(listener);
        auto connector = Make(0, lineType);
        // Asked from the listener because a data line may have settled on either of its two ports.
        u_short port = listener->Port();
        connector->AddRemoteDetails(address, &port);
        ASSERT_TRUE(connector->StartConnThread());
        // Both managers share one owner, so a single connection yields two sockets: the accepted
        // end and the connecting end.
        ASSERT_TRUE(WaitUntil([&] { return owner.Count() == 2; }, 20000));
        for (const UniqueSocket& s : owner.held) EXPECT_TRUE(HasNoDelay(s));
        // Both managers stop before the lists are cleared, so no late hand-over is counted in the
        // next round.
        connector->Cleanup();
        listener->Cleanup();
        std::lock_guard<std::mutex> lock(owner.m_lock);
        owner.held.clear();
        owner.ports.clear();
    }
}

// A connect that gets no answer is ended by the stop, not by its own time limit.
TEST_F(TcpMgr, CleanupInTheMiddleOfAConnectEndsIt)
{
    // A listener whose queue is full drops further connection requests unanswered.
    UniqueSocket full(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in a;
    ASSERT_TRUE(MakeIpv4Address(address, 0, a));
    ASSERT_EQ(0, bind(full.Get(), (sockaddr*)&a, sizeof a));
    ASSERT_EQ(0, listen(full.Get(), 0));
    u_short port = ntohs(BoundAddressOf(full.Get()).sin_port);
    std::vector<UniqueSocket> queued(3);
    for (auto& q : queued) {
        // From another address: only the connector's request is one of the address's rows.
        q.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        u_long nonBlocking = 1;
        ioctlsocket(q.Get(), FIONBIO, &nonBlocking);
        sockaddr_in from, to;
        MakeIpv4Address(L"127.0.0.1", 0, from);
        MakeIpv4Address(address, port, to);
        bind(q.Get(), (sockaddr*)&from, sizeof from);
        connect(q.Get(), (sockaddr*)&to, sizeof to);
    }

    auto mgr = Make(0, CCmnTCPMgr::ControlLine);
    mgr->m_connectTimeoutMs = 600000;
    mgr->AddRemoteDetails(address, &port);
    ASSERT_TRUE(mgr->StartConnThread());
    // The connector's own request waits unanswered (the queue's may have been answered).
    ASSERT_TRUE(WaitUntil([&] { return HasRow(MIB_TCP_STATE_SYN_SENT, port, true); }, 30000));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        mgr->Cleanup();
        stopped = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return stopped.load(); }, 60000));
    stopper.join();
    EXPECT_EQ(0u, owner.Count());
    EXPECT_FALSE(IsSet(mgr->ConnectedEvent()));
}

TEST_F(TcpMgr, CleanupWhileWaitingForAConnectionReturnsAndFreesThePort)
{
    auto mgr = StartListener(CCmnTCPMgr::DataLine);
    ASSERT_TRUE(mgr);
    UniqueSocket client;
    ASSERT_TRUE(WaitUntil([&] { return ConnectTo(client, mgr->Port()); }));
    ASSERT_TRUE(WaitUntil([&] { return owner.Count() == 1; }));
    mgr->Cleanup(); // the thread waits for the next connection
    mgr->Cleanup();
    // This is the data listener's first choice of port. Binding it again shows that Cleanup gave
    // up the listening socket, even with the accepted connection still held by the owner.
    UniqueSocket again = Listen(49201);
    EXPECT_TRUE(again);
}

} // namespace
