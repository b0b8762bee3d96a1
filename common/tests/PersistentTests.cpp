// Persistent groups under PersistentNetwork\<n>\<peer mac>.
#include "DebugCapture.h"
#include "TracesOn.h"
#include "MacText.h"
#include "StoreTest.h"
#include "Trace.h"
#include "WifiPersistentCfg.h"

#include <cstring>
#include <functional>

namespace {

// Has no letters, so letter case cannot matter for it. Tests about case use kPeerB, or an address
// ending in AA.
const std::wstring kPeerA = L"02:11:22:33:44:55";
const std::wstring kPeerB = L"02:aa:bb:cc:dd:ee";
// 64 characters, the longest PMK that fits the record.
const std::wstring kPmk = L"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::wstring GroupKey(const std::wstring& n) { return kGroupsKey + L"\\" + n; }
std::wstring PeerKey(const std::wstring& n, const std::wstring& mac) { return GroupKey(n) + L"\\" + mac; }

// Owns the records of one read.
struct Records {
    PersistRecordList list;
    size_t size() const { return list.size(); }
    const _LUMBRA_WFD_PERSIST_DATA& operator[](size_t i) const { return *list[i]; }
};

// The reader object is gone when this returns, so the records must stand on their own in the list.
// A read that finds nothing still has to return true.
void Read(Records& records, const std::vector<std::wstring>& macs)
{
    CWifiPersistentCfg cfg;
    EXPECT_TRUE(cfg.ReadPersistentData(macs, records.list));
}

} // namespace

class PersistentGroups : public StoreTest {
protected:
    // The default stores an empty ModSSID; a null pointer stores none at all. The two differ, as a
    // group without the value is not read.
    void Group(const std::wstring& n, const std::wstring& ssid, const wchar_t* modSsid = L"")
    {
        SetText(GroupKey(n), L"SSID", ssid);
        if (modSsid) SetText(GroupKey(n), L"ModSSID", modSsid);
    }
    // A null pmk or passphrase leaves that value out, for cases where it is missing or put there
    // in another form. Secrets go in through WriteSecret, since plain text in their place reads as
    // empty.
    void Peer(const std::wstring& n, const std::wstring& mac, DWORD groupOwner, const wchar_t* pmk = kPmk.c_str(),
              const wchar_t* passphrase = L"pass-1234")
    {
        SetDword(PeerKey(n, mac), L"GroupOwner", groupOwner);
        if (pmk) {
            ASSERT_EQ(ERROR_SUCCESS, WriteSecret(PeerKey(n, mac), L"PMK", pmk));
        }
        if (passphrase) {
            ASSERT_EQ(ERROR_SUCCESS, WriteSecret(PeerKey(n, mac), L"Passphrase", passphrase));
        }
    }
    // Stores an encrypted value whose content is a single byte, half a wide character, so it
    // decrypts well and still is no text. The key must exist already.
    static void WriteOneByte(const std::wstring& path, const wchar_t* name)
    {
        CWifiRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, key.Open(HKEY_LOCAL_MACHINE, path.c_str()));
        const BYTE p = 'p';
        CSecUtils sec;
        ASSERT_EQ(ERROR_SUCCESS, sec.WriteEncryptedValue(key, name, 0, REG_BINARY, &p, 1));
    }
};

// The record is also compared as raw memory, so its layout is fixed here. Pmk runs from 48 to 113,
// which is 65 bytes: 64 characters and the NUL.
TEST_F(PersistentGroups, RecordLayout)
{
    EXPECT_EQ(180u, sizeof(_LUMBRA_WFD_PERSIST_DATA));
    EXPECT_EQ(48u, offsetof(_LUMBRA_WFD_PERSIST_DATA, Pmk));
    EXPECT_EQ(113u, offsetof(_LUMBRA_WFD_PERSIST_DATA, Passphrase));
}

TEST_F(PersistentGroups, RememberedPeersOfCompleteGroupsAreRead)
{
    Group(L"1", L"DIRECT-xy-Living room", L"Living room");
    Peer(L"1", kPeerA, 1);
    Peer(L"1", kPeerB, 0, L"k2", L"second phrase");
    Group(L"2", L"DIRECT-ab-Phone", L"Phone");
    Peer(L"2", kPeerB, 1, L"k3", nullptr);

    Records r;
    Read(r, {kPeerA, kPeerB});
    ASSERT_EQ(3u, r.size());
    const _LUMBRA_WFD_PERSIST_DATA& a = r[0];
    EXPECT_EQ(1u, a.GroupOwner);
    const BYTE macA[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(0, memcmp(macA, a.PeerMac, 6));
    // Counts the characters without a NUL: 10 for "DIRECT-xy-" and 11 for "Living room". The byte
    // after them must still be zero.
    EXPECT_EQ(21u, a.SsidLength);
    EXPECT_EQ(0, memcmp("DIRECT-xy-Living room", a.Ssid, 21));
    EXPECT_EQ(0, a.Ssid[21]);
    EXPECT_STREQ("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", a.Pmk);
    EXPECT_STREQ("pass-1234", a.Passphrase);

    EXPECT_EQ(0u, r[1].GroupOwner);
    EXPECT_STREQ("k2", r[1].Pmk);
    EXPECT_STREQ("second phrase", r[1].Passphrase);
    EXPECT_EQ(15u, r[2].SsidLength);
    EXPECT_STREQ("k3", r[2].Pmk);
    // Peer B of group 2 was stored without a passphrase. That gives an empty field, not a missing
    // record.
    EXPECT_STREQ("", r[2].Passphrase);
    for (size_t i = 0; i < r.size(); ++i) {
        // Padding has to be zero as well, otherwise two equal records could differ when compared
        // as memory.
        EXPECT_EQ(0, r[i].Padding[0] | r[i].Padding[1]);
    }
}

// Two outcomes are kept apart. A fault in the group's values, the peer's address or GroupOwner
// drops the record; a fault in PMK or Passphrase only empties that field.
TEST_F(PersistentGroups, WhatYieldsNoRecordOrAnEmptyField)
{
    // Every case stores group "1" with one peer, then changes what it names.
    const std::wstring peerKey = PeerKey(L"1", kPeerA);
    // One character over the limit, and double the length. Both must give an empty PMK, never a
    // shortened one, since a cut key would look usable.
    const std::wstring pmk65 = kPmk + L"0", pmk128 = kPmk + kPmk;
    const char* const full = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    struct Case {
        const char* what;
        std::wstring mac;
        DWORD groupOwner;
        const wchar_t* pmk;
        const wchar_t* passphrase;
        std::function<void()> change;
        size_t records;
        const char* wantPmk;
        const char* wantPassphrase;
        DWORD wantGroupOwner;
    };
    const Case cases[] = {
        {"peer not remembered", L"02:00:00:00:00:09", 1, L"k", L"p", nullptr, 0},
        {"peer in other case", L"02:11:22:33:44:AA", 1, L"k", L"p", nullptr, 0},
        {"no ModSSID", kPeerA, 1, L"k", L"p",
         [&] { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, GroupKey(L"1").c_str(), L"ModSSID"); }, 0},
        {"SSID not text", kPeerA, 1, L"k", L"p", [&] { SetDword(GroupKey(L"1"), L"SSID", 5); }, 0},
        {"no GroupOwner", kPeerA, 1, L"k", L"p",
         [&] { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, peerKey.c_str(), L"GroupOwner"); }, 0},
        {"GroupOwner as text", kPeerA, 1, L"k", L"p", [&] { SetText(peerKey, L"GroupOwner", L"1"); }, 0},
        {"GroupOwner 2", kPeerA, 2, kPmk.c_str(), L"pass-1234", nullptr, 1, full, "pass-1234", 0},
        {"no PMK", kPeerA, 1, nullptr, L"pass-1234", nullptr, 1, "", "pass-1234", 1},
        {"PMK of 65 characters", kPeerA, 1, pmk65.c_str(), L"p", nullptr, 1, "", "p", 1},
        {"PMK too long for the buffer", kPeerA, 1, pmk128.c_str(), L"p", nullptr, 1, "", "p", 1},
        {"PMK damaged", kPeerA, 1, L"k", L"p",
         [&] {
             auto v = RawValue(peerKey, L"PMK");
             // One byte less makes the stored value undecryptable while its type stays right.
             v.pop_back();
             SetRaw(peerKey, L"PMK", REG_BINARY, v.data(), (DWORD)v.size());
         },
         1, "", "p", 1},
        {"PMK as plain text", kPeerA, 1, nullptr, L"p", [&] { SetText(peerKey, L"PMK", kPmk); }, 1, "", "p", 1},
        {"passphrase of one byte", kPeerA, 1, L"k", nullptr, [&] { WriteOneByte(peerKey, L"Passphrase"); }, 1, "k",
         "", 1},
        {"64 characters fit both", kPeerA, 1, kPmk.c_str(), kPmk.c_str(), nullptr, 1, full, full, 1},
        {"key name with blanks", L" " + kPeerA + L" ", 1, L"k", L"p", nullptr, 1, "k", "p", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        Group(L"1", L"DIRECT-xy-G", L"G");
        Peer(L"1", c.mac, c.groupOwner, c.pmk, c.passphrase);
        // Runs after the good group is in the registry, so a case alters one thing in an otherwise
        // complete store.
        if (c.change) c.change();
        Records r;
        // The second address is the lower-case form of the key in the case "peer in other case".
        // That case still yields no record, so key names are compared with the list letter for
        // letter.
        Read(r, {kPeerA, L"02:11:22:33:44:aa"});
        ASSERT_EQ(c.records, r.size());
        // Cases without a record leave out the wanted texts, which are then null pointers, so the
        // checks below must not run for them.
        if (!c.records) continue;
        EXPECT_STREQ(c.wantPmk, r[0].Pmk);
        EXPECT_STREQ(c.wantPassphrase, r[0].Passphrase);
        EXPECT_EQ(c.wantGroupOwner, r[0].GroupOwner);
    }
}

TEST_F(PersistentGroups, LongSsidIsBoundedAndMissingKeyReadsNothing)
{
    Records none;
    Read(none, {kPeerA});
    EXPECT_EQ(0u, none.size());

    // 34 characters stored without NUL: only 33 are taken.
    const std::wstring ssid(34, L's');
    // 68 bytes are 34 wide characters with no terminator among them, so the reader has to stop by
    // its own limit.
    SetRaw(GroupKey(L"1"), L"SSID", REG_SZ, ssid.data(), 68);
    SetText(GroupKey(L"1"), L"ModSSID", L"x");
    Peer(L"1", kPeerA, 1);
    Records r;
    Read(r, {kPeerA});
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(33u, r[0].SsidLength);

    // A longer SSID does not belong to a group at all.
    SetText(GroupKey(L"1"), L"SSID", std::wstring(40, L's'));
    Records longer;
    Read(longer, {kPeerA});
    EXPECT_EQ(0u, longer.size());
}

TEST_F(PersistentGroups, ClearingRemovesEveryGroupAndKeepsTheKey)
{
    Group(L"1", L"DIRECT-xy-G", L"G");
    Peer(L"1", kPeerA, 1);
    Group(L"3", L"DIRECT-ab-H", L"H");
    Peer(L"3", kPeerA, 0);
    // A key beside PersistentNetwork. Clearing the groups must not touch the remembered devices.
    SetDword(kWfdKey + L"\\Devices\\" + kPeerA, L"Channel", 6);

    CWifiRegKey wfd;
    ASSERT_EQ(ERROR_SUCCESS, wfd.Open(HKEY_LOCAL_MACHINE, kWfdKey.c_str()));
    ASSERT_TRUE(wfd.HasSubKeys(L"PersistentNetwork"));
    // Takes the groups together with the peer keys below them, but leaves PersistentNetwork itself
    // in place.
    EXPECT_EQ(ERROR_SUCCESS, wfd.DeleteSubKeys(L"PersistentNetwork", true));
    EXPECT_FALSE(wfd.HasSubKeys(L"PersistentNetwork"));
    EXPECT_TRUE(KeyExists(kGroupsKey));
    EXPECT_TRUE(KeyExists(kWfdKey + L"\\Devices\\" + kPeerA));
    Records r;
    Read(r, {kPeerA});
    EXPECT_EQ(0u, r.size());
}

TEST_F(PersistentGroups, SecretsStayOutOfTraces)
{
    TracesOn();
    Group(L"1", L"DIRECT-xy-G", L"G");
    Peer(L"1", kPeerA, 1, kPmk.c_str(), L"phrase-in-clear");
    Group(L"2", L"DIRECT-xy-H", L"H");
    // A PMK of 65 characters brings the reader to its warning, the place where a secret could most
    // easily slip into a trace. The warning names the peer and not the key.
    Peer(L"2", kPeerA, 1, (kPmk + L"9").c_str(), L"another-phrase");
    DebugCapture capture;
    Records r;
    Read(r, {kPeerA});
    // Both groups give a record, as the overlong PMK only empties its field. So the search below
    // covers a run in which the secrets were really read.
    ASSERT_EQ(2u, r.size());
    EXPECT_TRUE(capture.Contains(L"Persistent data array size:2\n"));
    EXPECT_TRUE(capture.Contains(L"Persistent group peer " + kPeerA + L": PMK is too long, ignored\n"));
    for (const auto& secret : {kPmk, std::wstring(L"phrase-in-clear"), std::wstring(L"another-phrase")})
        EXPECT_EQ(std::wstring::npos, capture.All().find(secret));
    RemoveSettingsKeys();
    ReadProcessTraceFlag();

    // Freeing takes any list the reader filled, gaps included, and empties it.
    PersistRecordPtr record = NewPersistRecord();
    ASSERT_NE(nullptr, record);
    strcpy_s(record->Pmk, "secret");
    PersistRecordList list;
    list.push_back(std::move(record));
    // A null entry stands for a gap, which freeing has to step over.
    list.push_back(nullptr);
    CWifiPersistentCfg::FreePersistentData(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(PersistentGroups, MacList)
{
    const std::vector<std::wstring> macs{kPeerA, kPeerB};
    EXPECT_TRUE(CWifiPersistentCfg::IsMacInList(kPeerB, macs));
    // The comparison is exact, so the same address in capitals is not found. Callers need the
    // lower-case form in their list.
    EXPECT_FALSE(CWifiPersistentCfg::IsMacInList(L"02:AA:BB:CC:DD:EE", macs));
    EXPECT_FALSE(CWifiPersistentCfg::IsMacInList(L"", macs));
    EXPECT_FALSE(CWifiPersistentCfg::IsMacInList(kPeerA, {}));
}

namespace {

// SsidLength excludes the NUL, and the text is copied without one. The SSID must fit its field, as
// memcpy does not check that.
PersistRecordPtr SaveRecord(const char* ssid, const std::wstring& mac, DWORD groupOwner, const char* pmk,
                            const char* passphrase)
{
    PersistRecordPtr r = NewPersistRecord();
    r->GroupOwner = groupOwner;
    ParseMacText(mac, r->PeerMac);
    r->SsidLength = (DWORD)strlen(ssid);
    memcpy(r->Ssid, ssid, r->SsidLength);
    strcpy_s(r->Pmk, pmk);
    strcpy_s(r->Passphrase, passphrase);
    return r;
}

// A new object for each save, so a group can be found again only through what is in the registry.
bool Save(const PersistRecordPtr& r)
{
    CWifiPersistentCfg cfg;
    return cfg.SavePersistentData(r.get());
}

// Turns the raw bytes of a value into text by their count, so a value stored without a terminator
// is read correctly too.
std::wstring Text(const std::wstring& path, const wchar_t* name)
{
    auto raw = RawValue(path, name);
    std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back(); // the registry adds one on reading
    return text;
}

} // namespace

TEST_F(PersistentGroups, SavedGroupReadsBackAndItsKeysAreEncrypted)
{
    const std::string narrowPmk(kPmk.begin(), kPmk.end());
    auto saved = SaveRecord("DIRECT-xy-Living room", kPeerA, 1, narrowPmk.c_str(), "pass-1234");
    ASSERT_TRUE(Save(saved));

    EXPECT_EQ(L"DIRECT-xy-Living room", Text(GroupKey(L"1"), L"SSID"));
    EXPECT_EQ(L"-Living room", Text(GroupKey(L"1"), L"ModSSID")); // past the 9-character prefix
    DWORD type = 0;
    const auto pmk = RawValue(PeerKey(L"1", kPeerA), L"PMK", &type);
    EXPECT_EQ((DWORD)REG_BINARY, type);
    const std::string stored(pmk.begin(), pmk.end());
    EXPECT_EQ(std::string::npos, stored.find("00112233"));
    // Decrypting must give back the full key, so the check on the stored bytes cannot pass just
    // because something else was written.
    EXPECT_EQ(kPmk, ReadSecret(PeerKey(L"1", kPeerA), L"PMK"));
    EXPECT_EQ(L"pass-1234", ReadSecret(PeerKey(L"1", kPeerA), L"Passphrase"));

    Records r;
    Read(r, {kPeerA});
    ASSERT_EQ(1u, r.size());
    // Compares all 180 bytes, so the unused tails of the texts and the padding have to match too,
    // not just the visible fields.
    EXPECT_EQ(0, memcmp(saved.get(), &r[0], sizeof(_LUMBRA_WFD_PERSIST_DATA)));
}

TEST_F(PersistentGroups, SaveReusesTheGroupOfItsModSsidElseTakesTheSmallestFreeNumber)
{
    Group(L"1", L"DIRECT-ab-Phone", L"Phone");
    Peer(L"1", kPeerA, 1);
    // The leading zeros still count as number 3. That leaves 2 as the smallest free number for the
    // first new group, then 4 and 5.
    Group(L"0003", L"DIRECT-cd-Tablet", L"Tablet");
    Peer(L"0003", kPeerA, 1);

    // The same group under a new prefix: group 1 again, its SSID updated, its peers kept.
    ASSERT_TRUE(Save(SaveRecord("DIRECT-zz-Phone", kPeerB, 7, "k", "p")));
    EXPECT_EQ(L"DIRECT-zz-Phone", Text(GroupKey(L"1"), L"SSID"));
    EXPECT_TRUE(KeyExists(PeerKey(L"1", kPeerA)));
    Records r;
    Read(r, {kPeerB});
    ASSERT_EQ(1u, r.size());
    // Saved as 7 and read as 1. A stored 2 reads as 0, so saving has to turn a nonzero value into
    // 1.
    EXPECT_EQ(1u, r[0].GroupOwner);

    // A new group between 1 and 0003.
    ASSERT_TRUE(Save(SaveRecord("DIRECT-ef-Laptop", kPeerB, 0, "k", "")));
    EXPECT_EQ(L"-Laptop", Text(GroupKey(L"2"), L"ModSSID"));
    // An empty passphrase is allowed and stores no value; an empty PMK makes the save fail, as
    // SaveFailures shows.
    EXPECT_FALSE(ValueExists(PeerKey(L"2", kPeerB), L"Passphrase"));
    Records laptop;
    Read(laptop, {kPeerB});
    // Peer B is by now in groups 1 and 2, so its new group is the second record.
    ASSERT_EQ(2u, laptop.size());
    EXPECT_EQ(0u, laptop[1].GroupOwner);

    // Without "direct" there is no ModSSID: such a group is found again by its SSID only.
    ASSERT_TRUE(Save(SaveRecord("Home net", kPeerA, 1, "k", "p")));
    ASSERT_TRUE(Save(SaveRecord("Home net", kPeerB, 1, "k", "p")));
    ASSERT_TRUE(Save(SaveRecord("Office net", kPeerA, 1, "k", "p")));
    // The second "Home net" went into group 4 beside the first one, while "Office net", with
    // another SSID, took the next number.
    EXPECT_EQ(L"Home net", Text(GroupKey(L"4"), L"SSID"));
    EXPECT_TRUE(KeyExists(PeerKey(L"4", kPeerB)));
    EXPECT_EQ(L"Office net", Text(GroupKey(L"5"), L"SSID"));
    EXPECT_EQ(L"DIRECT-zz-Phone", Text(GroupKey(L"1"), L"SSID"));
}

TEST_F(PersistentGroups, SaveFailures)
{
    struct Case {
        const char* what;
        const char* ssid;
        int ssidLength; // -1: the SSID's own
        std::wstring mac;
        const char* pmk;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"SSID length 0", "DIRECT-xy-G", 0, kPeerA, "k", nullptr},
        {"empty SSID", "", 4, kPeerA, "k", nullptr},
        {"no peer MAC", "DIRECT-xy-G", -1, L"00:00:00:00:00:00", "k", nullptr},
        {"empty PMK", "DIRECT-xy-G", -1, kPeerA, "", nullptr},
        {"reused group without a number", "DIRECT-xy-G", -1, kPeerA, "k", [this] { Group(L"abc", L"DIRECT-ab-G", L"G"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        if (c.before) c.before();
        auto record = SaveRecord(c.ssid, c.mac, 1, c.pmk, "p");
        // Overrides the true length, so that length and text contradict each other: a good name
        // with length 0, or an empty name with length 4. Either one must refuse the save.
        if (c.ssidLength >= 0) record->SsidLength = (DWORD)c.ssidLength;
        EXPECT_FALSE(Save(record));
        // A refused save must not leave a peer key behind in group 1, the number a new group would
        // get in the emptied store.
        EXPECT_FALSE(KeyExists(PeerKey(L"1", kPeerA)));
    }
    CWifiPersistentCfg cfg;
    EXPECT_FALSE(cfg.SavePersistentData(nullptr));
}
