// The peer-query responder on real loopback sockets, with the device-API wrapper on its
// scripted radio: answers by text, senders that are no connected peer, hostile datagrams,
// the link going down and coming back, and its stop.
#include "PipeTestSupport.h"

#include "PeerQueryResponder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Wine reports every loopback sender as 127.0.0.1, whatever address it is bound to.
const wchar_t kAskerSeenAs[] = L"127.0.0.1";
const wchar_t kList[] = L"Owner\\192.168.49.1\\02:cc:00:00:00:09;Phone\\192.168.49.7\\02:cc:00:00:00:01";

class ResponderTest : public PeerListTest {
protected:
    void SetUp() override
    {
        PeerListTest::SetUp();
        if (HasFatalFailure()) return;
        AddPeer(kPhoneMac, L"Phone", kAskerSeenAs, true);
        w->SetConnectionStatus(CLumbraWrapper::StatusConnected, true);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(responder.StartPeerRespThrd());
        // Asked only once the line is up: a question sent earlier would be answered late.
        ASSERT_TRUE(WaitFor([&] { return traces.Contains(L"Inside Peer Response thread-waiting"); }));
        ASSERT_EQ(L"PORT 0", Ask(L"PORT ?"));
    }
    void TearDown() override
    {
        responder.Stop();
        LinkTest::TearDown();
    }

    std::wstring Ask(const std::wstring& text, DWORD timeoutMs = 10000)
    {
        SendText(peer.Get(), ResponderEndpoint(), text);
        return ReceiveText(peer.Get(), timeoutMs);
    }
    // "<none>" when the question gets no answer: a marker question follows it, and its
    // answer then comes first (the responder takes one message at a time).
    std::wstring AnswerTo(const std::wstring& text)
    {
        SendText(peer.Get(), ResponderEndpoint(), text);
        std::wstring expectedMarker = listens ? L"PORT 21" : L"PORT 0";
        SendText(peer.Get(), ResponderEndpoint(), L"PORT ?");
        std::wstring first = ReceiveText(peer.Get());
        if (first == expectedMarker) return L"<none>";
        std::wstring second = ReceiveText(peer.Get());
        EXPECT_EQ(expectedMarker, second);
        return first;
    }

    WinsockSession winsock;
    UniqueSocket peer = MakeUdpSocket(LoopbackAddress(2).c_str());
    std::wstring list = kList; // "-": the local device is no group owner
    std::atomic<bool> listens{false};
    CPeerQueryResponder responder{[this](std::wstring& out) {
                                      if (list == L"-") return false;
                                      out = list;
                                      return true;
                                  },
                                  [this] { return listens.load(); },
                                  [](std::wstring& a) {
                                      a = WideLoopbackAddress(1);
                                      return true;
                                  }};
};

TEST_F(ResponderTest, AnswersByTheWordsOfTheQuery)
{
    struct Case {
        const char* what;
        std::wstring list;
        bool listens;
        std::wstring query;
        std::wstring answer;
    };
    const std::wstring rsp = std::wstring(L"RSP ") + kList;
    const std::wstring longList(2000, L'x');
    const Case cases[] = {
        {"query in lower case with blanks around", kList, false, L"  query 02:cc:00:00:00:01  ", rsp},
        {"query on a client: no list, no answer", L"-", false, L"QUERY 02:cc:00:00:00:01", L"<none>"},
        {"query, empty list", L"", false, L"QUERY 02:cc:00:00:00:01", L"<none>"},
        {"port while the FTP server listens", kList, true, L"PORT ?", L"PORT 21"},
        {"port in lower case, nothing listens", kList, false, L"port ?", L"PORT 0"},
        {"port without the question mark", kList, false, L"PORT", L"<none>"},
        {"both words: a query", kList, true, L"QUERY PORT ?", rsp},
        {"no word at all", kList, false, L"hello", L"<none>"},
        {"an answer to nothing asked", kList, false, L"RSP forged", L"<none>"},
        {"a list longer than an answer is cut", longList, false, L"QUERY 02:cc:00:00:00:01",
         (L"RSP " + longList).substr(0, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list = c.list;
        listens = c.listens;
        EXPECT_EQ(c.answer, c.answer == L"<none>" ? AnswerTo(c.query) : Ask(c.query));
    }
}

// The list names every member of the group: a sender that is no connected peer is told
// nothing; once it is one, it is answered.
TEST_F(ResponderTest, OnlyConnectedPeersAreAnswered)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        AddPeer(kPhoneMac, L"Phone", linked ? kAskerSeenAs : L"192.168.49.7", true);
        traces.Clear();
        SendText(peer.Get(), ResponderEndpoint(), L"QUERY 02:cc:00:00:00:01");
        if (linked) {
            EXPECT_EQ(std::wstring(L"RSP ") + kList, ReceiveText(peer.Get()));
        } else {
            EXPECT_TRUE(WaitFor([&] { return traces.Contains(L"no connected peer, dropped"); }));
            EXPECT_EQ(L"<none>", ReceiveText(peer.Get(), 0));
        }
    }
}

// Shapes and floods from a connected peer's own address: the next real query is answered.
TEST_F(ResponderTest, HostileDatagramsNeverStopTheAnswers)
{
    const std::vector<std::vector<BYTE>> shapes = {
        {}, {0x41}, {0x41, 0x00, 0x42}, std::vector<BYTE>(16385, 0), std::vector<BYTE>(16386, 0x41),
        std::vector<BYTE>(20000, 0x42), std::vector<BYTE>(60000, 0xFF),
    };
    UniqueSocket hostile = MakeUdpSocket(LoopbackAddress(2).c_str());
    ASSERT_TRUE(hostile);
    for (int round = 0; round < 3; ++round)
        for (const auto& s : shapes) SendDatagram(hostile.Get(), ResponderEndpoint(), s.data(), (int)s.size());
    const std::wstring words[] = {L"xQUERYx", L"??PORT", L"RSP forged", L"PORT 21", L"QUERY " + std::wstring(8000, 'A')};
    for (int i = 0; i < 3000; ++i) SendText(hostile.Get(), ResponderEndpoint(), words[i % 5]);
    // A flood may fill the socket's buffer, so that a query is lost: ask until answered.
    std::wstring answer;
    ASSERT_TRUE(WaitFor([&] {
        answer = Ask(L"PORT ?", 500);
        return answer == L"PORT 0";
    }, 60000));
    EXPECT_TRUE(responder.IsRunning());
}

// The link going down ends the thread; the next link starts a new one that answers.
TEST_F(ResponderTest, LinkDownEndsTheThreadAndTheNextLinkStartsAnew)
{
    w->SetConnectionStatus(CLumbraWrapper::StatusAvailable, true);
    ASSERT_TRUE(WaitFor([&] { return !responder.IsRunning(); }));
    AddPeer(kPhoneMac, L"Phone", kAskerSeenAs, true);
    w->SetConnectionStatus(CLumbraWrapper::StatusConnected, true);
    ASSERT_TRUE(responder.StartPeerRespThrd());
    ASSERT_TRUE(responder.StartPeerRespThrd()); // one running: no second
    EXPECT_TRUE(WaitFor([&] { return Ask(L"PORT ?", 200) == L"PORT 0"; }));
}

// Stop ends the wait for a query and joins: the port is free afterwards, and no thread
// starts again.
TEST_F(ResponderTest, StopEndsTheWaitAndFreesThePort)
{
    responder.Stop();
    EXPECT_FALSE(responder.IsRunning());
    UniqueSocket again(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in at = ResponderEndpoint();
    EXPECT_EQ(0, bind(again.Get(), (sockaddr*)&at, sizeof at));
    EXPECT_FALSE(responder.StartPeerRespThrd());
}

} // namespace
