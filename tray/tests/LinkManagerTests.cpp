// The link manager's own operations against the scripted radio and the real registry,
// with no device handler running: tables of roles, list texts, peer-state changes and
// answers to incoming requests; listen and discovery from two threads.
#include "TrayTestSupport.h"

#include "MacText.h"
#include "ResourceHandle.h"
#include "TobrinthIds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// The name that opens the local item of the device list. The buffer starts zeroed, so a failed
// call gives an empty string.
std::wstring ComputerName()
{
    wchar_t name[260] = {};
    DWORD size = 260;
    GetComputerNameExW(ComputerNameNetBIOS, name, &size);
    return name;
}

} // namespace

class LinkManagerTest : public LinkTest {};

// Nested bindings load once; the last release gives the program's own resources back.
TEST_F(LinkManagerTest, ResourceBindingNestsAndRestoresTheOwnModule)
{
    HINSTANCE own = GetResourceHandle();
    lm->FreeResourceLibrary(); // without a load: nothing changes
    EXPECT_EQ(own, GetResourceHandle());
    ASSERT_TRUE(lm->LoadResourceLibrary());
    HINSTANCE library = GetResourceHandle();
    EXPECT_NE(own, library);
    EXPECT_FALSE(LoadStr(IDS_APP_TITLE).empty());
    ASSERT_TRUE(lm->LoadResourceLibrary());
    EXPECT_EQ(library, GetResourceHandle());
    lm->FreeResourceLibrary();
    EXPECT_EQ(library, GetResourceHandle());
    lm->FreeResourceLibrary();
    EXPECT_EQ(own, GetResourceHandle());
}

// Each row presets the owner flag, lets IsLocalGO decide, then checks that the answer was also
// stored where the wrapper and the link manager read it. Role 2 with the flag clear turns false
// into true; role 2 with the flag set asks the radio, which has no link, and turns true into
// false. A null peer gives false.
TEST_F(LinkManagerTest, IsLocalGODecidesByPeerRoleUnlessTheFlagIsSet)
{
    struct Case {
        DWORD role;
        bool flagSet;
        bool hasPeer;
        bool expected;
    };
    // With the flag set, or role 0, the radio decides: no link, so not the owner.
    const Case cases[] = {
        {1, false, true, false}, {2, false, true, true}, {0, false, true, false},
        {2, true, true, false},  {1, true, true, false}, {2, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "role " << c.role << " flag " << c.flagSet << " peer " << c.hasPeer);
        bool flag = c.flagSet;
        w->QueryLocalGroupOwner(true, &flag);
        CLUMBRA_WFD_PEER_INFO peer;
        peer.DeviceRole = c.role;
        EXPECT_EQ(c.expected, lm->IsLocalGO(false, c.hasPeer ? &peer : nullptr));
        EXPECT_EQ(c.expected, w->IsLocalGroupOwner());
        EXPECT_EQ(c.expected, lm->LocalGroupOwner());
    }
}

// The text is one item for this computer, then one item per usable peer, each led by a semicolon
// and built as name, address and device MAC with backslashes between. Blanks around a name are
// cut, so " Phone " gives "Phone", while a name of 26 letters and 6 digits keeps all 32
// characters.
TEST_F(LinkManagerTest, ConnectedDeviceListTextOfGroupOwnerAndClient)
{
    struct PeerRow {
        const BYTE* mac;
        const wchar_t* name;
        const wchar_t* ip;
        bool connected;
    };
    struct Case {
        const char* what;
        bool owner;
        std::vector<PeerRow> peers;
        // An empty string means success with the local item alone; "-" marks a row where the call
        // must fail and leave the text empty.
        std::wstring expected; // after the local item
    };
    // No link is up in this test, so the local address and MAC are all zeros.
    const std::wstring local = ComputerName() + L"\\0.0.0.0\\00:00:00:00:00:00";
    const Case cases[] = {
        {"owner alone", true, {}, L""},
        {"owner, one peer", true, {{kPhoneMac, L" Phone ", L"192.168.49.7", true}},
         L";Phone\\192.168.49.7\\02:cc:00:00:00:01"},
        {"owner, two peers", true,
         {{kPhoneMac, L"Phone", L"192.168.49.7", true}, {kTvMac, L"TV", L"192.168.49.8", true}},
         L";Phone\\192.168.49.7\\02:cc:00:00:00:01;TV\\192.168.49.8\\02:cc:00:00:00:02"},
        {"owner, a name that fills its field", true,
         {{kPhoneMac, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", L"192.168.49.7", true}},
         L";ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\\192.168.49.7\\02:cc:00:00:00:01"},
        {"client", false, {{kPhoneMac, L"Phone", L"192.168.49.7", true}}, L"-"},
        {"owner, unconnected and unaddressed peers skipped", true,
         {{kPhoneMac, L"Phone", L"192.168.49.7", false},
          {kTvMac, L"TV", L"", true},
          {kCamMac, L"Cam", L"10.0.0.5", true}}, // lacks "192.": looked up again, not found
         L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Peers of the row before would otherwise turn up in this row's list.
        for (const BYTE* mac : {kPhoneMac, kTvMac, kCamMac}) w->RemovePeer(mac);
        for (const auto& p : c.peers) {
            auto record = PeerRecord(p.mac, p.name);
            record->IpAddress = p.ip;
            record->Connected = p.connected;
            w->AddPeerRecord(record);
        }
        bool owner = c.owner;
        w->QueryLocalGroupOwner(true, &owner);
        // A value the call must replace even when it returns false, as in the client row.
        std::wstring text = L"stale";
        bool any = lm->ObtainConnectedPeerDeviceDetails(text);
        if (c.expected == L"-") {
            EXPECT_FALSE(any);
            EXPECT_EQ(L"", text);
        } else {
            EXPECT_TRUE(any);
            EXPECT_EQ(local + c.expected, text);
        }
    }
    LumbraPeerPtr cam;
    ASSERT_TRUE(w->FindPeerByMAC(kCamMac, cam));
    EXPECT_EQ(L"", cam->IpAddress); // the failed look-up is stored
}

// The phone's name is stored with a trailing blank and comes back without it. The camera has a
// matching address but its Connected flag is not set, so it is not found. The last look-up is a
// prefix of both connected addresses and must match neither.
TEST_F(LinkManagerTest, ConnectedDeviceNameByExactAddress)
{
    auto a = PeerRecord(kPhoneMac, L"Phone ");
    a->IpAddress = L"192.168.49.7";
    a->Connected = 1;
    auto b = PeerRecord(kTvMac, L"TV");
    b->IpAddress = L"192.168.49.8";
    b->Connected = 1;
    auto gone = PeerRecord(kCamMac, L"Cam");
    gone->IpAddress = L"192.168.49.9";
    w->AddPeerRecord(a);
    w->AddPeerRecord(b);
    w->AddPeerRecord(gone);
    std::wstring name;
    EXPECT_TRUE(lm->ObtainConnectedDeviceName(L"192.168.49.8", name));
    EXPECT_EQ(L"TV", name);
    EXPECT_TRUE(lm->ObtainConnectedDeviceName(L"192.168.49.7", name));
    EXPECT_EQ(L"Phone", name);
    EXPECT_FALSE(lm->ObtainConnectedDeviceName(L"192.168.49.9", name)); // not connected
    EXPECT_FALSE(lm->ObtainConnectedDeviceName(L"192.168.49.", name));
}

// The target is the phone; the TV is a second client of our group.
TEST_F(LinkManagerTest, GroupOwnerPeerStateChanges)
{
    // Joins and leaves are reported by interface MAC, which differs from the device MAC in its
    // first byte: 06 here against 02 for the phone's device address. The handler has to find the
    // peer record from it; the stranger's address, ending in 09, belongs to no record.
    const BYTE phoneIntf[6] = {0x06, 0xCC, 0x00, 0x00, 0x00, 0x01};
    const BYTE tvIntf[6] = {0x06, 0xCC, 0x00, 0x00, 0x00, 0x02};
    const BYTE strangerIntf[6] = {0x06, 0xCC, 0x00, 0x00, 0x00, 0x09};
    const BYTE zero[6] = {};
    // One reported change with the state before it and the state expected after it. An unknown
    // address that joins is taken for the target only while the target's own interface address is
    // still unknown. The stranger then marks the phone connected and its address goes into the
    // target and the registry; with the target's address known, the same report changes nothing.
    struct Case {
        const char* what;
        const BYTE* changeMac;
        DWORD state;
        bool targetSet;
        // False blanks the interface address in the target only; the phone's peer record keeps its
        // own, so a join from that address is still recognised.
        bool targetIntfKnown;
        // expected
        const BYTE* connectedPeer; // the peer whose flag is changed, or null
        // With no target set, a known peer that joins becomes the target, as the TV does in the
        // third row. An unknown one leaves the target all zeros.
        const BYTE* targetDevice;  // the target's device MAC afterwards
        const BYTE* targetIntf;
        // Written only when a join is credited to the target phone; a leave or another client's
        // join leaves the entry without the value.
        const BYTE* phoneStoredIntf; // IntfMACAddr under Devices\<phone>, or null for none
    };
    const Case cases[] = {
        {"known target joins", phoneIntf, LUMBRA_GO_PEER_JOINED, true, false, kPhoneMac, kPhoneMac, phoneIntf, phoneIntf},
        {"known other client joins", tvIntf, LUMBRA_GO_PEER_JOINED, true, true, kTvMac, kPhoneMac, phoneIntf, nullptr},
        {"known peer joins, no target", tvIntf, LUMBRA_GO_PEER_JOINED, false, false, kTvMac, kTvMac, tvIntf, nullptr},
        {"unknown MAC, target's address unknown", strangerIntf, LUMBRA_GO_PEER_JOINED, true, false, kPhoneMac,
         kPhoneMac, strangerIntf, strangerIntf},
        {"unknown MAC, target's address known", strangerIntf, LUMBRA_GO_PEER_JOINED, true, true, nullptr, kPhoneMac,
         phoneIntf, nullptr},
        {"unknown MAC, no target", strangerIntf, LUMBRA_GO_PEER_JOINED, false, false, nullptr, zero, zero, nullptr},
        {"known target leaves", phoneIntf, LUMBRA_GO_PEER_LEFT, true, true, kPhoneMac, kPhoneMac, phoneIntf, nullptr},
        {"other client leaves", tvIntf, LUMBRA_GO_PEER_LEFT, true, true, kTvMac, kPhoneMac, phoneIntf, nullptr},
        {"unknown MAC leaves, target's address known", strangerIntf, LUMBRA_GO_PEER_LEFT, true, true, nullptr,
         kPhoneMac, phoneIntf, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored interface address is checked per row, so a value written by the row before
        // must not survive.
        RemoveSettingsKeys();
        for (const BYTE* mac : {kPhoneMac, kTvMac}) w->RemovePeer(mac);
        auto phone = PeerRecord(kPhoneMac, L"Phone");
        auto tv = PeerRecord(kTvMac, L"TV");
        for (auto& p : {phone, tv}) {
            // Leave rows start connected with an address, join rows start unconnected without one,
            // so that either change shows in the flag.
            p->Connected = c.state == LUMBRA_GO_PEER_LEFT;
            p->IpAddress = c.state == LUMBRA_GO_PEER_LEFT ? L"192.168.49.5" : L"";
            w->AddPeerRecord(p);
            ASSERT_TRUE(w->SavePeerDevInRegistry(p.get()));
            // The stored entries start without an interface address.
            HKEY key;
            // Saving a peer may store its interface address, which would break the rows that
            // expect none. KEY_WOW64_64KEY picks the 64-bit registry view whatever the bitness of
            // the test program.
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kDevicesPath + L"\\" + MacText(p->DeviceMac)).c_str(),
                                                   0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key));
            RegDeleteValueW(key, L"IntfMACAddr");
            RegCloseKey(key);
        }
        CLUMBRA_WFD_PEER_INFO target;
        if (c.targetSet) {
            target = *phone;
            if (!c.targetIntfKnown) memset(target.InterfaceMac, 0, 6);
        } else {
            memset(target.InterfaceMac, 0, 6);
        }
        lm->SetTarget(target);

        LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE change = {};
        memcpy(change.PeerMac, c.changeMac, 6);
        change.State = c.state;
        // True even for an address that matches nothing; only the null change after the loop is
        // refused.
        EXPECT_TRUE(lm->HandleGOPeerStateChange(&change));

        // The results are read through the same records that were given to AddPeerRecord, so the
        // check depends on the wrapper sharing them instead of keeping copies.
        for (auto& p : {phone, tv}) {
            bool changed = c.connectedPeer && memcmp(c.connectedPeer, p->DeviceMac, 6) == 0;
            bool wasConnected = c.state == LUMBRA_GO_PEER_LEFT;
            // The peer named in the row must have flipped its flag and the other must be as it
            // started. When the TV leaves, it goes from connected to not, while the phone stays
            // connected.
            EXPECT_EQ(changed ? !wasConnected : wasConnected, p->Connected != 0) << MacText(p->DeviceMac);
            if (changed && !wasConnected) {
                EXPECT_EQ(L"", p->IpAddress);
            }
            // A peer that leaves also loses its address, here 192.168.49.5.
            if (changed && wasConnected) {
                EXPECT_EQ(L"", p->IpAddress);
            }
        }
        CLUMBRA_WFD_PEER_INFO after = lm->Target();
        EXPECT_EQ(MacText(c.targetDevice), MacText(after.DeviceMac));
        EXPECT_EQ(MacText(c.targetIntf), MacText(after.InterfaceMac));
        std::wstring stored = Stored(kPhoneMac).IntfMacText;
        EXPECT_EQ(c.phoneStoredIntf ? MacText(c.phoneStoredIntf) : L"", stored);
    }
    EXPECT_FALSE(lm->HandleGOPeerStateChange(nullptr));
}

// Each row makes the scripted phone ask for a link, takes the request from the queue by hand and
// answers it. Checked are the library call, the saved device and the saved PIN. A PIN is stored
// only for an accepted PIN method with the store flag set, so push button with the flag set stores
// none.
TEST_F(LinkManagerTest, AnswerToAnIncomingRequest)
{
    struct Case {
        const char* what;
        bool accept;
        DWORD method;
        bool storePin;
        const wchar_t* pin;
        // expected
        bool result;
        // Null means that the library must not be called at all, as when a PIN method is accepted
        // with an empty PIN.
        const wchar_t* call; // the library call's suffix, or null for none
        // An accepted device is saved even if the answer then fails: the empty PIN row returns
        // false, yet its key exists. A rejected device is not saved.
        bool deviceSaved;
        bool pinStored;
    };
    const Case cases[] = {
        {"accept push button", true, LUMBRA_WPS_PUSHBUTTON, false, nullptr, true, L" accept nopin", true, false},
        {"accept push button, store set", true, LUMBRA_WPS_PUSHBUTTON, true, nullptr, true, L" accept nopin", true, false},
        {"accept PIN, remembered", true, LUMBRA_WPS_DISPLAY, true, L"12345670", true, L" accept pin", true, true},
        {"accept PIN, not remembered", true, LUMBRA_WPS_KEYPAD, false, L"12345670", true, L" accept pin", true, false},
        {"accept PIN, remembered, empty", true, LUMBRA_WPS_DISPLAY, true, L"", false, nullptr, true, false},
        {"reject push button", false, LUMBRA_WPS_PUSHBUTTON, false, nullptr, true, L" reject", false, false},
        {"reject PIN, store set", false, LUMBRA_WPS_KEYPAD, true, L"", true, L" reject", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        // Drops the peer and any link of the row before, so that the new request starts from an
        // idle radio.
        zrdsim::Reset();
        ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Asking Phone", c.method)));
        ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, c.method, c.pin ? c.pin : L""));
        ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));
        LumbraConnInfoPtr queued;
        ASSERT_TRUE(w->GetIncomingConnReqAt(0, queued));
        // No device handler runs here, so the test empties the queue itself. The event is then
        // reset, or the next row's wait would be satisfied by this request.
        w->RemoveIncomingConnReqAt(0);
        w->ResetIncomingConnReqEventIfEmpty();
        // A copy by value, because the PIN is written into it below.
        LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = *queued;
        if (c.pin) wcscpy_s(request.Pin, c.pin); // what the PIN page copied in
        // Forgets the calls made while the request was set up, leaving only those of the answer to
        // be searched.
        zrdsim::ClearCalls();

        EXPECT_EQ(c.result, lm->AcceptRejectIncomingConnRequest(c.accept, 0xFFFFFFFF, &request, c.storePin));
        const std::wstring path = kDevicesPath + L"\\" + MacText(kPhoneMac);
        // Searched without the suffix first, so that a null row fails on any kind of answer; the
        // exact kind is checked after it.
        bool answered = CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac));
        EXPECT_EQ(c.call != nullptr, answered);
        if (c.call) {
            EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + c.call));
        }
        EXPECT_EQ(c.deviceSaved, KeyExists(path));
        EXPECT_EQ(c.pinStored, ValueExists(path, L"PIN"));
        // Holds for the failed accept too: the asking device becomes the target before the missing
        // PIN stops the answer.
        if (c.accept) {
            EXPECT_EQ(MacText(kPhoneMac), MacText(lm->Target().DeviceMac));
        }
        // Lets the accepted link come up before the next row resets the radio beneath it.
        if (c.accept && c.result) WaitStatus(CLumbraWrapper::StatusConnected);
    }
    EXPECT_FALSE(lm->AcceptRejectIncomingConnRequest(true, 0, nullptr, false));
}

// Security of our own links: push button unless PIN mode is on with a stored PIN.
TEST_F(LinkManagerTest, LinkSecurityFollowsTheLocalSettings)
{
    // A row that expects a PIN method must have a PIN: the last check builds a string from it,
    // which a null pointer does not allow.
    struct Case {
        const char* what;
        bool pinMode;
        const wchar_t* pin;
        DWORD method;
    };
    const Case cases[] = {
        {"no settings at all", false, nullptr, LUMBRA_WPS_PUSHBUTTON},
        {"PIN mode with a PIN", true, L"12345670", LUMBRA_WPS_DISPLAY},
        {"PIN mode without a PIN", true, nullptr, LUMBRA_WPS_PUSHBUTTON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveSettingsKeys();
        if (c.pinMode) SetLocalPinMode(c.pin);
        ASSERT_TRUE(lm->ConfigureLinkSecurity());
        CWFDConfigData config;
        // Read back from the library's property, so the setting must have reached it and not just
        // the link manager.
        ASSERT_TRUE(w->QueryWFDProperty(LUMBRA_WFD_PROP_WPS, config));
        EXPECT_EQ(c.method, config.WpsConfigMethod);
        EXPECT_EQ(std::wstring(c.method == LUMBRA_WPS_PUSHBUTTON ? L"" : c.pin), config.Pin);
    }
}

// Only the stored value 1 asks for the highest intent, 15; both 0 and 2 give 8. As 1 comes first,
// the next round also shows that the intent goes down again.
TEST_F(LinkManagerTest, GroupOwnerIntentFromLocalSettings)
{
    for (DWORD intent : {1u, 0u, 2u}) {
        SetDword(kLocalSettingsPath, L"ListenTime", 5); // the settings sheet writes both
        SetDword(kLocalSettingsPath, L"NetworkOwnerIntent", intent);
        ASSERT_TRUE(lm->ApplyLocalSettings());
        CWFDConfigData config;
        ASSERT_TRUE(w->QueryWFDProperty(LUMBRA_WFD_PROP_DEVICE, config));
        EXPECT_EQ(intent == 1 ? 15u : 8u, config.GroupOwnerIntent) << intent;
    }
}

// Listen and discovery from two threads at once: every start and stop is serialised, the
// state at the end is the last one asked for, and the listen timer follows.
TEST_F(LinkManagerTest, ListenAndDiscoveryFromTwoThreads)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    // Atomic because both threads count into it.
    std::atomic<int> failures{0};
    auto worker = [&](bool listenOnly) {
        for (int i = 0; i < 3; ++i) {
            if (!lm->StartDiscovery(listenOnly)) ++failures;
            lm->StopDiscovery();
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_FALSE(w->IsDiscoveryRunning());
    int starts = 0, stops = 0;
    // rfind from position 0 tests for a prefix, so whatever follows the function name in the log
    // does not matter.
    for (const auto& call : Calls()) {
        starts += call.rfind(L"LumbraWFDDiscoverStart", 0) == 0;
        stops += call.rfind(L"LumbraWFDDiscoverStop", 0) == 0;
    }
    // Two threads with three rounds each make exactly 6 starts, so no start is skipped because the
    // other thread's discovery is running. Stops may be more.
    EXPECT_EQ(6, starts);
    EXPECT_GE(stops, 6);

    // The tray's listen command toggles; the second call stops without a message.
    ASSERT_TRUE(lm->StartListen());
    EXPECT_TRUE(w->IsListenDiscoveryRunning());
    // Still 1 after the listen-only rounds above: the timer is started by StartListen, not by
    // StartDiscovery. StartListen also brings up the device handler.
    EXPECT_EQ(1, main.listenTimerStarts.load());
    EXPECT_TRUE(lm->IsDevHdlrStarted());
    // The rounds above may have stopped the timer already, so the check compares with this count
    // instead of a fixed number.
    int stopsBefore = main.listenTimerStops.load();
    ASSERT_TRUE(lm->StartListen());
    EXPECT_FALSE(w->IsDiscoveryRunning());
    EXPECT_GT(main.listenTimerStops.load(), stopsBefore);
}
