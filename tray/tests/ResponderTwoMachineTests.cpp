// The real responder between the two machines of the test bed (ResponderTwoMachineTests.sh
// runs the suites):
//   ResponderOnA, on A: the tray's responder on UDP 1028, A the group owner with B linked,
//                       answering until B says "BYE" on UDP 1029.
//   AskerOnB, on B:     the tray's asking side against it, before and after hostile rounds,
//                       directly and through B's own pipe server.
//   ReceiveOnB, on B:   who B's receive server lets in, once A is in B's neighbour table.
#include <winsock2.h>

#include "LineTestSupport.h"
#include "LumbraWrapper.h"
#include "NamedPipeClient.h"
#include "NamedPipeServer.h"
#include "PeerQueryResponder.h"
#include "PeerResponse.h"
#include "SockAddr.h"
#include "TrayFileReceive.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const wchar_t kAddressA[] = L"192.168.49.1";
const wchar_t kAddressB[] = L"192.168.49.2";
const BYTE kMacA[6] = {0x02, 0x1a, 0x00, 0x00, 0x00, 0x01};
const BYTE kMacB[6] = {0x02, 0x1a, 0x00, 0x00, 0x00, 0x02};
const wchar_t kList[] = L"machine-a\\192.168.49.1\\02:1a:00:00:00:01;machine-b\\192.168.49.2\\02:1a:00:00:00:02";

// A radio of this program only.
const bool g_setup = [] {
    wchar_t name[64];
    _snwprintf_s(name, 64, _TRUNCATE, L"responder-%lu", GetCurrentProcessId());
    SetEnvironmentVariableW(L"ZRDPEERSIM_MACHINE", name);
    SetEnvironmentVariableW(L"ZRDPEERSIM_PORT", L"0");
    return true;
}();

// The link set by hand on this machine's wrapper: the other machine connected.
void LinkTo(const BYTE mac[6], const wchar_t* name, const wchar_t* address, bool owner)
{
    CLumbraWrapper* w = CLumbraWrapper::GetInstance();
    ASSERT_NE(nullptr, w);
    // The radio's start reports the device available, which clears the links: the link is
    // set by hand only after that.
    ASSERT_TRUE(WaitUntil([&] { return w->GetLocalDeviceConnectionStatus() != CLumbraWrapper::StatusUnavailable; }));
    auto peer = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
    memcpy(peer->DeviceMac, mac, 6);
    peer->FullName = peer->DisplayName = name;
    peer->IpAddress = address;
    peer->Connected = 1;
    ASSERT_TRUE(w->AddPeerRecord(peer));
    w->SetConnectionStatus(CLumbraWrapper::StatusConnected, true);
    w->QueryLocalGroupOwner(true, &owner);
}

TEST(ResponderOnA, AnswersUntilBye)
{
    WinsockSession winsock;
    ASSERT_NO_FATAL_FAILURE(LinkTo(kMacB, L"machine-b", kAddressB, true));

    CPeerQueryResponder responder([](std::wstring& list) {
        list = kList;
        return true;
    });
    ASSERT_TRUE(responder.StartPeerRespThrd());
    sockaddr_in at;
    ASSERT_TRUE(MakeIpv4Address(kAddressA, 1029, at));
    UniqueSocket bye(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_EQ(0, bind(bye.Get(), (sockaddr*)&at, sizeof at));
    wchar_t text[16] = {};
    int n = ReceiveDatagram(bye.Get(), text, sizeof text - 2, 240000);
    EXPECT_EQ(6, n);
    EXPECT_STREQ(L"BYE", text);
    EXPECT_TRUE(responder.IsRunning()) << "the responder ended on the way";
    responder.Stop();
    printf("responder stopped\n");
}

class FakeHost : public IPeerQueryHost {
public:
    bool IsLocalDeviceConnected() override { return true; }
    bool IsLocalGroupOwner() override { return false; }
    bool ConnectedPeerAddresses(std::vector<std::wstring>& addresses) override
    {
        addresses = {kAddressA};
        return true;
    }
    std::wstring LocalMacText() override { return L"02:1a:00:00:00:02"; }
    bool ObtainConnectedPeerDeviceDetails(std::wstring&) override { return false; }
};

TEST(AskerOnB, GetsTheListAndThePortFromTheRealResponder)
{
    WinsockSession winsock;
    FakeHost host;
    CPeerResponse asker(host);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        BYTE connected = 0, owner = 9;
        wchar_t text[1024] = {};
        EXPECT_TRUE(asker.ObtainPeerResponse(connected, owner, text, 1024));
        EXPECT_EQ(1, connected);
        EXPECT_EQ(0, owner);
        EXPECT_STREQ(kList, text);
        std::wstring port;
        EXPECT_TRUE(asker.ObtainFTPRespFromPeer(kAddressA, port));
        EXPECT_EQ(L"0", port) << "no receive process runs on A";
    }
}

// B's pipe server answers Mistrel from A's responder: the list B has not, and A's port.
TEST(AskerOnB, PipeAnswersFromTheGroupOwnersResponder)
{
    WinsockSession winsock;
    ASSERT_NO_FATAL_FAILURE(LinkTo(kMacA, L"machine-a", kAddressA, false));
    std::wstring name = L"\\\\.\\pipe\\HalcyxResponderTest-" + std::to_wstring(GetCurrentProcessId());
    CNamedPipeServer server(name.c_str());
    ASSERT_TRUE(server.Start(nullptr));
    PIPE_PORT_DATA port = {};
    wcscpy_s(port.ip, kAddressA);
    std::vector<BYTE> listRequest(sizeof(PIPE_STATUS_DATA), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (bool list : {true, false}) {
            CNamedPipeClient client(name.c_str());
            ASSERT_TRUE(client.OpenConnection(true));
            ASSERT_TRUE(list ? client.WriteData(listRequest.data(), (DWORD)listRequest.size())
                             : client.WriteData(&port, sizeof port));
            std::unique_ptr<wchar_t[]> answer;
            DWORD length = 0;
            ASSERT_TRUE(client.ReadData(answer, length, 10000));
            if (list) {
                ASSERT_EQ(sizeof(PIPE_STATUS_DATA), length);
                PIPE_STATUS_DATA status;
                memcpy(&status, answer.get(), sizeof status);
                EXPECT_EQ(1, status.connected);
                EXPECT_EQ(0, status.groupOwner);
                EXPECT_STREQ(kList, status.text);
            } else {
                ASSERT_EQ(sizeof(PIPE_PORT_DATA), length);
                PIPE_PORT_DATA got;
                memcpy(&got, answer.get(), sizeof got);
                EXPECT_STREQ(L"0", got.port);
                EXPECT_STREQ(kAddressA, got.ip);
            }
        }
    }
    server.Stop();
}

// A sender whose address the tray has not learned yet is looked up before it is refused;
// an address that is no connected peer's is still refused.
TEST(ReceiveOnB, ASenderTheTrayHasNoAddressForIsLookedUp)
{
    WinsockSession winsock;
    ASSERT_NO_FATAL_FAILURE(LinkTo(kMacA, L"machine-a", L"", false));
    CFTPSrvrConnMgr::ConnectedPeerLookup peers = TrayReceiveLinks().peers;
    ASSERT_TRUE(peers);
    std::wstring name;
    EXPECT_TRUE(peers(kAddressA, name));
    EXPECT_EQ(L"machine-a", name);
    EXPECT_FALSE(peers(L"192.168.49.9", name));
}

} // namespace
