// The wrapper's remembered devices and PINs, through the real registry and CryptoAPI.
#include "DebugCapture.h"
#include "MacText.h"
#include "WrapperStoreTest.h"

#include <algorithm>
#include <ctime>

namespace {

// Runs the wrapper's calls for remembering devices and PINs, then reads the registry directly to
// see what was really written. The helpers build one complete sample peer, fetch raw values and
// sort device lists so that they can be compared. WrapperDevices adds a way to plant a device with
// a chosen period and age, on which the period lists and the reject test depend. Output variables
// often start with a wrong value, so that an unchanged variable cannot pass for an answer.
const BYTE kPhoneMac[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const BYTE kPhoneIntf[6] = {0x06, 0xAA, 0x00, 0x00, 0x00, 0x01};
const std::wstring kPhoneText = L"02:aa:00:00:00:01";
// Stands for "no address": saving, removing and setting the interface address must all refuse it.
const BYTE kZeroMac[6] = {};
const DWORD kUnlimited = CWifiPeerDevCfg::kUnlimitedPeriod;
// The WPS sum weights the first, third, fifth and seventh digits by three: 3 * (1 + 3 + 5 + 7) +
// (2 + 4 + 6) = 60. A last digit 0 keeps it a multiple of ten; an 8 makes 68.
const wchar_t kPin[] = L"12345670";      // checksum digit right
const wchar_t kBadSumPin[] = L"12345678"; // checksum digit wrong

// The numeric fields all differ from one another, so two values stored under each other's names
// would show. The display name carries spaces at both ends because the stored name is expected
// without them.
CLUMBRA_WFD_PEER_INFO Phone()
{
    CLUMBRA_WFD_PEER_INFO peer;
    memcpy(peer.DeviceMac, kPhoneMac, 6);
    memcpy(peer.InterfaceMac, kPhoneIntf, 6);
    peer.FullName = L"DIRECT-ab-Phone";
    peer.DisplayName = L"  Phone  ";
    peer.WpsConfigMethod = 0x0188;
    peer.Channel = 6;
    peer.ChannelClass = 81;
    peer.DeviceRole = 2;
    peer.DeviceCapability = 0x25;
    peer.GroupCapability = 0x0B;
    // The two numbers stand low byte first: 0x0A, 0x00 is 10 and 0x05, 0x00 is 5. The first three
    // bytes are what the OUI value must hold.
    const BYTE type[8] = {0x00, 0x50, 0xF2, 0x04, 0x0A, 0x00, 0x05, 0x00}; // category 10, subcategory 5
    memcpy(peer.PrimaryDeviceType, type, 8);
    return peer;
}

// Data that is not exactly four bytes long gives 0xDEADBEEF, so a missing or wrongly sized value
// cannot pass for a stored 0.
DWORD StoredDword(const std::wstring& path, const wchar_t* name)
{
    std::vector<BYTE> raw = RawValue(path, name);
    DWORD v = 0xDEADBEEF;
    if (raw.size() == 4) memcpy(&v, raw.data(), 4);
    return v;
}

// Cuts at the first zero character; without one, find gives npos and the whole text is kept. An
// empty result can mean an empty text as well as no data.
std::wstring StoredText(const std::wstring& path, const wchar_t* name)
{
    std::vector<BYTE> raw = RawValue(path, name);
    std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

// Compares byte by byte from each offset, so a plain-text PIN would be found even at an odd
// position inside the stored block.
bool Contains(const std::vector<BYTE>& data, const void* what, size_t bytes)
{
    auto* p = static_cast<const BYTE*>(what);
    return std::search(data.begin(), data.end(), p, p + bytes) != data.end();
}

// Sorted, so that the order of enumeration does not matter. The expected lists must therefore be
// written in ascending order too.
std::vector<std::wstring> Macs(const PeerDevList& list)
{
    std::vector<std::wstring> macs;
    for (const auto& dev : list) macs.push_back(dev->DeviceMacText);
    std::sort(macs.begin(), macs.end());
    return macs;
}

} // namespace

class WrapperDevices : public WrapperStoreTest {
protected:
    // A remembered device with a period; the time lies minutesAgo (and half a minute) back.
    void Remember(const std::wstring& mac, DWORD period, __int64 minutesAgo)
    {
        BYTE bytes[6];
        ASSERT_TRUE(ParseMacText(mac, bytes));
        CLUMBRA_WFD_PEER_INFO peer = Phone();
        memcpy(peer.DeviceMac, bytes, 6);
        ASSERT_TRUE(wrapper->SavePeerDevInRegistry(&peer));
        CWifiPeerDevCfg cfg(mac.c_str());
        // Saving a peer sets neither period nor time, so both are written here. The extra 30
        // seconds keep the age away from a full minute: 10 minutes become 630 seconds, and a slow
        // test run does not tip the comparison.
        ASSERT_EQ(ERROR_SUCCESS, cfg.SetAuthnTime(period, _time64(nullptr) - minutesAgo * 60 - 30));
    }
};

TEST_F(WrapperDevices, RememberedDeviceKeepsItsPinEncrypted)
{
    CLUMBRA_WFD_PEER_INFO peer = Phone();
    ASSERT_TRUE(wrapper->SavePeerDevInRegistry(&peer));
    const std::wstring key = DeviceKey(kPhoneText);
    EXPECT_EQ(0x0188u, StoredDword(key, L"WPSConfigMethodValue"));
    EXPECT_EQ(6u, StoredDword(key, L"Channel"));
    EXPECT_EQ(81u, StoredDword(key, L"ChannelClass"));
    EXPECT_EQ(2u, StoredDword(key, L"DeviceRole"));
    EXPECT_EQ(0x25u, StoredDword(key, L"DevCapability"));
    EXPECT_EQ(0x0Bu, StoredDword(key, L"GroupCapability"));
    EXPECT_EQ(10u, StoredDword(key, L"Category"));
    EXPECT_EQ(5u, StoredDword(key, L"Subcategory"));
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x50, 0xF2}), RawValue(key, L"OUI"));
    EXPECT_EQ(L"Phone", StoredText(key, L"DeviceName"));
    // The record did carry an interface address, but saving does not store it;
    // SetIntfMACInRegistry does that later.
    EXPECT_EQ(L"", StoredText(key, L"IntfMACAddr"));
    // Remembering a device says nothing yet about how long it stays authenticated, so neither
    // value may appear.
    EXPECT_FALSE(ValueExists(key, L"AuthnTime"));
    EXPECT_FALSE(ValueExists(key, L"AuthnPeriod"));

    // Starts true so that the false below must come from the call.
    bool invalid = true;
    ASSERT_TRUE(wrapper->WritePIN(false, invalid, kPhoneText.c_str(), kPin, true));
    EXPECT_FALSE(invalid);
    DWORD type = 0;
    std::vector<BYTE> stored = RawValue(key, L"PIN", &type);
    EXPECT_EQ((DWORD)REG_BINARY, type);
    // Eight UTF-16 characters take 16 bytes, the terminator left out. The next check looks for the
    // same digits in one-byte form.
    EXPECT_FALSE(Contains(stored, kPin, 16));
    EXPECT_FALSE(Contains(stored, "12345670", 8));
    EXPECT_EQ(1u, StoredDword(key, L"SecurityMode"));

    std::wstring pin;
    DWORD mode = 7;
    EXPECT_TRUE(wrapper->ReadPIN(false, kPhoneText.c_str(), pin, mode));
    EXPECT_EQ(kPin, pin);
    EXPECT_EQ(1u, mode);
    // The device's own PIN is not the local one.
    EXPECT_FALSE(wrapper->ReadPIN(true, nullptr, pin, mode));
    // The variable still held the device's PIN from the read before, so a failed read must clear
    // it.
    EXPECT_EQ(L"", pin);

    PeerDevList list;
    EXPECT_TRUE(wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list));
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"Phone", list[0]->DeviceName);
    wrapper->FreePeerRegDevList(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(WrapperDevices, LocalPinRoundTripsAndStaysOutOfTraces)
{
    // Opened before the PIN is written. The trace expected below proves that tracing was on, which
    // gives the missing PIN its meaning.
    DebugCapture capture;
    bool invalid = true;
    ASSERT_TRUE(wrapper->WritePIN(true, invalid, nullptr, kPin, true));
    EXPECT_FALSE(invalid);
    std::wstring pin;
    DWORD mode = 0;
    EXPECT_TRUE(wrapper->ReadPIN(true, nullptr, pin, mode));
    EXPECT_EQ(kPin, pin);
    EXPECT_EQ(1u, mode);
    EXPECT_TRUE(capture.Contains(L"CLumbraWrapper::WritePIN: PIN stored for the local device"));
    EXPECT_FALSE(capture.Contains(kPin));
}

TEST_F(WrapperDevices, PeersWithoutAnAddressAreNotRemembered)
{
    EXPECT_FALSE(wrapper->SavePeerDevInRegistry(nullptr));
    CLUMBRA_WFD_PEER_INFO peer = Phone();
    memset(peer.DeviceMac, 0, 6);
    EXPECT_FALSE(wrapper->SavePeerDevInRegistry(&peer));
    // Even the parent key must stay absent: the address has to be checked before a key is created.
    EXPECT_FALSE(KeyExists(kDevicesKeyPath));
}

TEST_F(WrapperDevices, RefusedPinsWriteNothing)
{
    struct Case {
        bool local;
        const wchar_t* mac;
        const wchar_t* pin;
        bool validate;
        // The expected output flag. It is true just where the library turns the checksum down; a
        // wrong length, a missing PIN or an unusable address fails with the flag false.
        bool invalid;
    };
    const Case cases[] = {
        {true, nullptr, L"1234567", false, false},             // 7 digits
        {true, nullptr, L"123456700", false, false},           // 9 digits
        {true, nullptr, nullptr, false, false},
        {true, nullptr, kBadSumPin, true, true},               // the library refuses it
        {false, L"", kPin, false, false},
        {false, nullptr, kPin, false, false},
        {false, L"00:00:00:00:00:00", kPin, false, false},
        {false, L"..\\LocalSettings", kPin, false, false},     // not a MAC: names no other key
        {false, kPhoneText.c_str(), kBadSumPin, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.local ? "local " : "device ") << (c.mac ? c.mac : L"(null)") << " "
                                        << (c.pin ? c.pin : L"(null)"));
        DebugCapture capture;
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the case.
        bool invalid = !c.invalid;
        EXPECT_FALSE(wrapper->WritePIN(c.local, invalid, c.mac, c.pin, c.validate));
        EXPECT_EQ(c.invalid, invalid);
        EXPECT_FALSE(KeyExists(kLocalKey));
        EXPECT_FALSE(KeyExists(kDevicesKeyPath));
        if (c.pin) {
            EXPECT_FALSE(capture.Contains(c.pin));
        }
    }
    // Without validation the library is not asked.
    bool invalid = true;
    // The same PIN was refused above with validation on; with it off, eight digits are enough.
    EXPECT_TRUE(wrapper->WritePIN(true, invalid, nullptr, kBadSumPin, false));
    EXPECT_FALSE(invalid);
}

TEST_F(WrapperDevices, PinModeDecidesWhetherAMissingPinFails)
{
    // A missing PIN is an error just in mode 1; in mode 0 the read succeeds with an empty text. A
    // stored mode 2 is reported as 0. Without the settings key the read fails.
    struct Case {
        const wchar_t* name;
        bool settings;
        DWORD securityMode;
        bool pinStored;
        bool result;
        DWORD mode;
    };
    const Case cases[] = {
        {L"no LocalSettings", false, 0, false, false, 0},
        {L"PIN mode off, no PIN", true, 0, false, true, 0},
        {L"PIN mode off, PIN", true, 0, true, true, 0},
        {L"PIN mode on, no PIN", true, 1, false, false, 1},
        {L"PIN mode on, PIN", true, 1, true, true, 1},
        {L"other mode, PIN", true, 2, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings(c.settings, c.securityMode, c.pinStored ? kPin : nullptr);
        // Neither "stale" nor 9 is a possible answer, so both outputs must be written even when
        // the read fails.
        std::wstring pin = L"stale";
        DWORD mode = 9;
        EXPECT_EQ(c.result, wrapper->ReadPIN(true, nullptr, pin, mode));
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(c.pinStored ? kPin : L"", pin);
    }
}

TEST_F(WrapperDevices, ListsByAuthenticationPeriod)
{
    const std::wstring unlimited = L"02:00:00:00:00:01", running = L"02:00:00:00:00:02",
                       over = L"02:00:00:00:00:03", once = L"02:00:00:00:00:04";
    // The ages are chosen around a 30-minute period: 10.5 minutes are still inside it, 40.5 are
    // past it. The unlimited device and the one with period 0 are both about 69 days old, which
    // shows that their list does not depend on the age.
    Remember(unlimited, kUnlimited, 100000);
    Remember(running, 30, 10);
    Remember(over, 30, 40);
    Remember(once, 0, 100000);

    struct Case {
        DWORD mode;
        std::vector<std::wstring> macs;
    };
    // Unlimited devices come with the ones whose period is over, period 0 with the running ones.
    // An unknown mode succeeds with an empty list.
    const Case cases[] = {
        {CWifiPeerDevCfg::PeriodOver, {unlimited, over}},
        {CWifiPeerDevCfg::PeriodRunning, {running, once}},
        {CWifiPeerDevCfg::AllDevices, {unlimited, running, over, once}},
        {3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        PeerDevList list;
        list.push_back(std::make_unique<CWifiPeerDev>()); // a previous list is emptied first
        EXPECT_TRUE(wrapper->GetPeerDevListInRegistry(c.mode, list));
        EXPECT_EQ(c.macs, Macs(list));
    }
    // With the keys gone there is nothing to list, which counts as success and not as an error.
    RemoveSettingsKeys();
    PeerDevList list;
    EXPECT_TRUE(wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::AllDevices, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(WrapperDevices, RemoveAndInterfaceAddress)
{
    Remember(kPhoneText, kUnlimited, 0);
    ASSERT_TRUE(wrapper->SetIntfMACInRegistry(kPhoneMac, kPhoneIntf));
    const std::wstring key = DeviceKey(kPhoneText);
    EXPECT_EQ(L"06:aa:00:00:00:01", StoredText(key, L"IntfMACAddr"));
    // Setting the interface address must change that one value and leave the name and period as
    // they were.
    EXPECT_EQ(L"Phone", StoredText(key, L"DeviceName"));
    EXPECT_EQ(kUnlimited, StoredDword(key, L"AuthnPeriod"));
    EXPECT_FALSE(wrapper->SetIntfMACInRegistry(kZeroMac, kPhoneIntf));
    EXPECT_FALSE(wrapper->SetIntfMACInRegistry(kPhoneMac, kZeroMac));
    EXPECT_FALSE(wrapper->SetIntfMACInRegistry(nullptr, kPhoneIntf));

    DebugCapture capture;
    EXPECT_TRUE(wrapper->RemoveDeviceInRegistry(kPhoneMac));
    EXPECT_FALSE(KeyExists(key));
    EXPECT_TRUE(KeyExists(kDevicesKeyPath));
    EXPECT_TRUE(capture.Contains(L"CLumbraWrapper::RemoveDeviceInRegistry success"));
    // The key is already gone, so a second removal has to report failure.
    EXPECT_FALSE(wrapper->RemoveDeviceInRegistry(kPhoneMac));
    EXPECT_FALSE(wrapper->RemoveDeviceInRegistry(kZeroMac));
    EXPECT_TRUE(capture.Contains(L"CLumbraWrapper::RemoveDeviceInRegistry failed"));
}

// The answer to a request stamps the remembered device; a reject must not forget a device
// remembered without limit.
TEST_F(WrapperDevices, RejectKeepsAnUnlimitedPeriod)
{
    // An old time makes the refresh below visible: the new stamp cannot equal one from weeks ago.
    Remember(kPhoneText, kUnlimited, 100000);
    const std::wstring key = DeviceKey(kPhoneText);
    const std::vector<BYTE> before = RawValue(key, L"AuthnTime");

    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = {};
    request.Reason = LUMBRA_CONN_REASON_REQUEST;
    memcpy(request.Peer.DeviceMac, kPhoneMac, 6);
    wcscpy_s(request.Peer.DeviceName, L"Phone");
    request.WpsConfigMethod = LUMBRA_WPS_DISPLAY;
    wcscpy_s(request.Pin, kPin);
    // Refused with period 0, which must not replace the unlimited one. The result is not looked
    // at, since this test is about what reaches the registry.
    wrapper->AcceptRejectIncomingConnRequest(false, 0, &request);

    EXPECT_EQ(kUnlimited, StoredDword(key, L"AuthnPeriod"));
    PeerDevList list;
    wrapper->GetPeerDevListInRegistry(CWifiPeerDevCfg::PeriodOver, list);
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(kPhoneText, list[0]->DeviceMacText);
    // The time is refreshed all the same.
    EXPECT_NE(before, RawValue(key, L"AuthnTime"));
}
