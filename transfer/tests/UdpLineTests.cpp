// UDP lines on loopback: which datagrams become messages, that the line keeps receiving,
// where replies go, the queue bound and failed set-ups.
#include "CmnUDPSocket.h"
#include "LineTestSupport.h"
#include "PeerTxSrvr.h"
#include "SockAddr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sends real datagrams to a CCmnUDPSocket on loopback and checks which ones come out as messages,
// where replies go and what a failed set-up leaves behind. The fixture gives the line to a
// CPeerTxSrvr and keeps a plain pointer to look into it. Setupsocks comes before StartRecvThread,
// and the bound address is read afterwards because the system chooses the port. Incoming datagrams
// pass from the test's sender socket through the line's queue to NextMsg, which waits for the
// received event and takes one message.
bool Loopback(std::wstring& address)
{
    address = L"127.0.0.1";
    return true;
}

class UdpLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock.Started());
        // Server role on a port of the system's choice: the well-known port is the test bed's.
        auto made = std::make_unique<CCmnUDPSocket>(1, 0, Loopback);
        // Taken before the move: the server owns the line from then on, and this pointer is good
        // for as long as the server lives.
        line = made.get();
        server = std::make_unique<CPeerTxSrvr>(std::move(made));
        ASSERT_TRUE(server->Setupsocks());
        ASSERT_TRUE(line->StartRecvThread());
        lineAddress = line->BoundAddress();
        sender = MakeUdpSocket();
        ASSERT_TRUE(sender);
    }

    // The next message within the limit, or null.
    MsgPtr NextMsg(DWORD limitMs = 5000)
    {
        MsgPtr msg;
        // On a time-out the message stays null, which the tests check before using it.
        if (WaitForSingleObject(line->ReceivedEvent(), limitMs) == WAIT_OBJECT_0) line->GetNextMsg(msg);
        return msg;
    }

    WinsockSession winsock;
    CCmnUDPSocket* line = nullptr;
    std::unique_ptr<CPeerTxSrvr> server;
    sockaddr_in lineAddress = {};
    UniqueSocket sender;
};

TEST_F(UdpLine, IsReadyAndConnectedOnTheGivenAddress)
{
    EXPECT_TRUE(IsSet(server->m_firstEvent)) << "the server's first event is the ready event";
    EXPECT_EQ(1u, line->GetConnected());
    EXPECT_EQ(L"127.0.0.1", Ipv4Text(lineAddress));
    EXPECT_NE(0, lineAddress.sin_port);
}

struct ShapeCase {
    int bytes;
    bool message; // becomes a text message of bytes / 2 characters
};

TEST_F(UdpLine, DatagramShapesBecomeMessagesOrAreDroppedAndTheLineGoesOn)
{
    // A character takes two bytes, so 4 bytes make a message of length 2, while empty and odd
    // sizes are dropped. At the upper end 16384 bytes pass and 16386, though even, do not.
    const ShapeCase cases[] = {{0, false}, {1, false}, {3, false}, {4, true}, {16384, true}, {16386, false}};
    const wchar_t marker[] = L"OK";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The extra byte keeps the vector from being empty in the 0-byte case.
        std::vector<BYTE> datagram(c.bytes + 1, 0);
        for (int i = 0; i < c.bytes; ++i) datagram[i] = (BYTE)('A' + i % 20);
        ASSERT_TRUE(SendDatagram(sender.Get(), lineAddress, datagram.data(), c.bytes));
        // A marker follows each datagram. If it is the first message to come out, the datagram
        // before it was dropped, and the test need not wait for a time-out to know.
        ASSERT_TRUE(SendDatagram(sender.Get(), lineAddress, marker, 4));
        MsgPtr msg = NextMsg();
        ASSERT_TRUE(msg);
        if (c.message) {
            EXPECT_EQ(CMsg::Text, msg->kind);
            EXPECT_EQ((DWORD)c.bytes / 2, msg->length);
            EXPECT_EQ(0, memcmp(datagram.data(), msg->data, c.bytes));
            EXPECT_TRUE(SameIpv4Address(BoundAddressOf(sender.Get()), msg->peer)) << "the sender comes along";
            msg = NextMsg();
            ASSERT_TRUE(msg);
        }
        EXPECT_EQ(std::wstring(marker), std::wstring(msg->Chars(), msg->length)) << "the line still receives";
        EXPECT_FALSE(IsSet(line->StopEvent()));
        EXPECT_EQ(1u, line->GetConnected());
    }
}

TEST_F(UdpLine, ReplyGoesToWhereItsRequestCameFromNotToWhoeverSentLast)
{
    UniqueSocket second = MakeUdpSocket();
    const wchar_t ask[] = L"PORT ?";
    ASSERT_TRUE(SendDatagram(sender.Get(), lineAddress, ask, 12));
    MsgPtr first = NextMsg();
    ASSERT_TRUE(first);
    ASSERT_TRUE(SendDatagram(second.Get(), lineAddress, ask, 12));
    MsgPtr later = NextMsg();
    ASSERT_TRUE(later);

    DWORD length = 7;
    // The length counts characters: 7 here become the 14 bytes received below. The address comes
    // from the first message, though the second socket has sent since.
    ASSERT_TRUE(line->QueueSendWide(L"PORT 21", &length, &first->peer));
    // Filled with zeros so that the text is terminated, although no terminator is sent.
    wchar_t reply[16] = {};
    ASSERT_EQ(14, ReceiveDatagram(sender.Get(), reply, sizeof reply, 5000)) << "no terminator is sent";
    EXPECT_STREQ(L"PORT 21", reply);
    EXPECT_EQ(-1, ReceiveDatagram(second.Get(), reply, sizeof reply, 200));
}

TEST_F(UdpLine, FloodStaysWithinTheQueueLimitAndTheLineStillReceives)
{
    const wchar_t junk[] = L"QUERY xx";
    // Send results are ignored: losing datagrams in a flood is normal, and only the bound on the
    // queue matters.
    for (int i = 0; i < 3000; ++i) SendDatagram(sender.Get(), lineAddress, junk, 16);
    EXPECT_TRUE(WaitUntil([&] { return line->ReceiveQueueCount() >= CCmnSocket::QueueLimit; }));
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(line->ReceiveQueueCount(), (size_t)CCmnSocket::QueueLimit);
        Sleep(2);
    }
    line->ClearQueues();
    ResetEvent(line->ReceivedEvent());
    const wchar_t marker[] = L"OK";
    bool seen = WaitUntil([&] {
        // Sent again on every look, because leftovers of the flood may still be arriving and a
        // single marker could be lost among them.
        SendDatagram(sender.Get(), lineAddress, marker, 4);
        MsgPtr msg;
        // A false return does not end the loop by itself: a message handed out along with it is
        // still examined.
        while (line->GetNextMsg(msg) || msg) {
            if (msg && std::wstring(msg->Chars(), msg->length) == marker) return true;
        }
        return false;
    });
    EXPECT_TRUE(seen);
}

struct SetupCase {
    const char* name;
    LocalAddressLookup lookup;
};

TEST(UdpLineSetup, FailedSetUpsFreeWhatTheyMade)
{
    WinsockSession winsock;
    const SetupCase cases[] = {
        {"no address", [](std::wstring& a) { a.clear(); return false; }},
        {"address that binds nothing", [](std::wstring& a) { a = L"192.168.1.999"; return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto once = [&] {
            CPeerTxSrvr server(std::make_unique<CCmnUDPSocket>(1, 0, c.lookup));
            EXPECT_FALSE(server.Setupsocks());
            EXPECT_EQ(nullptr, server.m_stopEvent);
        };
        // One run before counting, so that handles made once on first use do not look like a leak.
        once();
        DWORD before = 0, after = 0;
        GetProcessHandleCount(GetCurrentProcess(), &before);
        for (int i = 0; i < 20; ++i) once();
        GetProcessHandleCount(GetCurrentProcess(), &after);
        // A single handle lost per run would add 20, far above the margin of 2 for unrelated
        // changes in the process.
        EXPECT_LE(after, before + 2);
    }
}

TEST(UdpLineSetup, ClientLineIsConnectedAfterSetUpAndCleanupTwiceIsHarmless)
{
    WinsockSession winsock;
    auto made = std::make_unique<CCmnUDPSocket>(0, CCmnSocket::PeerQueryPort, Loopback);
    CCmnUDPSocket* line = made.get();
    CPeerTxClient client(std::move(made));
    ASSERT_TRUE(client.Setupsocks());
    ASSERT_TRUE(line->StartRecvThread());
    EXPECT_EQ(1u, client.GetConnectedState());
    EXPECT_NE(CCmnSocket::PeerQueryPort, ntohs(line->BoundAddress().sin_port)) << "a client takes any port";
    EXPECT_FALSE(client.WaitForData(0));
    line->Cleanup();
    line->Cleanup();
    EXPECT_EQ(0u, client.GetConnectedState());
    // The line has stopped and holds no messages, so WaitForData must answer false although the
    // stop has been signalled.
    EXPECT_FALSE(client.WaitForData(0)) << "a stopped line without messages has no data";
}

} // namespace
