// Remembered devices under Devices\<mac>.
#include "DebugCapture.h"
#include "StoreTest.h"
#include "WifiPeerDevCfg.h"

#include <cstring>
#include <ctime>

namespace {

const __int64 kNow = 1800000000; // a fixed "now" for the period rules

// The values differ from the defaults of CWifiPeerDev, such as channel 6 against 11 and category 7
// against 1, so a field that was not stored or not read shows up. AuthnTime, AuthnPeriod and
// DeviceMacText are left at their defaults.
CWifiPeerDev SampleDevice(const wchar_t* name = L"Living room TV")
{
    CWifiPeerDev d;
    d.Channel = 6;
    d.ChannelClass = 81;
    d.WpsConfigMethod = 0x0100;
    d.DeviceRole = 2;
    d.DevCapability = 0x25;
    d.GroupCapability = 0x0B;
    wcscpy_s(d.IntfMacText, L"0a:11:22:33:44:56");
    wcscpy_s(d.DeviceName, name);
    d.Category = 7;
    d.Subcategory = 1;
    d.Oui[0] = 0x00;
    d.Oui[1] = 0x50;
    d.Oui[2] = 0xF2;
    return d;
}

// Write() stores no AuthnTime or AuthnPeriod; tests that need them call SetAuthnTime afterwards,
// when the key exists. A failed ASSERT leaves this helper but not the calling test.
void WriteDevice(const std::wstring& mac, const CWifiPeerDev& dev)
{
    CWifiPeerDevCfg cfg(mac.c_str());
    cfg.Device = dev;
    ASSERT_EQ(ERROR_SUCCESS, cfg.Write());
}

// Category, Subcategory and Oui are left out on purpose, because listing does not read them. Tests
// that use Read() check those three themselves.
void ExpectListedEqual(const CWifiPeerDev& want, const CWifiPeerDev& got)
{
    EXPECT_EQ(want.Channel, got.Channel);
    EXPECT_EQ(want.ChannelClass, got.ChannelClass);
    EXPECT_EQ(want.WpsConfigMethod, got.WpsConfigMethod);
    EXPECT_EQ(want.AuthnTime, got.AuthnTime);
    EXPECT_EQ(want.AuthnPeriod, got.AuthnPeriod);
    EXPECT_EQ(want.DeviceRole, got.DeviceRole);
    EXPECT_EQ(want.DevCapability, got.DevCapability);
    EXPECT_EQ(want.GroupCapability, got.GroupCapability);
    EXPECT_STREQ(want.IntfMacText, got.IntfMacText);
    EXPECT_STREQ(want.DeviceMacText, got.DeviceMacText);
    EXPECT_STREQ(want.DeviceName, got.DeviceName);
}

// Passes the fixed kNow unless told otherwise, so which periods are over does not depend on the
// clock of the machine. EnumDevices must report success even when it finds nothing.
PeerDevList List(DWORD mode, __int64 now = kNow)
{
    PeerDevList list;
    EXPECT_TRUE(CWifiPeerDevCfg::EnumDevices(mode, list, now));
    return list;
}

// Returns the names in the spelling the registry holds, which is what the letter-case test needs.
// A missing key gives an empty list.
std::vector<std::wstring> SubkeyNames(const std::wstring& path)
{
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // Set again in each round, because RegEnumKeyExW replaces it with the length of the name
        // it returned. Without this, a longer name after a short one would fail with
        // ERROR_MORE_DATA and end the loop early.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

} // namespace

class StoredDevices : public StoreTest {};

TEST_F(StoredDevices, DefaultsOfTheRecord)
{
    CWifiPeerDev d;
    EXPECT_EQ(11u, d.Channel);
    EXPECT_EQ(0u, d.ChannelClass);
    EXPECT_EQ(1u, d.Category);
    EXPECT_EQ(5u, d.Subcategory);
    EXPECT_EQ(0x04, d.Oui[0]);
    EXPECT_EQ(0xF2, d.Oui[1]);
    EXPECT_EQ(0x50, d.Oui[2]);
    // The whole arrays are checked, not just the first character, so no leftover text may sit
    // behind the terminator.
    for (wchar_t c : d.DeviceName) ASSERT_EQ(L'\0', c);
    for (wchar_t c : d.IntfMacText) ASSERT_EQ(L'\0', c);
    for (wchar_t c : d.DeviceMacText) ASSERT_EQ(L'\0', c);
}

TEST_F(StoredDevices, WrittenDeviceListsAndReadsFieldByField)
{
    const CWifiPeerDev dev = SampleDevice();
    WriteDevice(L"02:11:22:33:44:55", dev);
    // A second object whose Device was never filled. SetAuthnTime must write just the time and the
    // period; if it wrote the whole record, the defaults of this object would replace the sample
    // and the comparisons below would fail.
    CWifiPeerDevCfg stamp(L"02:11:22:33:44:55");
    ASSERT_EQ(ERROR_SUCCESS, stamp.SetAuthnTime(CWifiPeerDevCfg::kUnlimitedPeriod, kNow - 100));

    // The stored form: whole text fields, 3 OUI bytes, a 64-bit time.
    const std::wstring key = DeviceKey(L"02:11:22:33:44:55");
    DWORD type = 0;
    // 36 bytes are 18 wide characters, the 17 of the MAC text and its NUL. The 1040 bytes of
    // DeviceName are likewise a field of 520 characters, stored whole although the name is short.
    EXPECT_EQ(36u, RawValue(key, L"IntfMACAddr", &type).size());
    EXPECT_EQ((DWORD)REG_SZ, type);
    EXPECT_EQ(1040u, RawValue(key, L"DeviceName", &type).size());
    EXPECT_EQ((DWORD)REG_SZ, type);
    EXPECT_EQ(3u, RawValue(key, L"OUI", &type).size());
    EXPECT_EQ((DWORD)REG_BINARY, type);
    EXPECT_EQ(8u, RawValue(key, L"AuthnTime", &type).size());
    EXPECT_EQ((DWORD)REG_QWORD, type);

    CWifiPeerDev want = dev;
    want.AuthnTime = kNow - 100;
    want.AuthnPeriod = CWifiPeerDevCfg::kUnlimitedPeriod;
    wcscpy_s(want.DeviceMacText, L"02:11:22:33:44:55");
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    ExpectListedEqual(want, *list[0]);
    // Listing does not read the device type: those keep their defaults.
    EXPECT_EQ(1u, list[0]->Category);
    EXPECT_EQ(5u, list[0]->Subcategory);
    EXPECT_EQ(0x04, list[0]->Oui[0]);

    CWifiPeerDevCfg read(L"02:11:22:33:44:55");
    ASSERT_EQ(ERROR_SUCCESS, read.Read());
    // The device's own address is filled into a copy, so the comparison does not depend on whether
    // Read() sets DeviceMacText.
    ExpectListedEqual(want, [&] {
        CWifiPeerDev d = read.Device;
        wcscpy_s(d.DeviceMacText, L"02:11:22:33:44:55");
        return d;
    }());
    EXPECT_EQ(7u, read.Device.Category);
    EXPECT_EQ(1u, read.Device.Subcategory);
    EXPECT_EQ(0, memcmp(dev.Oui, read.Device.Oui, 3));
}

TEST_F(StoredDevices, KeyNamesAreLowerCaseWhateverTheCaller)
{
    // Registry lookups ignore letter case, so opening the key again would prove nothing about its
    // name. The test therefore enumerates the stored names, after writing through two different
    // spellings of one address.
    WriteDevice(L"0A:BB:CC:DD:EE:F1", SampleDevice());
    CWifiPeerDevCfg stamp(L"0A:BB:cc:DD:EE:F1");
    EXPECT_EQ(L"0a:bb:cc:dd:ee:f1", stamp.Name());
    ASSERT_EQ(ERROR_SUCCESS, stamp.SetAuthnTime(5, kNow));
    EXPECT_EQ(std::vector<std::wstring>{L"0a:bb:cc:dd:ee:f1"}, SubkeyNames(kDevicesKeyPath));

    // A key that someone else named in capitals still lists under the lower-case text.
    RemoveSettingsKeys();
    // Made directly in the registry, past CWifiPeerDevCfg, so the capitals stay in the key name
    // and the lower-case text has to come from the listing.
    SetDword(DeviceKey(L"0A:BB:CC:DD:EE:F2"), L"Channel", 1);
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"0a:bb:cc:dd:ee:f2", list[0]->DeviceMacText);
}

TEST_F(StoredDevices, DeleteRemovesKeyAndValuesOnly)
{
    WriteDevice(L"02:00:00:00:00:01", SampleDevice());
    WriteDevice(L"02:00:00:00:00:02", SampleDevice(L"Other"));
    CWifiPeerDevCfg cfg(L"02:00:00:00:00:01");
    EXPECT_EQ(ERROR_SUCCESS, cfg.DeleteSubKey(kDevicesKeyPath.c_str(), cfg.Name().c_str()));
    EXPECT_FALSE(KeyExists(DeviceKey(L"02:00:00:00:00:01")));
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"Other", list[0]->DeviceName);
    // A second delete of the same key must report an error, not pass as done.
    EXPECT_NE(ERROR_SUCCESS, cfg.DeleteSubKey(kDevicesKeyPath.c_str(), cfg.Name().c_str()));
}

// Periods are in minutes, times in seconds, and a period is over once the full minutes elapsed
// exceed it. With a period of 10, an age of 660 seconds is 11 minutes and over; 659 seconds still
// count as 10 minutes and are not.
TEST_F(StoredDevices, ModesFilterByAuthenticationPeriod)
{
    struct Case {
        const wchar_t* mac;
        long long period;  // -1: neither AuthnTime nor AuthnPeriod
        __int64 ageSeconds;
        bool over;
    };
    // The period 0xFFFFFFFF counts as over even at age 0, while 0 stays running after 1000000
    // seconds. The addresses are in ascending order, as the expected lists are compared in the
    // order of the enumeration.
    const Case cases[] = {
        {L"02:00:00:00:00:01", 0xFFFFFFFF, 0, true},
        {L"02:00:00:00:00:02", -1, 0, false},
        {L"02:00:00:00:00:03", 10, 11 * 60, true},
        {L"02:00:00:00:00:04", 10, 10 * 60, false},
        {L"02:00:00:00:00:05", 10, 11 * 60 - 1, false},
        {L"02:00:00:00:00:06", 0, 1000000, false},
        {L"02:00:00:00:00:07", 10, -3600, false}, // the clock is behind the stored time
        {L"02:00:00:00:00:08", 30, 40 * 60, true},
        {L"02:00:00:00:00:09", 30, 10 * 60, false},
    };
    for (const auto& c : cases) {
        WriteDevice(c.mac, SampleDevice());
        // Leaves the device without both values. It must list as running, the same result
        // IsAuthnPeriodOver gives for a period of 0.
        if (c.period < 0) continue;
        CWifiPeerDevCfg cfg(c.mac);
        ASSERT_EQ(ERROR_SUCCESS, cfg.SetAuthnTime((DWORD)c.period, kNow - c.ageSeconds));
    }
    auto macs = [](const PeerDevList& list) {
        std::vector<std::wstring> m;
        for (const auto& d : list) m.push_back(d->DeviceMacText);
        return m;
    };
    // The expected lists are built from the same flag that is checked against IsAuthnPeriodOver,
    // so the listing modes and the static function are held to one rule. Each device belongs to
    // exactly one of the two filtered lists, and to the full one.
    std::vector<std::wstring> over, running, all;
    for (const auto& c : cases) {
        (c.over ? over : running).push_back(c.mac);
        all.push_back(c.mac);
        EXPECT_EQ(c.over, CWifiPeerDevCfg::IsAuthnPeriodOver(kNow - c.ageSeconds, c.period < 0 ? 0 : (DWORD)c.period,
                                                             kNow))
            << c.mac;
    }
    EXPECT_EQ(over, macs(List(CWifiPeerDevCfg::PeriodOver)));
    EXPECT_EQ(running, macs(List(CWifiPeerDevCfg::PeriodRunning)));
    EXPECT_EQ(all, macs(List(CWifiPeerDevCfg::AllDevices)));
    // A mode outside the known ones is no error: the call succeeds and lists nothing.
    EXPECT_TRUE(List(3).empty());

    // The wall-clock form agrees for periods far from their end.
    EXPECT_TRUE(CWifiPeerDevCfg::IsAuthnPeriodOver(_time64(nullptr) - 3600, 10));
    EXPECT_FALSE(CWifiPeerDevCfg::IsAuthnPeriodOver(_time64(nullptr) - 60, 10));
}

TEST_F(StoredDevices, ChannelAndClassWhateverTheOrder)
{
    // The two devices hold the same values, created in opposite order. The result must not depend
    // on the order in which a key's values were made.
    SetDword(DeviceKey(L"02:00:00:00:00:01"), L"Channel", 6);
    SetDword(DeviceKey(L"02:00:00:00:00:01"), L"ChannelClass", 81);
    SetDword(DeviceKey(L"02:00:00:00:00:02"), L"ChannelClass", 81);
    SetDword(DeviceKey(L"02:00:00:00:00:02"), L"Channel", 6);
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(2u, list.size());
    for (const auto& d : list) {
        EXPECT_EQ(6u, d->Channel);
        EXPECT_EQ(81u, d->ChannelClass);
    }
}

TEST_F(StoredDevices, TextValuesAreBounded)
{
    const std::wstring key = DeviceKey(L"02:00:00:00:00:01");
    // Interface MAC shorter than its field: not taken when listing. (Wine reports a text
    // without its NUL as if it had one, so the short value here is a terminated one.)
    SetText(key, L"IntfMACAddr", L"0a:11:22:33:44:5");
    // A name of 2080 bytes: taken up to its first NUL.
    std::vector<wchar_t> name(1040, L'x');
    // "Phone 7" and its NUL fill exactly the 8 characters allowed here; the x characters after
    // them stay in the stored value and must not reach DeviceName.
    wcscpy_s(name.data(), 8, L"Phone 7");
    SetRaw(key, L"DeviceName", REG_SZ, name.data(), 2080);
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"", list[0]->IntfMacText);
    EXPECT_STREQ(L"Phone 7", list[0]->DeviceName);

    // Without any NUL: cut to the field, terminated.
    std::vector<wchar_t> longName(1040, L'y');
    SetRaw(key, L"DeviceName", REG_SZ, longName.data(), 2080);
    std::vector<wchar_t> mac(36, L'\0');
    wcscpy_s(mac.data(), 36, L"0a:11:22:33:44:56");
    // 72 bytes are twice the 18-character field. The surplus is accepted because the text up to
    // its first NUL fits.
    SetRaw(key, L"IntfMACAddr", REG_SZ, mac.data(), 72);
    list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    // The field has 520 characters, and the last one is kept for the terminator.
    EXPECT_EQ(519u, wcslen(list[0]->DeviceName));
    EXPECT_STREQ(L"0a:11:22:33:44:56", list[0]->IntfMacText);
    // This key holds just the two text values. Listing takes whatever is present, whereas Read()
    // goes through the values in a fixed order and ends at the first one missing.
    CWifiPeerDevCfg read(L"02:00:00:00:00:01");
    read.Read();
    EXPECT_EQ(0u, wcslen(read.Device.DeviceName)); // reading stopped at the first missing value

    CWifiPeerDevCfg cfg(L"02:00:00:00:00:02");
    // Blanks and tabs are cut at both ends, a name of 600 characters is cut to 519, and a null
    // pointer clears the name.
    cfg.SetDeviceName(L"  Tablet \t");
    EXPECT_STREQ(L"Tablet", cfg.Device.DeviceName);
    cfg.SetDeviceName(std::wstring(600, L'z').c_str());
    EXPECT_EQ(519u, wcslen(cfg.Device.DeviceName));
    cfg.SetDeviceName(nullptr);
    EXPECT_STREQ(L"", cfg.Device.DeviceName);
}

TEST_F(StoredDevices, WrongTypesAndSizesReadAsDefaults)
{
    struct Case {
        const wchar_t* value;
        DWORD type;
        std::vector<BYTE> data;
    };
    const wchar_t six[] = L"6";
    // "6" with its NUL is 4 bytes, the same size as a DWORD. For Channel only the type can
    // therefore tell that the value is wrong.
    const std::vector<BYTE> textSix((const BYTE*)six, (const BYTE*)six + sizeof(six));
    // The two oversized texts lie beyond what is still accepted: 4000 bytes for DeviceName, where
    // 2080 are taken, and 80 for IntfMACAddr, where 72 are taken.
    const Case cases[] = {
        {L"Channel", REG_SZ, textSix},
        {L"Channel", REG_BINARY, std::vector<BYTE>(8, 1)},
        {L"ChannelClass", REG_QWORD, std::vector<BYTE>(8, 1)},
        {L"AuthnTime", REG_SZ, textSix},
        {L"AuthnTime", REG_BINARY, std::vector<BYTE>(12, 1)},
        {L"AuthnPeriod", REG_MULTI_SZ, textSix},
        {L"DeviceName", REG_BINARY, std::vector<BYTE>(20, 0x41)},
        {L"DeviceName", REG_SZ, std::vector<BYTE>(4000, 0x41)},
        {L"IntfMACAddr", REG_DWORD, std::vector<BYTE>(4, 1)},
        {L"IntfMACAddr", REG_SZ, std::vector<BYTE>(80, 0x41)},
    };
    const CWifiPeerDev sample = SampleDevice();
    const CWifiPeerDev defaults;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " type " << c.type << " size " << c.data.size());
        RemoveSettingsKeys();
        // A full, good record is stored first and one value is then overwritten, so the other
        // fields show whether the fault stayed with that value.
        WriteDevice(L"02:00:00:00:00:01", sample);
        SetRaw(DeviceKey(L"02:00:00:00:00:01"), c.value, c.type, c.data.data(), (DWORD)c.data.size());
        DebugCapture capture;
        PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
        ASSERT_EQ(1u, list.size());
        const CWifiPeerDev& d = *list[0];
        const std::wstring v = c.value;
        EXPECT_EQ(v == L"Channel" ? defaults.Channel : sample.Channel, d.Channel);
        EXPECT_EQ(v == L"ChannelClass" ? defaults.ChannelClass : sample.ChannelClass, d.ChannelClass);
        // Zero in all cases: WriteDevice stores neither the time nor the period, and where a case
        // adds one of them it has a wrong type or size.
        EXPECT_EQ(0, d.AuthnTime);
        EXPECT_EQ(0u, d.AuthnPeriod);
        EXPECT_STREQ(v == L"DeviceName" ? L"" : sample.DeviceName, d.DeviceName);
        EXPECT_STREQ(v == L"IntfMACAddr" ? L"" : sample.IntfMacText, d.IntfMacText);
        // Listing goes on past a bad value and still takes the good ones. ReadStopsAtFirstBadValue
        // shows that Read() does not.
        EXPECT_EQ(sample.GroupCapability, d.GroupCapability);
        EXPECT_TRUE(capture.Contains(L"Device 02:00:00:00:00:01: value " + v + L" has a wrong type or size\n"));
        // The bad value is left for whoever wrote it.
        EXPECT_TRUE(ValueExists(DeviceKey(L"02:00:00:00:00:01"), c.value));
    }
}

TEST_F(StoredDevices, ReadStopsAtFirstBadValue)
{
    WriteDevice(L"02:00:00:00:00:01", SampleDevice());
    SetText(DeviceKey(L"02:00:00:00:00:01"), L"DeviceRole", L"2");
    DebugCapture capture;
    CWifiPeerDevCfg read(L"02:00:00:00:00:01");
    // Stopping early is still reported as success, so a caller cannot tell from the return value
    // that the record is partial. Channel and WpsConfigMethod come before DeviceRole and are
    // filled; DevCapability and DeviceName come after it and keep their defaults.
    EXPECT_EQ(ERROR_SUCCESS, read.Read());
    EXPECT_EQ(6u, read.Device.Channel);
    EXPECT_EQ(0x100u, read.Device.WpsConfigMethod);
    EXPECT_EQ(0u, read.Device.DeviceRole);
    EXPECT_EQ(0u, read.Device.DevCapability);
    EXPECT_STREQ(L"", read.Device.DeviceName);
    EXPECT_TRUE(capture.Contains(L"Device 02:00:00:00:00:01: value DeviceRole has a wrong type or size\n"));
}

TEST_F(StoredDevices, SubkeysThatAreNoDevices)
{
    WriteDevice(L"02:00:00:00:00:01", SampleDevice());
    // The names fail in different ways: no address at all, a seventh group, dashes for colons, a
    // letter that is no hex digit, and a name far longer than an address.
    const std::wstring odd[] = {L"not-a-mac", L"02:00:00:00:00:01:77", L"02-00-00-00-00-02", L"0g:00:00:00:00:03",
                                std::wstring(200, L'a')};
    for (const auto& name : odd) SetDword(DeviceKey(name), L"Channel", 3);
    // Creating the child also creates its parent, which leaves a key with a proper address but no
    // values. It must not be listed.
    SetDword(DeviceKey(L"02:00:00:00:00:04") + L"\\Child", L"x", 1); // a device key without values

    DebugCapture capture;
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"02:00:00:00:00:01", list[0]->DeviceMacText);
    for (const auto& name : odd) {
        EXPECT_TRUE(capture.Contains(L"Devices: key " + name + L" is not a MAC address, skipped\n")) << name.size();
        // Listing skips foreign keys but never deletes them.
        EXPECT_TRUE(KeyExists(DeviceKey(name)));
    }

    RemoveSettingsKeys();
    // Here the Devices key itself is gone. That still counts as a successful listing, as List()
    // expects EnumDevices to return true.
    EXPECT_TRUE(List(CWifiPeerDevCfg::AllDevices).empty());
}

TEST_F(StoredDevices, AuthnTimeAndPeriod)
{
    // No key: nothing is written, nothing is made.
    CWifiPeerDevCfg missing(L"02:00:00:00:00:09");
    // SetAuthnTime opens the device key and does not create it, so a device that was never
    // remembered, or was deleted, cannot come back through a time stamp.
    EXPECT_NE(ERROR_SUCCESS, missing.SetAuthnTime(30));
    EXPECT_FALSE(KeyExists(DeviceKey(L"02:00:00:00:00:09")));

    WriteDevice(L"02:00:00:00:00:01", SampleDevice());
    DWORD period = 77;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              CWifiPeerDevCfg::ReadAuthnPeriod(L"02:00:00:00:00:01", kDevicesKeyPath.c_str(), period));
    // On failure the output keeps the caller's value, so a caller must look at the return code
    // before using the period.
    EXPECT_EQ(77u, period);
    EXPECT_NE(ERROR_SUCCESS, CWifiPeerDevCfg::ReadAuthnPeriod(L"02:00:00:00:00:09", kDevicesKeyPath.c_str(), period));

    // Without a time argument SetAuthnTime takes the current clock. The exact second is unknown
    // here, so the stored time is held between two readings taken around the call.
    const __int64 before = _time64(nullptr);
    CWifiPeerDevCfg cfg(L"02:00:00:00:00:01");
    ASSERT_EQ(ERROR_SUCCESS, cfg.SetAuthnTime(30));
    const __int64 after = _time64(nullptr);
    EXPECT_EQ(ERROR_SUCCESS, CWifiPeerDevCfg::ReadAuthnPeriod(L"02:00:00:00:00:01", kDevicesKeyPath.c_str(), period));
    EXPECT_EQ(30u, period);
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_GE(list[0]->AuthnTime, before);
    EXPECT_LE(list[0]->AuthnTime, after);

    SetText(DeviceKey(L"02:00:00:00:00:01"), L"AuthnPeriod", L"30");
    EXPECT_NE(ERROR_SUCCESS, CWifiPeerDevCfg::ReadAuthnPeriod(L"02:00:00:00:00:01", kDevicesKeyPath.c_str(), period));
}

TEST_F(StoredDevices, WriteOneWritesOnlyTheInterfaceMac)
{
    CWifiPeerDevCfg cfg(L"02:00:00:00:00:01");
    cfg.Device = SampleDevice();
    // An index other than IntfMacIndex still returns success and creates the key, but stores no
    // value. Success therefore does not mean that something was written.
    for (DWORD index : {0u, 5u, 7u, 100u}) EXPECT_EQ(ERROR_SUCCESS, cfg.WriteOne(index));
    const std::wstring key = DeviceKey(L"02:00:00:00:00:01");
    EXPECT_TRUE(KeyExists(key));
    EXPECT_FALSE(ValueExists(key, L"Channel"));
    EXPECT_FALSE(ValueExists(key, L"IntfMACAddr"));
    EXPECT_EQ(ERROR_SUCCESS, cfg.WriteOne(CWifiPeerDevCfg::IntfMacIndex));
    EXPECT_TRUE(ValueExists(key, L"IntfMACAddr"));
    EXPECT_FALSE(ValueExists(key, L"DeviceName"));
    PeerDevList list = List(CWifiPeerDevCfg::AllDevices);
    ASSERT_EQ(1u, list.size());
    EXPECT_STREQ(L"0a:11:22:33:44:56", list[0]->IntfMacText);
}

TEST_F(StoredDevices, FormatIPv4HighestByteFirst)
{
    std::wstring text;
    // Takes one byte at a time from the top: 0xC0, 0xA8, 0x31, 0x02 become 192, 168, 49, 2. An
    // address in network byte order read on a little-endian machine would come out reversed.
    EXPECT_TRUE(CWifiPeerDevCfg::FormatIPv4(0xC0A83102, text));
    EXPECT_EQ(L"192.168.49.2", text);
    EXPECT_TRUE(CWifiPeerDevCfg::FormatIPv4(0, text));
    EXPECT_EQ(L"0.0.0.0", text);
    EXPECT_TRUE(CWifiPeerDevCfg::FormatIPv4(0xFFFFFFFF, text));
    EXPECT_EQ(L"255.255.255.255", text);
}
