// The wrapper's Wi-Fi Direct properties, the persistent-group push and the security of our
// links, against the scripted radio.
#include "DebugCapture.h"
#include "LinkSecurity.h"
#include "MacText.h"
#include "WrapperStoreTest.h"

#include <psapi.h>

#include <cstdlib>
#include <new>

namespace {

const wchar_t kPin[] = L"12345670";
const DWORD kUnlimited = CWifiPeerDevCfg::kUnlimitedPeriod;
const std::wstring kPmk = L"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::wstring kPassphrase = L"group-pass-4321";

PersistRecordPtr Group(BYTE last, const char* ssid, const char* pmk, const char* passphrase)
{
    PersistRecordPtr g = NewPersistRecord();
    const BYTE mac[6] = {0x02, 0xBB, 0x00, 0x00, 0x00, last};
    // The lowest bit decides the role, so group 1 is an owner and group 2 is not.
    g->GroupOwner = last & 1;
    memcpy(g->PeerMac, mac, 6);
    // The name is kept by its length without a terminator, so readers must use SsidLength. The
    // caller's text has to fit the array.
    g->SsidLength = (DWORD)strlen(ssid);
    memcpy(g->Ssid, ssid, g->SsidLength);
    strcpy_s(g->Pmk, pmk);
    strcpy_s(g->Passphrase, passphrase);
    return g;
}

void ExpectSameGroups(const PersistRecordList& want, const PersistRecordList& got)
{
    // Guards the indexing below. It leaves only this helper, so the calling test goes on after a
    // failure.
    ASSERT_EQ(want.size(), got.size());
    // Compares the records byte for byte and in order, including bytes after the end of each text.
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(0, memcmp(want[i].get(), got[i].get(), sizeof(LUMBRA_WFD_PERSIST_DATA))) << "group " << i;
}

// Allocates a new record for each entry, so the two lists share none and the expected list
// survives when the other is cleared.
PersistRecordList Copy(const PersistRecordList& list)
{
    PersistRecordList copy;
    for (const auto& g : list) {
        copy.push_back(NewPersistRecord());
        *copy.back() = *g;
    }
    return copy;
}

} // namespace

class WrapperProperties : public WrapperStoreTest {
protected:
    // Stored group number n with one peer, under PersistentNetwork.
    void StoreGroup(const std::wstring& n, const std::wstring& ssid, const std::wstring& peerMac)
    {
        const std::wstring group = kGroupsKey + L"\\" + n;
        SetText(group, L"SSID", ssid);
        SetText(group, L"ModSSID", L"");
        const std::wstring peer = group + L"\\" + peerMac;
        SetDword(peer, L"GroupOwner", 1);
        // A failed assertion in this helper ends the helper and not the test that called it.
        ASSERT_EQ(ERROR_SUCCESS, WriteSecret(peer, L"PMK", kPmk));
        ASSERT_EQ(ERROR_SUCCESS, WriteSecret(peer, L"Passphrase", kPassphrase));
    }
    void RememberDevice(const std::wstring& mac, DWORD period)
    {
        CLUMBRA_WFD_PEER_INFO peer;
        ASSERT_TRUE(ParseMacText(mac, peer.DeviceMac));
        peer.DisplayName = L"Peer";
        ASSERT_TRUE(wrapper->SavePeerDevInRegistry(&peer));
        // The device is saved first, then its period is set through the same MAC text.
        CWifiPeerDevCfg cfg(mac.c_str());
        ASSERT_EQ(ERROR_SUCCESS, cfg.SetAuthnTime(period));
    }
    void LibraryGroups(GroupList& groups)
    {
        CWFDConfigData config;
        ASSERT_TRUE(wrapper->QueryWFDProperty(LUMBRA_WFD_PROP_PERSISTENT, config));
        // Moves the entries out of the local record, so that they outlive it and belong to the
        // caller's list.
        groups.list = std::move(config.PersistentGroups);
    }
};

TEST_F(WrapperProperties, DeviceTextAndWpsRoundTrip)
{
    CWFDConfigData set;
    wcscpy_s(set.DeviceName, L"Den PC");
    set.GroupOwnerIntent = LUMBRA_GO_INTENT_OWNER;
    wcscpy_s(set.Text, L"a text of property one");
    set.WpsConfigMethod = LUMBRA_WPS_KEYPAD;
    wcscpy_s(set.Pin, kPin);
    // One record carries the fields of all three properties, and each id sends its own part.
    for (DWORD id : {0u, 1u, 2u}) EXPECT_TRUE(wrapper->SetWFDProperty(id, set)) << id;

    CWFDConfigData got;
    ASSERT_TRUE(wrapper->QueryAllWFDProperties(got));
    EXPECT_STREQ(L"Den PC", got.DeviceName);
    EXPECT_EQ((DWORD)LUMBRA_GO_INTENT_OWNER, got.GroupOwnerIntent);
    EXPECT_STREQ(L"a text of property one", got.Text);
    EXPECT_EQ((DWORD)LUMBRA_WPS_KEYPAD, got.WpsConfigMethod);
    EXPECT_STREQ(kPin, got.Pin);
    EXPECT_TRUE(got.PersistentGroups.empty());

    // The device name is shown up to its first backslash.
    wcscpy_s(set.DeviceName, L"Den\\Office");
    ASSERT_TRUE(wrapper->SetWFDProperty(LUMBRA_WFD_PROP_DEVICE, set));
    ASSERT_TRUE(wrapper->QueryWFDProperty(LUMBRA_WFD_PROP_DEVICE, got));
    EXPECT_STREQ(L"Den", got.DeviceName);

    // Other ids: nothing to set, nothing to read.
    EXPECT_FALSE(wrapper->SetWFDProperty(4, set));
    // Unlike the set, a query of an unknown id counts as success.
    EXPECT_TRUE(wrapper->QueryWFDProperty(4, got));
}

TEST_F(WrapperProperties, PersistentGroupsRoundTripAndEmpty)
{
    GroupList sent;
    sent.list.push_back(Group(1, "DIRECT-xy-One", "pmk-one", "pass-one"));
    sent.list.push_back(Group(2, "DIRECT-zz", "pmk-two", "pass-two"));
    CWFDConfigData set;
    set.PersistentGroups = Copy(sent.list);
    ASSERT_TRUE(wrapper->SetPersistentGroups(set));
    // The groups must now come back from the library. The same record, empty from here on, later
    // serves as the push of no groups.
    set.PersistentGroups.clear();
    {
        GroupList got;
        LibraryGroups(got);
        ExpectSameGroups(sent.list, got.list);
    }

    ASSERT_TRUE(wrapper->SetPersistentGroups(set)); // none: size 0, no buffer
    GroupList got;
    LibraryGroups(got);
    EXPECT_TRUE(got.list.empty());
}

TEST_F(WrapperProperties, PushHandsOnlyRememberedDevicesGroupsToTheLibrary)
{
    const std::wstring remembered = L"02:cc:00:00:00:01", once = L"02:cc:00:00:00:02";
    // Nothing stored: false, and the library keeps the groups it has.
    GroupList kept;
    kept.list.push_back(Group(9, "DIRECT-kept", "pmk-kept", "pass-kept"));
    CWFDConfigData set;
    set.PersistentGroups = Copy(kept.list);
    ASSERT_TRUE(wrapper->SetPersistentGroups(set));
    set.PersistentGroups.clear();
    // The push fails without replacing anything, so the group set above must still be there.
    EXPECT_FALSE(PersistDataHdl().PushPersistentData());
    {
        GroupList got;
        LibraryGroups(got);
        ExpectSameGroups(kept.list, got.list);
    }

    // Both devices get a stored group below and differ in their period alone: unlimited against 0.
    // That makes the period the reason why only the first group arrives.
    RememberDevice(remembered, kUnlimited);
    RememberDevice(once, 0);
    StoreGroup(L"0001", L"DIRECT-ab-Remembered", remembered);
    StoreGroup(L"0002", L"DIRECT-cd-Once", once);
    // Opened before the push so that any trace it writes is seen by the checks for the key and the
    // passphrase.
    DebugCapture capture;
    EXPECT_TRUE(PersistDataHdl().PushPersistentData());

    GroupList got;
    LibraryGroups(got);
    // Fatal, as the reference below needs an entry to point at.
    ASSERT_EQ(1u, got.list.size());
    const LUMBRA_WFD_PERSIST_DATA& g = *got.list[0];
    std::wstring mac;
    FormatMacText(g.PeerMac, mac);
    EXPECT_EQ(remembered, mac);
    EXPECT_EQ(1u, g.GroupOwner);
    // Built from pointer and length because the name need not be terminated.
    EXPECT_EQ(std::string("DIRECT-ab-Remembered"), std::string(reinterpret_cast<const char*>(g.Ssid), g.SsidLength));
    // Stored as encrypted wide text, the key reaches the library as narrow text with the same
    // digits.
    EXPECT_STREQ("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", g.Pmk);
    EXPECT_STREQ("group-pass-4321", g.Passphrase);
    EXPECT_FALSE(capture.Contains(kPmk));
    EXPECT_FALSE(capture.Contains(kPassphrase));
}

// Links we start use the local PIN only when PIN mode is on and a PIN is stored; without
// one (also on a fresh install, before any settings exist) they use push button.
TEST_F(WrapperProperties, LinkSecurityFollowsTheStoredPin)
{
    struct Case {
        const wchar_t* name;
        bool settings;
        DWORD securityMode;
        bool pinStored;
        DWORD method;
        const wchar_t* pin;
    };
    // Only the row with both PIN mode and a stored PIN gives the display method. Each of the
    // others lacks one of the two and must also clear the PIN.
    const Case cases[] = {
        {L"no LocalSettings", false, 0, false, LUMBRA_WPS_PUSHBUTTON, L""},
        {L"PIN mode on, PIN", true, 1, true, LUMBRA_WPS_DISPLAY, kPin},
        {L"PIN mode on, no PIN", true, 1, false, LUMBRA_WPS_PUSHBUTTON, L""},
        {L"PIN mode off, PIN", true, 0, true, LUMBRA_WPS_PUSHBUTTON, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings(c.settings, c.securityMode, c.pinStored ? kPin : nullptr);
        // Something else first, so that the set shows.
        CWFDConfigData other;
        other.WpsConfigMethod = LUMBRA_WPS_KEYPAD;
        wcscpy_s(other.Pin, L"87654325");
        ASSERT_TRUE(wrapper->SetWFDProperty(LUMBRA_WFD_PROP_WPS, other));

        DebugCapture capture;
        // Falling back to push button is a success too, so the result is the same for every row.
        EXPECT_TRUE(ConfigureLinkSecurity(*wrapper));
        DWORD method = 0;
        std::wstring pin;
        LibraryWps(method, pin);
        EXPECT_EQ(c.method, method);
        EXPECT_EQ(c.pin, pin);
        EXPECT_FALSE(capture.Contains(kPin));
    }
}

TEST(WFDConfigData, DefaultsAndThePinIsWipedWithTheRecord)
{
    // The test owns the memory, so the bytes stay readable after the destructor has run; a normal
    // object's storage would be gone.
    alignas(CWFDConfigData) unsigned char storage[sizeof(CWFDConfigData)];
    auto* config = new (storage) CWFDConfigData;
    EXPECT_EQ((DWORD)LUMBRA_GO_INTENT_DEFAULT, config->GroupOwnerIntent);
    EXPECT_EQ((DWORD)LUMBRA_WPS_PUSHBUTTON, config->WpsConfigMethod);
    EXPECT_STREQ(L"", config->Pin);
    wcscpy_s(config->Pin, kPin);
    // Worked out while the object still lives, since the member may not be used after the
    // destructor call.
    const size_t at = reinterpret_cast<unsigned char*>(config->Pin) - storage;
    config->~CWFDConfigData();
    // Covers the whole array, not just the 8 digits and their terminator.
    for (size_t i = 0; i < sizeof(config->Pin); ++i) ASSERT_EQ(0, storage[at + i]) << i;
}

namespace {

SIZE_T PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    // Uses the older counter when the private one is 0. If the call fails, the zeroed structure
    // gives 0, which the test refuses as a baseline.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

} // namespace

// Every query of property 3 hands over its entries; they must go back with the record.
TEST_F(WrapperProperties, ReadingPersistentGroupsOftenKeepsPrivateBytesFlat)
{
    CWFDConfigData set;
    for (BYTE i = 1; i <= 8; ++i) set.PersistentGroups.push_back(Group(i, "DIRECT-xy-Loop", "pmk-loop", "pass-loop"));
    ASSERT_TRUE(wrapper->SetPersistentGroups(set));
    auto readMany = [&](int times) {
        for (int i = 0; i < times; ++i) {
            // Destroyed at the end of each pass, and that is what must give the 8 entries back.
            CWFDConfigData got;
            ASSERT_TRUE(wrapper->QueryWFDProperty(LUMBRA_WFD_PROP_PERSISTENT, got));
            ASSERT_EQ(8u, got.PersistentGroups.size());
        }
    };
    // A warm-up: first-use allocations happen here, before the baseline is taken, and do not count
    // as growth.
    readMany(200);
    const SIZE_T before = PrivateBytes();
    ASSERT_NE(0u, before);
    // 5000 reads of 8 groups hand over 40000 entries, enough for a leak to stand out against the 2
    // MB allowed below.
    readMany(5000); // 7 MB if the entries were kept
    const SIZE_T after = PrivateBytes();
    // Well below the leak, well above what the heap and the library's own threads move by
    // on a busy machine.
    EXPECT_LT(after, before + 2 * 1024 * 1024) << before << " then " << after;
}
