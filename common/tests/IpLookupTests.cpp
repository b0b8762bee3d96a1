// Address look-ups on machine A of the two-machine test bed. IpLookupTests.sh sets up
// the ARP table for each suite and runs only that suite:
//   every suite: a static row 192.168.49.9 on wireless0 and a dynamic row 10.77.0.2 on
//                lan0, each with a hosts name ("static-phone", "lan-phone");
//   OnePeer:     plus machine B (192.168.49.2, named android-1234.local), learnt by traffic;
//   TwoPeers:    plus 192.168.49.3 (no name) and 192.168.49.4 (named printer-4, and
//                phone-4 for forward look-ups only);
//   SecondPass:  wireless0 without IPv4; wlan802 has 192.168.50.1 and a peer 192.168.50.2.
#include "DebugCapture.h"
#include "TracesOn.h"
#include "RegistryPaths.h"
#include "MacText.h"
#include "RegistryFixture.h"
#include "Trace.h"
#include "WifiIntf.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

const BYTE kDeviceMac[6] = {0x02, 0x1a, 0x00, 0x00, 0x00, 0x02};

std::wstring MacOf(const CMSFTWifiIntf& intf)
{
    std::wstring text;
    FormatMacText(intf.AdapterMac(), text);
    return text;
}

struct RemoteCase {
    const wchar_t* deviceName;
    int peerCount;
    bool severalConnected;
    const wchar_t* expected; // nullptr: not found
};

std::ostream& operator<<(std::ostream& os, const RemoteCase& c)
{
    char name[128];
    WideCharToMultiByte(CP_UTF8, 0, c.deviceName, -1, name, sizeof name, nullptr, nullptr);
    return os << "'" << name << "' count " << c.peerCount << (c.severalConnected ? " several" : "");
}

class IpLookup : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        TracesOn();
    }

    void ExpectRemote(const RemoteCase& c)
    {
        SCOPED_TRACE(::testing::PrintToString(c));
        CMSFTWifiIntf intf;
        std::wstring ip = L"stale";
        bool found = intf.ObtainRemoteIPAddress(kDeviceMac, c.deviceName, ip, c.peerCount, c.severalConnected, true);
        if (c.expected) {
            EXPECT_TRUE(found);
            EXPECT_EQ(c.expected, ip);
            EXPECT_NE(0u, intf.AdapterIndex());
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(L"", ip);
            EXPECT_EQ(0u, intf.AdapterIndex());
        }
    }

    static std::vector<std::wstring> Candidates()
    {
        CMSFTWifiIntf intf;
        std::vector<std::wstring> list{L"stale"};
        intf.CollectArpAddresses(kDeviceMac, list);
        return list;
    }
};

using IpLookupNoPeer = IpLookup;
using IpLookupOnePeer = IpLookup;
using IpLookupTwoPeers = IpLookup;
using IpLookupSecondPass = IpLookup;

} // namespace

TEST_F(IpLookupNoPeer, LocalAddressIsTheWirelessAdapters)
{
    DebugCapture capture;
    CMSFTWifiIntf intf;
    std::wstring ip, dhcp;
    EXPECT_TRUE(intf.ObtainLocalIPAddress(ip, dhcp));
    EXPECT_EQ(L"192.168.49.1", ip);
    EXPECT_EQ(L"02:1a:00:00:00:01", MacOf(intf));
    EXPECT_NE(0u, intf.AdapterIndex());
    EXPECT_TRUE(capture.Contains(L"Local IP Address in ObtainLocalIPAddress:192.168.49.1\n"));

    LocalAdapterAddress details;
    std::memset(&details, 0xcc, sizeof details);
    EXPECT_TRUE(intf.ObtainLocalAdapterDetails(details));
    EXPECT_STREQ(L"192.168.49.1", details.ip);
    EXPECT_STREQ(dhcp.c_str(), details.dhcpServer);
    EXPECT_EQ(0, std::memcmp(intf.AdapterMac(), details.mac, 6));
}

TEST_F(IpLookupNoPeer, StaticRowsAndOtherAdaptersAreNoCandidates)
{
    CMSFTWifiIntf intf;
    std::vector<std::wstring> list{L"stale"};
    EXPECT_FALSE(intf.CollectArpAddresses(kDeviceMac, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(IpLookupNoPeer, NothingFoundGivesFalse)
{
    // The names resolve to the static row and to the other adapter's row.
    const RemoteCase cases[] = {
        {L"static-phone", 2, true, nullptr}, {L"lan-phone", 2, true, nullptr},
        {L"static-phone", 1, false, nullptr}, {L"Android-1234", 1, false, nullptr},
        {L"", 1, false, nullptr},
    };
    for (const RemoteCase& c : cases) ExpectRemote(c);
}

TEST_F(IpLookupOnePeer, OnlyTheDynamicRowOfTheWirelessAdapter)
{
    EXPECT_EQ(std::vector<std::wstring>{L"192.168.49.2"}, Candidates());
}

TEST_F(IpLookupOnePeer, SinglePeerTakenWithoutNameLookup)
{
    const RemoteCase cases[] = {{L"Unknown-Device", 1, false, L"192.168.49.2"},
                                {L"Unknown-Device", 2, false, L"192.168.49.2"}};
    for (const RemoteCase& c : cases) {
        DebugCapture capture;
        ExpectRemote(c);
        ASSERT_TRUE(capture.Contains(L"Name of device to find IP Address: Unknown-Device\n"));
        EXPECT_FALSE(capture.Contains(L"Looping through Remote IP address"));
        EXPECT_FALSE(capture.Contains(L"GetAddrInfoW logic"));
    }
}

TEST_F(IpLookupOnePeer, SoleCandidateWinsOverNamesOfOtherRows)
{
    // With several peers connected the single candidate is still the only possible
    // answer; names of the static row or of another adapter's row never replace it.
    const RemoteCase cases[] = {{L"Android-1234", 2, true, L"192.168.49.2"},
                                {L"static-phone", 2, true, L"192.168.49.2"},
                                {L"lan-phone", 2, true, L"192.168.49.2"},
                                {L"lan-phone", 0, false, L"192.168.49.2"}};
    for (const RemoteCase& c : cases) ExpectRemote(c);
}

TEST_F(IpLookupTwoPeers, CandidatesAreTheDynamicRowsInTableOrder)
{
    EXPECT_EQ((std::vector<std::wstring>{L"192.168.49.2", L"192.168.49.3", L"192.168.49.4"}), Candidates());
}

TEST_F(IpLookupTwoPeers, NameChoosesAmongCandidates)
{
    const RemoteCase cases[] = {
        {L"Android-1234", 3, true, L"192.168.49.2"},     // reverse name contains the device name
        {L"android-1234.local.lan", 3, true, L"192.168.49.2"}, // device name contains it
        {L"Android-1234", 1, false, L"192.168.49.2"},    // Corvane's call
        {L"PRINTER-4", 3, true, L"192.168.49.4"},
        {L"phone-4", 3, true, L"192.168.49.4"},          // forward look-up only
    };
    for (const RemoteCase& c : cases) ExpectRemote(c);
}

TEST_F(IpLookupTwoPeers, NoGuessAmongSeveralCandidates)
{
    const RemoteCase cases[] = {
        {L"Nobody", 3, true, nullptr},
        {L"Nobody", 1, false, nullptr},
        {L"static-phone", 3, true, nullptr}, // resolves to the static row
        {L"lan-phone", 3, true, nullptr},    // resolves to another adapter's row
    };
    for (const RemoteCase& c : cases) ExpectRemote(c);
}

TEST_F(IpLookupSecondPass, AdapterNamed802TakesOverWhenWirelessHasNoAddress)
{
    CMSFTWifiIntf intf;
    std::wstring ip, dhcp;
    EXPECT_TRUE(intf.ObtainLocalIPAddress(ip, dhcp));
    EXPECT_EQ(L"192.168.50.1", ip);
    EXPECT_EQ(L"02:1a:00:00:00:01", MacOf(intf)); // still the wireless adapter's

    // Peers are then looked for on that adapter only.
    EXPECT_EQ(std::vector<std::wstring>{L"192.168.50.2"}, Candidates());
    ExpectRemote({L"Someone", 1, false, L"192.168.50.2"});
}
