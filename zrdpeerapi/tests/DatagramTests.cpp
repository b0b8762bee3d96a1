// Whatever arrives on the radio's UDP port, the radio keeps working and trusts no length.
#include "MachineLink.h"
#include "zrdpeerapi.h"
#include "zrdpeersim.h"
#include <gtest/gtest.h>
#include <ws2tcpip.h>

using namespace zrdsim;

namespace {

// The sender address must not be all zero here, because one of the malformed variants differs from
// this datagram only by zeroing it.
Bytes Beacon()
{
    Datagram d;
    d.type = DgBeacon;
    BYTE from[6] = {0x02, 0x44, 0, 0, 0, 9};
    memcpy(d.from, from, 6);
    d.intent = 7;
    d.self.name = L"Loopback radio";
    return BuildDatagram(d);
}

// Takes b by value, so the caller's template stays intact for the next variant. It overwrites
// without resizing, so at + n must not exceed b.size().
Bytes With(Bytes b, size_t at, const void* p, size_t n)
{
    memcpy(b.data() + at, p, n);
    return b;
}

class Datagrams : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD version = 0;
        ASSERT_EQ(0u, LumbraOpenHandle(7, 0, &version, &m_handle));
        // Reset comes before GetInfo so that m_before holds the counters the test starts from;
        // later checks add to these rather than assume zero.
        ASSERT_EQ(0u, Reset());
        ASSERT_EQ(0u, GetInfo(&m_before));
        ASSERT_NE(0u, m_before.udpPort);
        WSADATA wsa;
        ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
        m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(INVALID_SOCKET, m_socket);
    }
    void TearDown() override
    {
        closesocket(m_socket);
        WSACleanup();
        LumbraCloseHandle(m_handle, 0);
    }
    void SendToRadio(const Bytes& b)
    {
        // Also sends an empty datagram: UDP allows one, and sendto then returns 0, hence the
        // comparison with SOCKET_ERROR. A failed ASSERT leaves only this helper, not the calling
        // test.
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(m_before.udpPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_NE(SOCKET_ERROR, sendto(m_socket, reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()), 0,
                                       reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    }
    // Polls the radio's counters until both reach the expected values.
    bool CountsReach(DWORD bad, DWORD good)
    {
        // Up to 100 tries 50 ms apart, about 5 seconds. The comparison is "at least", so the
        // caller must check for an overshoot itself; m_after is set only on success.
        for (int i = 0; i < 100; ++i) {
            SimInfo info;
            if (GetInfo(&info) == 0 && info.badDatagrams >= bad && info.goodDatagrams >= good) {
                m_after = info;
                return true;
            }
            Sleep(50);
        }
        return false;
    }

    LUMBRA_HANDLE m_handle = nullptr;
    SimInfo m_before, m_after;
    SOCKET m_socket = INVALID_SOCKET;
};

TEST_F(Datagrams, MalformedOnesAreCountedAndDropped)
{
    const Bytes good = Beacon();
    const DWORD huge = 0xFFFFFFFF, longPin = 1000;
    const BYTE badIntent = 200, badType = 9, badVersion = 2;
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes extra = good;
    extra.push_back(0);
    Bytes zeroFrom = good;
    memset(zeroFrom.data() + 10, 0, 6);
    // The sum is 28, and the intent byte sits just before it at 27. The name length follows at 32
    // because Beacon sets no PIN, leaving no PIN text between the two lengths.
    const size_t pinLengthAt = 4 + 1 + 1 + 4 + 6 + 6 + 1 + 4 + 1;
    const size_t nameLengthAt = pinLengthAt + 4;
    std::vector<Bytes> bad = {
        {},
        {'Z', 'R', 'D'},
        With(good, 0, "XRDS", 4),
        With(good, 4, &badVersion, 1),
        With(good, 5, &badType, 1),
        truncated,
        extra,
        With(good, pinLengthAt, &longPin, 4),
        With(good, nameLengthAt, &huge, 4),
        With(good, pinLengthAt - 1, &badIntent, 1),
        Bytes(1500, 0xFF),
        zeroFrom,
    };
    for (auto& b : bad)
        SendToRadio(b);
    // Sent last, so its count shows that the radio still reads after all twelve bad ones.
    SendToRadio(good);
    ASSERT_TRUE(CountsReach(m_before.badDatagrams + static_cast<DWORD>(bad.size()), m_before.goodDatagrams + 1));
    EXPECT_EQ(m_before.badDatagrams + bad.size(), m_after.badDatagrams);

    // A well-formed datagram from outside the peer subnet makes no peer.
    GUID guid = m_after.interfaceGuid;
    LUMBRA_WFD_DISCOVERY_RESULT* result = nullptr;
    ASSERT_EQ(0u, LumbraWFDDiscoverGetResult(m_handle, &guid, &result, 0));
    EXPECT_EQ(0u, result->Count);
    LumbraFreeMemory(result);
}

} // namespace
