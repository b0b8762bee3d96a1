// Peer queries between the two machines of the test bed (PeerQueryTests.sh runs the suites):
//   PeerAnswer, on A: a server line on UDP 1028 that answers B, and before each real answer
//                     sends a reply from a foreign port and one with the wrong word, and
//                     after it a stale second answer; everything not from B is ignored;
//                     "FLUSH" is answered, on the same line, after all that went before,
//                     "LOSE" makes it drop the next question unanswered, as a lost datagram,
//                     and "BYE" from B ends it. It answers one question of the kind B names
//                     before ("ARM PORT ?", "ARM QUERY "): B asks again while no reply came,
//                     and a question sent again just before the answer arrived can leave B
//                     after the FLUSH; answered, its wrong-word replies would reach the next
//                     question.
//   PeerAsk, on B:    the asking side against it, with A as the connected group owner.
//   PeerAskWrapper, on B: the same through the device-API wrapper's status and peer list,
//                     which keeps an address that a question looked up.
#include "CmnUDPSocket.h"
#include "LineTestSupport.h"
#include "LumbraWrapper.h"
#include "PeerResponse.h"
#include "PeerTxSrvr.h"
#include "SockAddr.h"
#include "WrapperPeerQueryHost.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const wchar_t kAddressA[] = L"192.168.49.1";
const wchar_t kAddressB[] = L"192.168.49.2";
const wchar_t kMacB[] = L"02:1a:00:00:00:02";
const BYTE kMacA[6] = {0x02, 0x1a, 0x00, 0x00, 0x00, 0x01};
const wchar_t kList[] = L"machine-a\\192.168.49.1\\02:1a:00:00:00:01;machine-b\\192.168.49.2\\02:1a:00:00:00:02";

bool StartsWith(const std::wstring& text, const std::wstring& head)
{
    return text.compare(0, head.size(), head) == 0;
}

TEST(PeerAnswer, AnswersEveryRealQueryWhateverElseArrives)
{
    WinsockSession winsock;
    auto made = std::make_unique<CCmnUDPSocket>(1);
    CCmnUDPSocket* line = made.get();
    CPeerTxSrvr server(std::move(made));
    ASSERT_TRUE(server.Setupsocks());
    ASSERT_TRUE(line->StartRecvThread());
    UniqueSocket foreign = MakeUdpSocket("192.168.49.1");
    sockaddr_in fromB;
    MakeIpv4Address(kAddressB, 0, fromB);

    int answered = 0, ignored = 0, lost = 0, unarmed = 0;
    bool bye = false, lose = false;
    std::wstring armed; // the kind of the one question to answer next
    auto reply = [&](const sockaddr_in& to, const std::wstring& text) {
        DWORD length = (DWORD)text.size();
        EXPECT_TRUE(line->QueueSendWide(text.c_str(), &length, &to));
    };
    ULONGLONG start = GetTickCount64();
    while (!bye && GetTickCount64() - start < 240000) {
        HANDLE waits[] = {server.m_receivedEvent, server.m_stopEvent};
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 1000);
        ASSERT_NE(WAIT_OBJECT_0 + 1, woke) << "the line stopped";
        MsgPtr msg;
        bool more = true;
        while (more && !bye) {
            more = line->GetNextMsg(msg);
            if (!msg) break;
            std::wstring text(msg->Chars(), msg->length);
            if (msg->peer.sin_addr.s_addr != fromB.sin_addr.s_addr) {
                ++ignored;
                continue;
            }
            bool question = text == L"PORT ?" || StartsWith(text, L"QUERY ");
            if (question && (armed.empty() || !StartsWith(text, armed))) {
                ++unarmed;
            } else if (question && lose) {
                lose = false;
                ++lost;
            } else if (StartsWith(text, L"ARM ")) {
                armed = text.substr(4);
                reply(msg->peer, L"ARMED");
            } else if (text == L"BYE") {
                bye = true;
            } else if (text == L"FLUSH") {
                reply(msg->peer, L"FLUSHED");
            } else if (text == L"LOSE") {
                lose = true;
                reply(msg->peer, L"LOSING");
            } else if (text == L"PORT ?") {
                SendDatagram(foreign.Get(), msg->peer, L"PORT 666", 16);
                reply(msg->peer, L"RSP bogus");
                reply(msg->peer, L"PORT 21");
                reply(msg->peer, L"PORT 99");
                armed.clear();
                ++answered;
            } else if (StartsWith(text, L"QUERY ")) {
                EXPECT_EQ(std::wstring(L"QUERY ") + kMacB, text);
                SendDatagram(foreign.Get(), msg->peer, L"RSP forged", 20);
                reply(msg->peer, L"PORT 5");
                reply(msg->peer, std::wstring(L"RSP ") + kList);
                reply(msg->peer, L"RSP stale");
                armed.clear();
                ++answered;
            } else {
                ++ignored;
            }
        }
    }
    EXPECT_TRUE(bye);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(1u, line->GetConnected());
    printf("answered %d, ignored %d, lost %d, unarmed %d\n", answered, ignored, lost, unarmed);
}

class FakeHost : public IPeerQueryHost {
public:
    bool IsLocalDeviceConnected() override { return connected; }
    bool IsLocalGroupOwner() override { return groupOwner; }
    bool ConnectedPeerAddresses(std::vector<std::wstring>& addresses) override
    {
        addresses = peers;
        return !peers.empty();
    }
    std::wstring LocalMacText() override { return kMacB; }
    bool ObtainConnectedPeerDeviceDetails(std::wstring& list) override
    {
        list = L"local-list";
        return true;
    }

    bool connected = true;
    bool groupOwner = false;
    std::vector<std::wstring> peers{kAddressA};
};

// A word to A's answerer from a probe socket of this machine, and its reply.
void Tell(SOCKET probe, const std::wstring& word, const std::wstring& expected)
{
    sockaddr_in a;
    MakeIpv4Address(kAddressA, CCmnSocket::PeerQueryPort, a);
    ASSERT_TRUE(SendDatagram(probe, a, word.c_str(), (int)word.size() * 2));
    wchar_t reply[16] = {};
    ASSERT_EQ((int)expected.size() * 2, ReceiveDatagram(probe, reply, sizeof reply, 10000));
    EXPECT_EQ(expected, reply);
}

// A answers the next port or list question, once.
void ArmPort(SOCKET probe) { Tell(probe, L"ARM PORT ?", L"ARMED"); }
void ArmQuery(SOCKET probe) { Tell(probe, L"ARM QUERY ", L"ARMED"); }

class PeerAsk : public ::testing::Test {
protected:
    // Returns once every late reply of A to the last question has reached this machine:
    // a reply that comes after the next question is indistinguishable from its answer.
    void Flush() { Tell(probe.Get(), L"FLUSH", L"FLUSHED"); }
    // A's next question goes unanswered, as when the datagram is lost on the way.
    void LoseNextQuestion() { Tell(probe.Get(), L"LOSE", L"LOSING"); }
    void ArmPort() { ::ArmPort(probe.Get()); }
    void ArmQuery() { ::ArmQuery(probe.Get()); }

    WinsockSession winsock;
    UniqueSocket probe = MakeUdpSocket("192.168.49.2");
    FakeHost host;
    CPeerResponse asker{host};
};

// Port and list questions take turns: A's stale second answer to one question may still
// wait in B's socket after the FLUSH (that reached another socket), but it comes before the
// next answer on the same line, so the next question, of the other word, reads past it.
TEST_F(PeerAsk, TakesOnlyTheAskedPeersAnswerWithTheExpectedWord)
{
    const wchar_t* given[] = {kAddressA, L"0.0.0.0", L""};
    for (int round = 0; round < 9; ++round) {
        SCOPED_TRACE(round);
        std::wstring port;
        ArmPort();
        EXPECT_TRUE(asker.ObtainFTPRespFromPeer(given[round % 3], port));
        EXPECT_EQ(L"21", port);
        Flush();
        BYTE connected = 9, owner = 9;
        wchar_t text[1024];
        ArmQuery();
        EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 1024));
        Flush();
        EXPECT_EQ(1, connected);
        EXPECT_EQ(0, owner);
        EXPECT_STREQ(kList, text);
        EXPECT_TRUE(asker.HasLine()) << "an answered query keeps its line";
    }
}

TEST_F(PeerAsk, AQuestionWithoutReplyIsAskedAgain)
{
    std::wstring port;
    ArmPort();
    LoseNextQuestion();
    EXPECT_TRUE(asker.ObtainFTPRespFromPeer(kAddressA, port));
    EXPECT_EQ(L"21", port);
    Flush();
    ArmQuery();
    LoseNextQuestion();
    BYTE connected = 0, owner = 9;
    wchar_t text[1024];
    EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 1024));
    EXPECT_STREQ(kList, text);
    Flush();
}

TEST_F(PeerAsk, ListTooLongForTheRecordIsCutInsideIt)
{
    BYTE connected = 0, owner = 0;
    wchar_t text[12];
    wmemset(text, L'#', 12);
    ArmQuery();
    EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 11));
    Flush();
    EXPECT_EQ(std::wstring(kList).substr(0, 10), text);
    EXPECT_EQ(L'#', text[11]);
}

TEST_F(PeerAsk, PortQueryGoesOnlyToAConnectedPeer)
{
    std::wstring port = L"stale";
    EXPECT_FALSE(asker.ObtainFTPRespFromPeer(L"192.168.49.7", port));
    EXPECT_EQ(L"", port);
    EXPECT_FALSE(asker.HasLine());
    host.peers.clear();
    EXPECT_FALSE(asker.ObtainFTPRespFromPeer(L"", port));
}

TEST_F(PeerAsk, UnansweredQueryDropsTheLineAndTheNextOneBindsAnew)
{
    host.peers = {kAddressB}; // this machine: nothing answers on its port 1028
    std::wstring port;
    EXPECT_FALSE(asker.ObtainFTPRespFromPeer(kAddressB, port));
    EXPECT_FALSE(asker.HasLine());
    host.peers = {kAddressA};
    ArmPort();
    EXPECT_TRUE(asker.ObtainFTPRespFromPeer(kAddressA, port));
    EXPECT_EQ(L"21", port);
    Flush();
}

TEST_F(PeerAsk, WithoutALinkOrAsGroupOwnerNothingIsSent)
{
    BYTE connected = 9, owner = 9;
    wchar_t text[64] = L"old";
    host.connected = false;
    EXPECT_FALSE(asker.ObtainPeerResponse(connected, owner, text, 64));
    EXPECT_EQ(0, connected);
    EXPECT_STREQ(L"", text);
    std::wstring port;
    EXPECT_FALSE(asker.ObtainFTPRespFromPeer(kAddressA, port));
    host.connected = true;
    host.groupOwner = true;
    EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 64));
    EXPECT_EQ(1, owner);
    EXPECT_STREQ(L"local-list", text);
    EXPECT_FALSE(asker.HasLine()) << "the group owner answers from its own list";
}

// The wrapper on a radio of this program only; the link is set by hand: peer A connected,
// the local device connected and not group owner.
class PeerAskWrapper : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wchar_t name[64];
        _snwprintf_s(name, 64, _TRUNCATE, L"peerask-%lu", GetCurrentProcessId());
        SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
        SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
    }
    void SetUp() override
    {
        w = CLumbraWrapper::GetInstance();
        ASSERT_NE(nullptr, w);
        // The radio's start reports the device available, which clears the peers' links:
        // the link is set by hand only after that.
        ASSERT_TRUE(WaitUntil([&] { return w->GetLocalDeviceConnectionStatus() != CLumbraWrapper::StatusUnavailable; }));
        w->RemovePeer(kMacA);
        auto peer = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
        memcpy(peer->DeviceMac, kMacA, 6);
        peer->FullName = L"machine-a";
        peer->DisplayName = L"machine-a";
        peer->IpAddress = kAddressA;
        peer->Connected = 1;
        ASSERT_TRUE(w->AddPeerRecord(peer));
        w->SetConnectionStatus(CLumbraWrapper::StatusConnected, true);
    }

    WinsockSession winsock;
    CLumbraWrapper* w = nullptr;
    CWrapperPeerQueryHost host{[](std::wstring& list) {
        list = L"never asked";
        return true;
    }};
    CPeerResponse asker{host};
    UniqueSocket probe = MakeUdpSocket("192.168.49.2");
};

TEST_F(PeerAskWrapper, AsksTheConnectedPeerWithThisAdaptersMac)
{
    EXPECT_EQ(kMacB, host.LocalMacText());
    EXPECT_EQ((DWORD)CLumbraWrapper::StatusConnected, w->GetLocalDeviceConnectionStatus());
    std::vector<std::wstring> peers;
    host.ConnectedPeerAddresses(peers);
    EXPECT_EQ(std::vector<std::wstring>{kAddressA}, peers);
    std::wstring port;
    ArmPort(probe.Get());
    EXPECT_TRUE(asker.ObtainFTPRespFromPeer(L"", port));
    EXPECT_EQ(L"21", port);
    BYTE connected = 0, owner = 9;
    wchar_t text[1024];
    ArmQuery(probe.Get());
    EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 1024)); // A checks the MAC
    EXPECT_EQ(1, connected);
    EXPECT_EQ(0, owner);
    EXPECT_STREQ(kList, text);
    Tell(probe.Get(), L"FLUSH", L"FLUSHED");
}

// A peer whose address the list does not have yet: the question looks it up (A is this
// machine's only neighbour) and the list keeps it for the questions after it.
TEST_F(PeerAskWrapper, AnAddressLookedUpIsKeptInThePeerList)
{
    LumbraPeerPtr peer;
    ASSERT_TRUE(w->FindPeerByMAC(kMacA, peer));
    peer->IpAddress.clear();
    ArmPort(probe.Get()); // A answers this machine, which makes it a neighbour
    std::wstring port;
    EXPECT_TRUE(asker.ObtainFTPRespFromPeer(L"", port));
    EXPECT_EQ(L"21", port);
    Tell(probe.Get(), L"FLUSH", L"FLUSHED");
    LumbraPeerPtr after;
    ASSERT_TRUE(w->FindPeerByMAC(kMacA, after));
    EXPECT_EQ(kAddressA, after->IpAddress);
}

TEST_F(PeerAskWrapper, NoQueryWhileTheLocalDeviceIsNotConnected)
{
    w->SetConnectionStatus(CLumbraWrapper::StatusAvailable, true);
    std::wstring port = L"stale";
    EXPECT_FALSE(asker.ObtainFTPRespFromPeer(kAddressA, port));
    EXPECT_EQ(L"", port);
    EXPECT_FALSE(asker.HasLine());
}

} // namespace
