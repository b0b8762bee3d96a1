// The device-API wrapper against the library's scripted radio. The wrapper is one per
// process, so every test shares it: the fixture brings the radio back to a fresh state and
// the wrapper with it (radio off clears its lists, radio on makes it available again).
// Effects are awaited on the wrapper's numbered events; for effects without an event, a
// barrier notification (a connecting-info change with reason 11, which sets event 5 and
// queues nothing) tells that everything before it has been handled.
#include "FreshWrapper.h"
#include "LumbraWrapper.h"
#include "TracesOn.h"
#include "RegistryPaths.h"

#include "DebugCapture.h"
#include "MacText.h"
#include "RegistryFixture.h"
#include "Trace.h"
#include "zrdpeersim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Drives the wrapper from two sides: scripted peers link and send requests through the simulated
// library, while hand-built notification blocks are injected straight into it. The results are
// read from the wrapper's status, lists and numbered events, from its traces and from the library
// calls the radio recorded. Notifications are handled on the wrapper's own thread, so a test has
// to wait for an event, a status or the barrier before it looks. The lifetime test stands first
// because it needs a process without a wrapper, and it leaves one behind for the tests after it.
const std::wstring kDevicesPath = kWfdDevicesKey;
const BYTE kPhoneMac[6] = {0x02, 0xBB, 0x00, 0x00, 0x00, 0x01};
const BYTE kTvMac[6] = {0x02, 0xBB, 0x00, 0x00, 0x00, 0x02};
const BYTE kCamMac[6] = {0x02, 0xBB, 0x00, 0x00, 0x00, 0x03};
// An upper limit, not a delay: a wait ends as soon as its event is set, so the full time is spent
// just when something fails.
const DWORD kWaitMs = 10000;
const wchar_t kPeerPin[] = L"12345670"; // valid WPS checksum

// A radio of this program only, and waits long enough for a loaded machine: the waits of
// discovery start and stop are time limits the radio must answer within.
const bool g_setup = [] {
    // Runs while the program's globals are being initialised, so the radio and the time scale are
    // chosen before the first test creates a wrapper.
    zrdsim::UseOwnRadio(L"wrapper");
    SetEnvironmentVariableW(L"HALCYX_TIMING_SCALE", L"0.1");
    return true;
}();

using zrdsim::ScriptedPeer;

// Copies the bytes, so the builders below can pass a local structure and let it go out of scope.
std::vector<BYTE> Bytes(const void* data, size_t size)
{
    const BYTE* b = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(b, b + size);
}

// The block starts zeroed, so the PIN is empty and a null address stays all zero. The barrier uses
// that form because its notification concerns no peer.
std::vector<BYTE> ConnectingInfo(DWORD reason, const BYTE mac[6], DWORD method = LUMBRA_WPS_PUSHBUTTON,
                                 DWORD wordA = 0, DWORD wordB = 0)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE c = {};
    c.Reason = reason;
    if (mac) memcpy(c.Peer.DeviceMac, mac, 6);
    wcscpy_s(c.Peer.DeviceName, L"Injected");
    c.WpsConfigMethod = method;
    c.WordA = wordA;
    c.WordB = wordB;
    return Bytes(&c, sizeof(c));
}

// Without an address the persistent-data mark is 0 and the block names nobody. For a lost link
// that is a case of its own: the wrapper then drops all its listed peers instead of one.
std::vector<BYTE> StateChange(DWORD state, DWORD reason, const BYTE* mac)
{
    LUMBRA_WFD_STATE_CHANGE s = {};
    s.State = state;
    s.Reason = reason;
    s.HasPersistentData = mac ? 1 : 0;
    if (mac) memcpy(s.Block.PeerMac, mac, 6);
    return Bytes(&s, sizeof(s));
}

// Serves the notifications whose data is two plain words, for instance the radio state with its
// software switch first and its hardware switch second.
std::vector<BYTE> Words(DWORD a, DWORD b)
{
    DWORD w[2] = {a, b};
    return Bytes(w, sizeof(w));
}

std::vector<std::wstring> Calls()
{
    std::vector<std::wstring> calls;
    zrdsim::GetCalls(&calls);
    return calls;
}

using zrdsim::CallSeen;

std::wstring MacText(const BYTE mac[6])
{
    std::wstring text;
    FormatMacText(mac, text);
    return text;
}

// The interface address differs from the device address in its first byte (02:bb:... becomes
// 06:bb:...), so a look-up by one cannot succeed by accident through the other.
LumbraPeerPtr PeerRecord(const BYTE mac[6], const wchar_t* name)
{
    auto p = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
    memcpy(p->DeviceMac, mac, 6);
    memcpy(p->InterfaceMac, mac, 6);
    p->InterfaceMac[0] = 0x06;
    p->FullName = p->DisplayName = name;
    return p;
}

class WrapperTest : public RegistryTest {
protected:
    // Also called directly by tests that loop over cases, to start each case afresh. It must
    // therefore work again on a fixture that was not torn down. A fatal failure in here leaves
    // just this function, so the caller has to check for it.
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The helper reports trouble through fatal assertions. Without this wrapper macro the
        // set-up would go on with a pointer that may not have been filled.
        ASSERT_NO_FATAL_FAILURE(OpenFreshWrapper(w));
        // Puts back the delays a previous test may have changed; one of the link tests sets the
        // middle one to 0.
        ASSERT_EQ(0u, zrdsim::SetDelays(5, 5, 5));
        // The reset ends discovery silently; tell the wrapper, then start from radio off and on.
        ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
                                     StateChange(0, LUMBRA_WFD_REASON_DISCOVERY_STOPPED, nullptr)));
        ASSERT_EQ(0u, zrdsim::SetRadio(false));
        // Radio off must have been handled before the radio goes on again. Otherwise the wait for
        // the available status could be satisfied by the old status, with the lists not yet
        // cleared.
        ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
        ASSERT_EQ(0u, zrdsim::SetRadio(true));
        ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
        // The status can change before the rest of the radio-on handling is done. The barrier
        // waits for that rest, so the events reset next are not set again behind our back.
        ASSERT_TRUE(Barrier());
        // Events stay set until they are reset, and the radio switching above sets some itself.
        // One left over would end the first wait of a test too early.
        for (DWORD e : {2u, 3u, 4u, 5u, 6u}) w->SetDeviceEvent(false, e);
        w->ResetLinkRequested();
        LumbraGOPeerStatePtr go;
        // Takes queued group-owner states out until none is left; the body is empty because the
        // call itself removes the entry.
        while (w->GetGOPeerState(go, true)) {
        }
        ASSERT_FALSE(w->IsDiscoveryRunning());
        // Comes last, so that the library calls made by this set-up cannot satisfy a later
        // CallSeen.
        ASSERT_EQ(0u, zrdsim::ClearCalls());
    }
    void TearDown() override
    {
        RegistryTest::TearDown();
        ReadProcessTraceFlag();
    }

    // With one event in the list, 0 is the position of that event. A time-out and a refused
    // argument both give another number and so false.
    bool WaitEvent(DWORD index, DWORD ms = kWaitMs) { return w->WaitDeviceEvents(&index, 1, ms) == 0; }
    // A time-out of 0 just looks, and leaves the event as it was.
    bool IsSet(DWORD index) { return WaitEvent(index, 0); }
    // For events handed out as handles, such as the connected and the link-requested event, which
    // have no number here.
    static bool IsSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    // Waits on event 3 until the status is the one given.
    bool WaitStatus(DWORD status)
    {
        for (;;) {
            // The reset must come before the status is read. A change after the reading then sets
            // the event again and ends the wait below; the other way round, that change would be
            // wiped out and the wait would run to its limit. Each round gets the full time-out
            // anew, and event 3 has been reset at least once when this returns.
            w->SetDeviceEvent(false, CLumbraWrapper::EventStatusSet);
            if (w->GetLocalDeviceConnectionStatus() == status) return true;
            if (!WaitEvent(CLumbraWrapper::EventStatusSet)) return false;
        }
    }
    // Everything notified before it has been handled.
    bool Barrier()
    {
        // A failure event left from before would end the wait before the barrier notification was
        // handled.
        w->SetDeviceEvent(false, CLumbraWrapper::EventConnectFailed);
        if (zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_CONNECTING_INFO,
                           ConnectingInfo(LUMBRA_CONN_REASON_FAILED, nullptr)) != 0)
            return false;
        bool done = WaitEvent(CLumbraWrapper::EventConnectFailed);
        // Leaves event 5 clear. A test that expects a failed link must therefore wait for that
        // event before it calls the barrier, because afterwards it can no longer be seen.
        w->SetDeviceEvent(false, CLumbraWrapper::EventConnectFailed);
        return done;
    }
    // Scripted peers found by a discovery that is then stopped.
    void Discover(std::initializer_list<zrdsim::SimPeer> peers)
    {
        // The peers have to be known to the radio before discovery starts, or the result could
        // come without them. An assertion in this helper ends the helper, not the test that called
        // it.
        for (const auto& p : peers) ASSERT_EQ(0u, zrdsim::AddPeer(p));
        ASSERT_TRUE(w->StartWFDDeviceDiscovery(false));
        ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventPeerList));
        ASSERT_TRUE(w->StopWFDDeviceDiscovery());
        // Results still on their way are handled here, so they cannot change the peer list during
        // the test proper. The peer-list event stays set.
        ASSERT_TRUE(Barrier());
    }
    // The local WPS method and PIN of our next link (property 2).
    void SetLocalPin(const wchar_t* pin)
    {
        LumbraAdapterPtr adapter;
        ASSERT_TRUE(w->GetFirstAdapter(adapter));
        // Taken from the library's allocator and given back to it below. The property call does
        // not take the block over.
        auto* p = static_cast<LUMBRA_WFD_WPS_PROPERTY*>(LumbraAllocateMemory(sizeof(LUMBRA_WFD_WPS_PROPERTY)));
        ASSERT_NE(nullptr, p);
        memset(p, 0, sizeof(*p));
        p->WpsConfigMethod = pin ? LUMBRA_WPS_KEYPAD : LUMBRA_WPS_PUSHBUTTON;
        if (pin) wcscpy_s(p->Pin, pin);
        // A plain expectation and not a fatal one, so that the block is freed even if setting the
        // property fails.
        EXPECT_TRUE(adapter->WFDSetProperty(LUMBRA_WFD_PROP_WPS, sizeof(*p), p));
        LumbraFreeMemory(p);
    }
    LumbraConnInfoPtr WaitRequest()
    {
        // Stays null when no request arrives in time, which callers check. The request is left in
        // the queue, so a test that has finished with it removes it with RemoveIncomingConnReqAt.
        LumbraConnInfoPtr request;
        if (WaitEvent(CLumbraWrapper::EventIncomingRequest)) w->GetIncomingConnReqAt(0, request);
        return request;
    }

    // Borrowed from the process-wide instance: the fixture never releases it, and the next test
    // gets the state this one leaves.
    CLumbraWrapper* w = nullptr;
};

// Traces shown, no wrapper touched.
class WrapperLifetime : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The test below recognises the end of the event thread by its trace, so tracing must be
        // on before the wrapper is created.
        TracesOn();
    }
    void TearDown() override
    {
        RegistryTest::TearDown();
        ReadProcessTraceFlag();
    }
};

} // namespace

// First in the program: creation while nothing exists yet, from two threads at once, and a
// teardown that joins the event thread before it returns.
TEST_F(WrapperLifetime, TwoThreadsAtOnceGetOneStartedWrapperAndTeardownJoins)
{
    CLumbraWrapper* first = CLumbraWrapper::GetInstance();
    ASSERT_NE(nullptr, first);
    {
        // Looked at right after the release returns. The thread's last trace can be relied on to
        // be there just because the release waits for the thread to end.
        DebugCapture capture;
        CLumbraWrapper::ReleaseInstance();
        EXPECT_TRUE(capture.Contains(L"Exiting DevEventThread thread:"));
    }
    for (int round = 0; round < 3; ++round) {
        // A starting gate: both threads wait on it, and one SetEvent lets them go together, which
        // makes the two calls meet as closely as possible.
        HANDLE go = CreateManualResetEvent();
        CLumbraWrapper* seen[2] = {};
        bool opened[2] = {};
        // Each thread writes its own slot, and the slots are read after both joins, so no lock is
        // needed.
        auto run = [&](int i) {
            WaitForSingleObject(go, INFINITE);
            seen[i] = CLumbraWrapper::GetInstance();
            opened[i] = seen[i] && seen[i]->IsOpened() && seen[i]->GetAdapterCount() > 0;
        };
        std::thread a(run, 0), b(run, 1);
        SetEvent(go);
        a.join();
        b.join();
        CloseHandle(go);
        ASSERT_NE(nullptr, seen[0]);
        // Both must get the same pointer; a second instance would mean that both threads had found
        // none and created one.
        EXPECT_EQ(seen[0], seen[1]);
        // Neither caller gets the wrapper before its library side is open.
        EXPECT_TRUE(opened[0]);
        EXPECT_TRUE(opened[1]);
        // The last round keeps its wrapper, which the tests after this one go on using.
        if (round < 2) CLumbraWrapper::ReleaseInstance();
    }
}

// ---- Events ----

TEST_F(WrapperTest, WaitDeviceEventsRefusesBadArgumentsWithoutWaiting)
{
    // Each entry is a valid event number, so in the case with count 8 it is the count alone that
    // is refused. The valid numbers run from 0 to 6.
    DWORD eight[8] = {0, 1, 2, 3, 4, 5, 6, 0};
    DWORD seven[1] = {7};
    HANDLE extra[11] = {};
    // The handles are real ones, so the case with 11 extras can fail for their number alone.
    for (HANDLE& h : extra) h = w->ConnectedEvent();
    struct Case {
        const char* name;
        const DWORD* indexes;
        DWORD count;
        DWORD extraCount;
    } cases[] = {
        {"count 0", eight, 0, 0},
        {"count 8", eight, 8, 0},
        {"extraCount 11", eight, 1, 11},
        {"index 7", seven, 1, 0},
        {"no index array", nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An infinite time-out: a wait would hang the test instead of returning.
        EXPECT_EQ(128u, w->WaitDeviceEvents(c.indexes, c.count, INFINITE, extra, c.extraCount));
    }
    EXPECT_FALSE(w->SetDeviceEvent(true, 7));
}

TEST_F(WrapperTest, WaitDeviceEventsGivesThePositionInTheCombinedList)
{
    HANDLE extra = CreateManualResetEvent();
    // The list is event 6 at position 0, event 2 at position 1 and the extra handle at position 2.
    // The result is this position, not the event's number.
    DWORD indexes[2] = {6, 2};
    EXPECT_EQ((DWORD)WAIT_TIMEOUT, w->WaitDeviceEvents(indexes, 2, 0, &extra, 1));
    SetEvent(extra);
    EXPECT_EQ(2u, w->WaitDeviceEvents(indexes, 2, 0, &extra, 1));
    ASSERT_TRUE(w->SetDeviceEvent(true, 2));
    // The extra handle is still set as well. With several set at once the lowest position is
    // given, so 1 and not 2.
    EXPECT_EQ(1u, w->WaitDeviceEvents(indexes, 2, 0, &extra, 1));
    CloseHandle(extra);
    w->SetDeviceEvent(false, 2);

    std::vector<HANDLE> handles;
    ASSERT_TRUE(w->GetDeviceEventHandles(handles));
    ASSERT_EQ(7u, handles.size());
    // The handles come in the order of the event numbers: setting event 5 must show on the sixth
    // handle.
    ASSERT_TRUE(w->SetDeviceEvent(true, 5));
    EXPECT_TRUE(IsSet(handles[5]));
    w->SetDeviceEvent(false, 5);
}

TEST_F(WrapperTest, BackToBackNotificationsAreHandledInOrder)
{
    // Link up then link gone: handled in the other order the status would end at 2.
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
                                 StateChange(2, LUMBRA_WFD_REASON_LINK, kPhoneMac)));
    ASSERT_EQ(0u, zrdsim::Inject(LUMBRA_SOURCE_WFD, LUMBRA_WFD_CODE_STATE_CHANGE,
                                 StateChange(0, LUMBRA_WFD_REASON_LINK, kPhoneMac)));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ((DWORD)CLumbraWrapper::StatusAvailable, w->GetLocalDeviceConnectionStatus());
    // The notification event must be clear again once the queue has been worked off.
    EXPECT_FALSE(IsSet(CLumbraWrapper::EventNotification));
}

// ---- Status ----

TEST_F(WrapperTest, StatusChangesFromNotifications)
{
    struct Case {
        const char* name;
        DWORD statusBefore;
        DWORD source, code;
        std::vector<BYTE> data;
        DWORD status;
        // The second output of the status call. It is false in the cases that start from status 2
        // and true in those that start from 1, so it tells whether a connection was there before
        // the change.
        bool flag;
        int peersLeft;     // of the two listed
        bool listsCleared; // also the adapters and the waiting request
    } cases[] = {
        {"link gone for a peer not listed", 1, 4, 0, StateChange(0, LUMBRA_WFD_REASON_LINK, kCamMac), 1, true, 2,
         false},
        {"link gone for a listed peer", 2, 4, 0, StateChange(0, LUMBRA_WFD_REASON_LINK, kPhoneMac), 1, false, 1, false},
        {"link gone without a peer named", 1, 4, 0, StateChange(0, LUMBRA_WFD_REASON_PERSISTENT_LINK, nullptr), 1,
         true, 0, false},
        {"link up", 1, 4, 0, StateChange(2, LUMBRA_WFD_REASON_LINK, kPhoneMac), 2, true, 2, false},
        {"adapter arrives again while connected", 2, 1, 0, Words(LUMBRA_INTF_ARRIVAL, 0), 1, false, 2, false},
        {"radio SW on, HW off", 2, 1, 1, Words(1, 2), 3, false, 0, true},
        {"radio on while connected", 2, 1, 1, Words(1, 1), 1, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the status and the lists, so it starts from a fresh set-up, and a
        // failure in there ends the test.
        SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kPhoneMac, L"Phone")));
        ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kTvMac, L"TV")));
        // A waiting request is needed in each case, so that its survival or loss shows whether the
        // lists were cleared.
        ASSERT_EQ(0u, zrdsim::Inject(4, 5, ConnectingInfo(LUMBRA_CONN_REASON_REQUEST, kTvMac)));
        ASSERT_TRUE(Barrier());
        w->SetConnectionStatus(c.statusBefore, true);
        // Setting the starting status set this event too. After the reset it can be set again just
        // by the notification under test, even where the status stays the same, as with a lost
        // link in status 1.
        w->SetDeviceEvent(false, CLumbraWrapper::EventStatusSet);

        ASSERT_EQ(0u, zrdsim::Inject(c.source, c.code, c.data));
        ASSERT_TRUE(Barrier());
        bool flag = false;
        EXPECT_EQ(c.status, w->GetLocalDeviceConnectionStatus(&flag));
        EXPECT_EQ(c.flag, flag);
        EXPECT_TRUE(IsSet(CLumbraWrapper::EventStatusSet));
        EXPECT_EQ(c.peersLeft, w->GetPeerCount());
        EXPECT_EQ(c.status == 2, IsSet(w->ConnectedEvent()));
        // An adapter that arrives a second time must not be listed twice: the count stays 1.
        EXPECT_EQ(c.listsCleared ? 0 : 1, w->GetAdapterCount());
        EXPECT_EQ(c.listsCleared ? 0 : 1, w->GetIncomingConnReqCount());
    }
}

TEST_F(WrapperTest, ConnectedThenAvailableFromALinkEventResetsEveryPeer)
{
    // The wrapper's list shares this record, so what the status change does to the listed peer can
    // be read through this pointer.
    auto peer = PeerRecord(kPhoneMac, L"Phone");
    peer->Connected = 1;
    peer->IpAddress = L"192.168.49.2";
    ASSERT_TRUE(w->AddPeerRecord(peer));
    w->SetConnectionStatus(2, true);
    // Three answers are told apart in this test: 2 for a connected peer, 1 for a listed one
    // without a link, and 0 for one not in the list.
    EXPECT_EQ(2u, w->GetPeerConnectionState(kPhoneMac));
    // Falling from 2 to 1 is what clears the link mark and IP address of the peers; the record
    // itself stays listed.
    w->SetConnectionStatus(1, true);
    bool flag = true;
    EXPECT_EQ(1u, w->GetLocalDeviceConnectionStatus(&flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(0, peer->Connected);
    EXPECT_TRUE(peer->IpAddress.empty());
    EXPECT_EQ(1u, w->GetPeerConnectionState(kPhoneMac));
    EXPECT_EQ(0u, w->GetPeerConnectionState(kCamMac));
}

TEST_F(WrapperTest, RemovingTheLastAdapterClearsTheListsAndKeepsTheStatus)
{
    ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::SetAdapter(false));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(0, w->GetAdapterCount());
    EXPECT_EQ(0, w->GetPeerCount());
    // Losing the adapter is not the same as losing the radio: the lists go, but the status stays
    // available and does not become 3.
    EXPECT_EQ(1u, w->GetLocalDeviceConnectionStatus());
    // Without an adapter nothing that needs one works.
    EXPECT_FALSE(w->ValidateWpsPin(kPeerPin));
    std::wstring pin;
    EXPECT_FALSE(w->GenerateWpsPin(pin));
    ASSERT_EQ(0u, zrdsim::SetAdapter(true));
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(w->ValidateWpsPin(kPeerPin));
    EXPECT_FALSE(w->ValidateWpsPin(L"12345678"));
    // A generated PIN must pass the same checksum test that turned 12345678 down just above.
    EXPECT_TRUE(w->GenerateWpsPin(pin));
    EXPECT_TRUE(w->ValidateWpsPin(pin.c_str()));
}

// ---- Notification blocks from outside ----

TEST_F(WrapperTest, MalformedNotificationsAreTracedAndIgnored)
{
    ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kPhoneMac, L"Phone")));
    // Takes its data by value, so the cut is made on a copy. The cases subtract from the full
    // block instead of naming a size, which keeps them right if the structure grows.
    auto shortBy = [](std::vector<BYTE> data, size_t bytes) {
        data.resize(data.size() - bytes);
        return data;
    };
    struct Case {
        const char* name;
        DWORD source, code;
        std::vector<BYTE> data;
    } cases[] = {
        {"request one byte short", 4, 5, shortBy(ConnectingInfo(LUMBRA_CONN_REASON_REQUEST, kTvMac), 1)},
        {"group-owner state one byte short", 4, 3, std::vector<BYTE>(11, 0)},
        {"link up without its words", 4, 0, shortBy(StateChange(2, LUMBRA_WFD_REASON_LINK, nullptr), 181)},
        {"link gone naming a peer without its MAC", 4, 0,
         shortBy(StateChange(0, LUMBRA_WFD_REASON_LINK, kPhoneMac), 180)},
        {"radio state with one word", 1, 1, std::vector<BYTE>{2, 0, 0, 0}},
        {"adapter removal of two bytes", 1, 0, std::vector<BYTE>{2, 0}},
        {"peer ready without data", 4, 1, {}},
        {"request without data", 4, 5, {}},
        {"unknown source", 9, 0, Words(2, 2)},
        {"soft AP", 2, 0, Words(2, 2)},
        {"unknown Wi-Fi Direct code", 4, 9, Words(2, 2)},
        {"unknown interface code", 1, 7, Words(2, 2)},
    };
    // One set-up serves the whole list, because a malformed block must change nothing. The barrier
    // in each round also shows that the event thread is still alive after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0u, zrdsim::Inject(c.source, c.code, c.data));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(1u, w->GetLocalDeviceConnectionStatus());
        EXPECT_EQ(1, w->GetPeerCount());
        EXPECT_EQ(1, w->GetAdapterCount());
        EXPECT_EQ(0, w->GetIncomingConnReqCount());
        EXPECT_FALSE(IsSet(CLumbraWrapper::EventGOPeerState));
    }
}

// A request whose name and PIN fill their fields without a terminating zero.
TEST_F(WrapperTest, RequestTextsWithoutTerminatorsAreCutAtTheirFields)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE c = {};
    c.Reason = LUMBRA_CONN_REASON_REQUEST;
    memcpy(c.Peer.DeviceMac, kTvMac, 6);
    // The loops fill the fields to their last place, so there is no zero character for a plain
    // string copy to stop at.
    for (WCHAR& ch : c.Peer.DeviceName) ch = L'n';
    for (WCHAR& ch : c.Pin) ch = L'7';
    c.WpsConfigMethod = LUMBRA_WPS_DISPLAY;
    c.Peer.AttributeBlob = reinterpret_cast<PBYTE>(0x10); // meaningless outside the callback
    ASSERT_EQ(0u, zrdsim::Inject(4, 5, Bytes(&c, sizeof(c))));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(nullptr, request->Peer.AttributeBlob);
    // Nine digits remain and a terminator stands at index 9, so the stored PIN can be used as an
    // ordinary string.
    EXPECT_EQ(9u, wcsnlen(request->Pin, 10));
    // The answer fails, yet the checks below rely on two of its effects: the peer has been added
    // to the list and the library call has been made with the PIN.
    EXPECT_FALSE(w->AcceptRejectIncomingConnRequest(false, 0, request.get())); // the radio knows no such peer
    LumbraPeerPtr peer;
    ASSERT_TRUE(w->FindPeerByMAC(kTvMac, peer));
    EXPECT_EQ(std::wstring(32, L'n'), peer->FullName);
    EXPECT_EQ(nullptr, peer->AttributeBlob);
    EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kTvMac) + L" reject pin"));
    w->RemoveIncomingConnReqAt(0);
}

TEST_F(WrapperTest, ShortBlocksAreTraced)
{
    DebugCapture capture;
    // A hundred zero bytes would read as reason 0, a connection request. The size must therefore
    // be judged before the content.
    ASSERT_EQ(0u, zrdsim::Inject(4, 5, std::vector<BYTE>(100, 0)));
    ASSERT_EQ(0u, zrdsim::Inject(9, 0, Words(1, 1)));
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(capture.Contains(L"LUMBRA: notification 4,5 with 100 bytes ignored"));
    // An unknown source is traced with its number alone, a short block with source, code and size.
    EXPECT_TRUE(capture.Contains(L"LUMBRA: Unknown notification 9"));
}

TEST_F(WrapperTest, ConnectingInfoReasons)
{
    struct Case {
        const char* name;
        // Raw numbers as the radio sends them. The two words matter for provision discovery: with
        // the first set it is queued, with both set it is not.
        DWORD reason, wordA, wordB;
        bool queued;
        bool completes;  // a peer-ready after it asks the library to complete
        bool failedEvent;
    } cases[] = {
        {"connection request", 0, 0, 0, true, false, false},
        {"provision discovery", 1, 1, 0, true, false, false},
        {"provision discovery with both words", 1, 1, 1, false, false, false},
        {"persistent request", 5, 0, 0, true, false, false},
        {"peer completes", 4, 0, 0, false, true, false},
        {"failed", 11, 0, 0, false, false, true},
        {"other", 7, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Starts after the set-up, whose barrier traces a connecting-info reason of its own.
        DebugCapture capture;
        ASSERT_EQ(0u, zrdsim::Inject(4, 5, ConnectingInfo(c.reason, kTvMac, LUMBRA_WPS_PUSHBUTTON, c.wordA, c.wordB)));
        // Waited for here because the barrier further down resets this event.
        if (c.failedEvent) {
            EXPECT_TRUE(WaitEvent(CLumbraWrapper::EventConnectFailed));
        }
        // The library is asked to complete just after reason 4, which leaves an entry for the
        // peer. A request that is merely queued has not been accepted, so a peer-ready must not
        // complete it.
        ASSERT_EQ(0u, zrdsim::Inject(4, 1, Words(1, 0)));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(c.queued ? 1 : 0, w->GetIncomingConnReqCount());
        EXPECT_EQ(c.queued, IsSet(CLumbraWrapper::EventIncomingRequest));
        EXPECT_EQ(c.completes, CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(kTvMac)));
        wchar_t trace[64];
        _snwprintf_s(trace, 64, _TRUNCATE, L"LUMBRA: WFD notification - Changereason ::5,%u", c.reason);
        EXPECT_TRUE(capture.Contains(trace));
        // Removes the entry of a completing peer by its address, so that a later peer-ready cannot
        // pick it up.
        w->RemoveConnectingInfoByMAC(kTvMac);
    }
}

TEST_F(WrapperTest, IncomingEventIsResetOnlyWhenNoRequestWaits)
{
    ASSERT_EQ(0u, zrdsim::Inject(4, 5, ConnectingInfo(LUMBRA_CONN_REASON_REQUEST, kTvMac)));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));
    // The reset looks at the queue first. While a request waits, clearing the event would leave a
    // waiting thread unaware of it, so the call refuses and the event stays set.
    EXPECT_FALSE(w->ResetIncomingConnReqEventIfEmpty());
    EXPECT_TRUE(IsSet(CLumbraWrapper::EventIncomingRequest));
    w->RemoveIncomingConnReqAt(0);
    EXPECT_TRUE(w->ResetIncomingConnReqEventIfEmpty());
    EXPECT_FALSE(IsSet(CLumbraWrapper::EventIncomingRequest));
}

TEST_F(WrapperTest, GroupOwnerPeerStateIsQueued)
{
    LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE g = {};
    memcpy(g.PeerMac, kTvMac, 6);
    g.State = LUMBRA_GO_PEER_LEFT;
    ASSERT_EQ(0u, zrdsim::Inject(4, 3, Bytes(&g, sizeof(g))));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventGOPeerState));
    LumbraGOPeerStatePtr state;
    // The second argument takes the entry out of the queue. The next call then finds nothing, and
    // the event is clear.
    ASSERT_TRUE(w->GetGOPeerState(state, true));
    EXPECT_EQ(0, memcmp(state->PeerMac, kTvMac, 6));
    EXPECT_EQ((DWORD)LUMBRA_GO_PEER_LEFT, state->State);
    EXPECT_FALSE(w->GetGOPeerState(state, true));
    EXPECT_FALSE(IsSet(CLumbraWrapper::EventGOPeerState));
}

// ---- Peers and discovery ----

TEST_F(WrapperTest, DiscoveryFindsPeersWithTheirDisplayNames)
{
    const BYTE macs[3][6] = {{2, 0xBB, 0, 0, 1, 1}, {2, 0xBB, 0, 0, 1, 2}, {2, 0xBB, 0, 0, 1, 3}};
    // The marker is found in either case and anywhere in the name, and what stands before it goes
    // with it: "My Direct TV" becomes " TV". In the first name the two letters after the marker go
    // as well, and the text ends at the backslash. A name with nothing behind the marker is kept
    // whole.
    struct Case {
        const wchar_t* name;
        const wchar_t* display;
    } cases[] = {
        {L"DIRECT-xy-Phone\\Other", L"-Phone"},
        {L"Direct", L"Direct"},
        {L"My Direct TV", L" TV"},
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(macs[i], cases[i].name)));
    ASSERT_TRUE(w->StartWFDDeviceDiscovery(false));
    EXPECT_TRUE(w->IsDiscoveryRunning());
    EXPECT_FALSE(w->IsListenDiscoveryRunning());
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventPeerList));
    ASSERT_EQ(3, w->GetPeerCount());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << i);
        LumbraPeerPtr peer;
        ASSERT_TRUE(w->FindPeerByMAC(macs[i], peer));
        EXPECT_EQ(cases[i].name, peer->FullName);
        EXPECT_EQ(cases[i].display, peer->DisplayName);
    }
    // The same peers reported again are duplicates: traced, not added.
    DebugCapture capture;
    // Reset first, so that the wait below is for the second report and not the first.
    w->SetDeviceEvent(false, CLumbraWrapper::EventPeerList);
    // The notification carries no peers; it makes the wrapper fetch the library's result again,
    // which still holds the same three. The event is set even though none of them is new.
    ASSERT_EQ(0u, zrdsim::Inject(4, 2, Words(1, 0)));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventPeerList));
    EXPECT_EQ(3, w->GetPeerCount());
    EXPECT_TRUE(capture.Contains(L"LUMBRA::Duplicate device found in Discover result:"));

    ASSERT_TRUE(w->StopWFDDeviceDiscovery());
    EXPECT_FALSE(w->IsDiscoveryRunning());
    EXPECT_TRUE(CallSeen(L"LumbraWFDDiscoverStop"));
}

TEST_F(WrapperTest, ListenOnlyDiscoveryUsesItsOwnEvent)
{
    ASSERT_TRUE(w->StartWFDDeviceDiscovery(true));
    EXPECT_TRUE(w->IsListenDiscoveryRunning());
    EXPECT_TRUE(CallSeen(L"LumbraWFDDiscoverStart listen=1"));
    ASSERT_TRUE(w->StopWFDDeviceDiscovery());
    // A stop ends the listen-only form too, so after it no discovery of either kind is reported.
    EXPECT_FALSE(w->IsDiscoveryRunning());
}

TEST_F(WrapperTest, StopWithoutDiscoveryCallsNothing)
{
    // The false tells the caller that there was nothing to stop, and the library is left alone.
    EXPECT_FALSE(w->StopWFDDeviceDiscovery());
    EXPECT_FALSE(CallSeen(L"LumbraWFDDiscoverStop"));
}

TEST_F(WrapperTest, EmptyDiscoveryResultLeavesThePeerListEvent)
{
    ASSERT_EQ(0u, zrdsim::Inject(4, 2, Words(0, 0)));
    ASSERT_TRUE(Barrier());
    // The result is fetched even when the notification announces nothing. The event depends on
    // what the fetch brings, not on the notification.
    EXPECT_TRUE(CallSeen(L"LumbraWFDDiscoverGetResult"));
    EXPECT_FALSE(IsSet(CLumbraWrapper::EventPeerList));
    EXPECT_EQ(0, w->GetPeerCount());
}

TEST_F(WrapperTest, PeerQueries)
{
    auto a = PeerRecord(kPhoneMac, L"Phone");
    auto b = PeerRecord(kTvMac, L"TV");
    ASSERT_TRUE(w->AddPeerRecord(a));
    ASSERT_TRUE(w->AddPeerRecord(b));
    // The device address alone decides what a duplicate is; the different name does not help.
    EXPECT_FALSE(w->AddPeerRecord(PeerRecord(kPhoneMac, L"Again")));
    EXPECT_FALSE(w->AddPeerRecord(nullptr));
    // Changed through the shared record, without a call to the wrapper, and its queries must see
    // it.
    a->Connected = 1;
    EXPECT_FALSE(w->HasMultipleConnectedPeers());
    b->Connected = 1;
    EXPECT_TRUE(w->HasMultipleConnectedPeers());
    std::vector<LumbraPeerPtr> connected;
    w->GetConnectedPeers(connected);
    EXPECT_EQ(2u, connected.size());
    LumbraPeerPtr found;
    // A peer is found by either of its addresses; here the interface address leads to the same
    // record.
    EXPECT_TRUE(w->FindPeerByMAC(b->InterfaceMac, found));
    EXPECT_EQ(b, found);
    w->RemovePeer(kPhoneMac);
    EXPECT_EQ(1, w->GetPeerCount());
}

TEST(LumbraWrapperConvert, NameLongerThanTheDescriptionFieldIsLeftOut)
{
    CLUMBRA_WFD_PEER_INFO record;
    // One character too many for the field: the name is left empty and not cut short. With 32
    // characters it fits exactly and is copied whole.
    record.FullName = std::wstring(33, L'n');
    LUMBRA_WFD_PEER_DESCRIPTION description = {};
    CLumbraWrapper::ConvertPeerInfo(record, description, true);
    EXPECT_EQ(0, description.DeviceName[0]);
    record.FullName = std::wstring(32, L'n');
    CLumbraWrapper::ConvertPeerInfo(record, description, true);
    EXPECT_EQ(record.FullName, std::wstring(description.DeviceName));
    CLUMBRA_WFD_PEER_INFO::FreeDescriptionBlob(description);
}

TEST_F(WrapperTest, InterfacePropertiesAndLocalGroupOwner)
{
    LumbraLocalAdapterDetails details;
    // Filled with a non-zero pattern, so that the zeros checked below must come from the clearing
    // call.
    memset(&details, 0xCC, sizeof(details));
    ClearLumbraRecord(details);
    EXPECT_EQ(0, details.Entries[1].Text[0]);
    EXPECT_EQ(0, details.Address.ip[0]);
    ASSERT_TRUE(w->GetInterfaceProperty(0, &details));
    EXPECT_EQ((DWORD)LUMBRA_RADIO_ON, details.State[0]);
    ASSERT_TRUE(w->GetInterfaceProperty(1, &details));
    EXPECT_STREQ(L"Simulated Wi-Fi Direct Adapter", details.Entries[0].Text);
    // Properties 0 and 1 give the radio state and the adapter's name; 2 is the first number
    // refused.
    EXPECT_FALSE(w->GetInterfaceProperty(2, &details));
    // The address look-up at its end needs the test bed's Wi-Fi adapter; the properties
    // before it are filled either way.
    LumbraLocalAdapterDetails all = {};
    ClearLumbraRecord(all);
    w->GetLocalAdapterDetails(&all);
    EXPECT_EQ((DWORD)LUMBRA_RADIO_ON, all.State[0]);
    EXPECT_STREQ(L"Simulated Wi-Fi Direct Adapter", all.Entries[0].Text);

    // Set to the opposite of the expected answer, since no link is up and nobody owns a group yet.
    bool owner = true;
    ASSERT_TRUE(w->QueryLocalGroupOwner(false, &owner));
    EXPECT_FALSE(owner);
    EXPECT_FALSE(w->IsLocalGroupOwner());
    owner = true;
    // With true as its first argument the call makes this device count as group owner, which
    // IsLocalGroupOwner then reports without a link being up.
    ASSERT_TRUE(w->QueryLocalGroupOwner(true, &owner));
    EXPECT_TRUE(w->IsLocalGroupOwner());
}

// ---- Links ----

TEST_F(WrapperTest, PushButtonLinkComesUpAndDropsBackToAvailable)
{
    zrdsim::SimPeer peer = ScriptedPeer(kPhoneMac, L"Phone");
    peer.role = 2; // we own the group
    Discover({peer});
    ASSERT_TRUE(w->CreateLink(kPhoneMac));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    EXPECT_TRUE(IsSet(w->ConnectedEvent()));
    // The request event marks a link being created, so it must be clear once the link is up.
    EXPECT_FALSE(IsSet(w->LinkRequestedEvent()));
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventGOPeerState));
    LumbraGOPeerStatePtr joined;
    ASSERT_TRUE(w->GetGOPeerState(joined, true));
    // Because this side owns the group, the peer is reported as joining it. It is named by its
    // interface address there, not by the device address used for the link.
    EXPECT_EQ(0, memcmp(joined->PeerMac, peer.interfaceMac, 6));
    bool owner = false;
    ASSERT_TRUE(w->QueryLocalGroupOwner(false, &owner));
    EXPECT_TRUE(owner);

    ASSERT_EQ(0u, zrdsim::DropLink(kPhoneMac));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
    bool flag = false;
    w->GetLocalDeviceConnectionStatus(&flag);
    EXPECT_FALSE(flag); // coming from 2
    EXPECT_FALSE(IsSet(w->ConnectedEvent()));
    // 0 means not listed. After a status change alone the peer would still be listed and give 1.
    EXPECT_EQ(0u, w->GetPeerConnectionState(kPhoneMac)); // the peer named by the drop is gone
    EXPECT_FALSE(w->IsLocalGroupOwner());
}

TEST_F(WrapperTest, PinLinkComesUpAndAWrongPinFails)
{
    zrdsim::SimPeer withPin = ScriptedPeer(kPhoneMac, L"Phone", LUMBRA_WPS_KEYPAD);
    withPin.pin = kPeerPin;
    // Discovery also lists the peer, without which CreateLink would refuse it.
    Discover({withPin});

    // Eight digits that merely differ from the peer's PIN, so the link starts and fails later,
    // during the exchange.
    SetLocalPin(L"11111110");
    ASSERT_TRUE(w->CreateLink(kPhoneMac));
    // Waited for before the barrier, which would clear the event and hide the failure.
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventConnectFailed));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(1u, w->GetLocalDeviceConnectionStatus());

    ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kPhoneMac, L"Phone"))); // the failure removed it
    SetLocalPin(kPeerPin);
    ASSERT_TRUE(w->CreateLink(kPhoneMac));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
}

TEST_F(WrapperTest, LinkByInterfaceMacThatComesUpAtOnceKeepsItsStatusEvent)
{
    zrdsim::SimPeer peer = ScriptedPeer(kTvMac, L"TV");
    Discover({peer});
    // No answer delay: the link can be up before the start call returns.
    ASSERT_EQ(0u, zrdsim::SetDelays(5, 0, 5));
    // Given the interface address, the wrapper must find the peer and start the link with its
    // device address, as the recorded call shows below.
    ASSERT_TRUE(w->CreateLink(peer.interfaceMac));
    // Checked before WaitStatus, which resets this event. If CreateLink reset it after the link
    // had come up, this wait would run out.
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventStatusSet));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStart " + MacText(kTvMac)));
    // Once up, no creation is pending: the start must not re-arm it after the link-up.
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(IsSet(w->LinkRequestedEvent()));
}

TEST_F(WrapperTest, LinkStartStopsAListenDiscoveryFirst)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV")));
    ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kTvMac, L"TV")));
    ASSERT_TRUE(w->StartWFDDeviceDiscovery(true));
    ASSERT_TRUE(w->CreateLink(kTvMac));
    EXPECT_FALSE(w->IsDiscoveryRunning());
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    std::vector<std::wstring> calls = Calls();
    // Gives the position of the first call that begins with the name, or -1 if there is none.
    auto at = [&](const std::wstring& name) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, name.size(), name) == 0) return (int)i;
        return -1;
    };
    // Needed before the comparison: a missing stop would give -1, which is smaller than a real
    // position and would pass as "earlier".
    ASSERT_GE(at(L"LumbraWFDDiscoverStop"), 0);
    EXPECT_LT(at(L"LumbraWFDDiscoverStop"), at(L"LumbraWFDCreateLinkStart"));
}

TEST_F(WrapperTest, LinkToUnknownOrZeroMacIsRefused)
{
    const BYTE zero[6] = {};
    ASSERT_TRUE(w->AddPeerRecord(PeerRecord(kTvMac, L"TV")));
    // Not in the wrapper's list, so the request ends before the library is asked.
    EXPECT_FALSE(w->CreateLink(kCamMac));
    EXPECT_FALSE(w->CreateLink(zero));
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStart"));
    // A start the library refuses (the radio has no such peer) leaves nothing pending.
    bool started = true;
    auto tv = PeerRecord(kTvMac, L"TV");
    // Called directly, because this peer is known to the wrapper but not to the radio. The flag
    // started true, so the false must come from the refused start.
    w->StartCreateLink(&started, tv.get());
    EXPECT_FALSE(started);
    EXPECT_FALSE(IsSet(w->LinkRequestedEvent()));
}

TEST_F(WrapperTest, StopLinkEndsALinkAndMakesNoCallWhenUnavailable)
{
    Discover({ScriptedPeer(kPhoneMac, L"Phone")});
    ASSERT_TRUE(w->CreateLink(kPhoneMac));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    // The link has to be up first, so that the return to the available status can be put down to
    // this call.
    ASSERT_TRUE(w->StopLink());
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
    EXPECT_TRUE(CallSeen(L"LumbraWFDCreateLinkStop"));

    ASSERT_EQ(0u, zrdsim::SetRadio(false));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    ASSERT_TRUE(Barrier());
    // The stop made for the real link is still in the record and would be taken for a second one.
    ASSERT_EQ(0u, zrdsim::ClearCalls());
    // The radio's adapter is still there: refreshed, not called.
    EXPECT_TRUE(w->StopLink());
    EXPECT_FALSE(CallSeen(L"LumbraWFDCreateLinkStop"));
}

TEST_F(WrapperTest, RadioOffWhileLinkedGivesUnavailableAndClearsTheLists)
{
    Discover({ScriptedPeer(kPhoneMac, L"Phone"), ScriptedPeer(kTvMac, L"TV")});
    ASSERT_TRUE(w->CreateLink(kPhoneMac));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    ASSERT_EQ(0u, zrdsim::Inject(4, 5, ConnectingInfo(LUMBRA_CONN_REASON_REQUEST, kCamMac)));
    // Makes sure that the request is in the queue before the radio goes off; otherwise an empty
    // queue would prove nothing.
    ASSERT_TRUE(WaitEvent(CLumbraWrapper::EventIncomingRequest));

    ASSERT_EQ(0u, zrdsim::SetRadio(false));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusUnavailable));
    EXPECT_EQ(0, w->GetPeerCount());
    EXPECT_EQ(0, w->GetIncomingConnReqCount());
    EXPECT_EQ(0, w->GetAdapterCount());
    EXPECT_FALSE(IsSet(w->ConnectedEvent()));
    // Radio on right behind radio off: both are handled, none is dropped with the lists.
    ASSERT_EQ(0u, zrdsim::SetRadio(true));
    ASSERT_EQ(0u, zrdsim::SetRadio(false));
    ASSERT_EQ(0u, zrdsim::SetRadio(true));
    // Three changes follow each other without a wait between them. Ending available with one
    // adapter shows that the last one was neither lost nor overtaken.
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(1u, w->GetLocalDeviceConnectionStatus());
    EXPECT_EQ(1, w->GetAdapterCount());
}

// ---- Incoming requests ----

TEST_F(WrapperTest, PushButtonRequestIsQueuedAndAcceptedIntoALink)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(0, memcmp(request->Peer.DeviceMac, kPhoneMac, 6));
    // A waiting request does not put the peer in the list; that happens when it is answered.
    EXPECT_EQ(0u, w->GetPeerConnectionState(kPhoneMac));

    ASSERT_TRUE(w->AcceptRejectIncomingConnRequest(true, 30, request.get()));
    w->RemoveIncomingConnReqAt(0);
    // The request must be removed first, since the event cannot be reset while one waits.
    EXPECT_TRUE(w->ResetIncomingConnReqEventIfEmpty());
    EXPECT_EQ(1u, w->GetPeerConnectionState(kPhoneMac)); // added on the answer
    // Accepting is not yet the link: the peer-ready that follows makes the wrapper ask the library
    // to complete, and that brings the status up.
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" accept nopin"));
    EXPECT_TRUE(CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(kPhoneMac) + L" nopin"));
    w->RemoveConnectingInfoByMAC(kPhoneMac);
}

TEST_F(WrapperTest, PinRequestAcceptedWithItsPinComesUp)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kTvMac, L"TV", LUMBRA_WPS_DISPLAY)));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kTvMac, zrdsim::RequestConnect, LUMBRA_WPS_DISPLAY, kPeerPin));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_STREQ(kPeerPin, request->Pin);
    ASSERT_TRUE(w->AcceptRejectIncomingConnRequest(true, 0, request.get()));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    // The PIN was given with the answer, but the completion comes later from a notification, so
    // the wrapper must have kept it until then.
    EXPECT_TRUE(CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(kTvMac) + L" pin"));
    w->RemoveIncomingConnReqAt(0);
    w->RemoveConnectingInfoByMAC(kTvMac);
}

TEST_F(WrapperTest, RejectAddsThePeerAndRefreshesTheStoredDeviceKeepingItsPeriod)
{
    const std::wstring key = kDevicesPath + L"\\" + MacText(kPhoneMac);
    // The reject below passes a period of 0. Finding this value afterwards shows that the stored
    // one was not overwritten.
    SetDword(key, L"AuthnPeriod", 0xFFFFFFFF);
    // Counted in seconds this is a few minutes into 1970, so a current time is certain to be
    // greater.
    __int64 old = 1000;
    SetRaw(key, L"AuthnTime", REG_QWORD, &old, sizeof(old));

    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    ASSERT_TRUE(w->AcceptRejectIncomingConnRequest(false, 0, request.get()));
    // A rejected peer is listed as well, without a link.
    EXPECT_EQ(1u, w->GetPeerConnectionState(kPhoneMac));
    EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectCreateLink " + MacText(kPhoneMac) + L" reject"));

    DWORD period = 0;
    ASSERT_EQ(ERROR_SUCCESS, CWifiPeerDevCfg::ReadAuthnPeriod(MacText(kPhoneMac).c_str(), kWfdDevicesKey, period));
    EXPECT_EQ(0xFFFFFFFFu, period);
    __int64 now = 0;
    DWORD size = sizeof(now);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"AuthnTime", RRF_RT_QWORD, nullptr, &now,
                                          &size));
    EXPECT_GT(now, old);
    // No stored device: nothing is created.
    EXPECT_FALSE(KeyExists(kDevicesPath + L"\\" + MacText(kTvMac)));
    w->RemoveIncomingConnReqAt(0);
}

TEST_F(WrapperTest, ProvisionDiscoveryWithPushButtonIsAnsweredWithoutPin)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kCamMac, L"Cam")));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kCamMac, zrdsim::RequestProvisionDiscovery, LUMBRA_WPS_PUSHBUTTON, nullptr));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ((DWORD)LUMBRA_CONN_REASON_PROVISION_DISCOVERY, request->Reason);
    ASSERT_TRUE(w->AcceptRejectIncomingConnRequest(true, 0, request.get()));
    // Provision discovery is answered through a library call of its own, not the one for
    // connection requests, so the reason kept in the request decides which is used.
    EXPECT_TRUE(CallSeen(L"LumbraWFDAcceptRejectProvDisRequest " + MacText(kCamMac) + L" accept nopin"));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    w->RemoveIncomingConnReqAt(0);
    w->RemoveConnectingInfoByMAC(kCamMac);
}

TEST_F(WrapperTest, RequestWithZeroMacOrWithoutRecordIsRefusedBeforeAnyCall)
{
    LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE request = {};
    // The zeroed request has reason 0, like a real one; its address is what makes it unusable.
    EXPECT_FALSE(w->AcceptRejectIncomingConnRequest(true, 0, &request));
    EXPECT_FALSE(w->AcceptRejectIncomingConnRequest(true, 0, nullptr));
    EXPECT_EQ(0, w->GetPeerCount());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(WrapperTest, PeerReadyWithoutAnAcceptedRequestDoesNothing)
{
    // The counterpart to an accepted request: with no entry to complete, a peer-ready must not
    // reach the library.
    ASSERT_EQ(0u, zrdsim::Inject(4, 1, Words(1, 0)));
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink"));
}

TEST_F(WrapperTest, CompletionUsesTheEntryOfThePeerCompleting)
{
    // A completion of the camera that never came up leaves its entry first in the list.
    ASSERT_EQ(0u, zrdsim::Inject(4, 5, ConnectingInfo(LUMBRA_CONN_REASON_COMPLETE_LINK, kCamMac)));
    // The camera was never added to the radio, so this completion cannot bring up a link, and its
    // entry stays in the list.
    ASSERT_EQ(0u, zrdsim::Inject(4, 1, Words(1, 0)));
    ASSERT_TRUE(Barrier());
    ASSERT_TRUE(CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(kCamMac)));

    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    ASSERT_EQ(0u, zrdsim::PeerRequest(kPhoneMac, zrdsim::RequestConnect, LUMBRA_WPS_PUSHBUTTON, nullptr));
    LumbraConnInfoPtr request = WaitRequest();
    ASSERT_NE(nullptr, request);
    ASSERT_TRUE(w->AcceptRejectIncomingConnRequest(true, 0, request.get()));
    ASSERT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
    // Taking the first entry would have completed the camera again. The entry must be chosen by
    // the address of the accepted peer.
    EXPECT_TRUE(CallSeen(L"LumbraWFDWaitForPeerCompleteCreateLink " + MacText(kPhoneMac)));
    w->RemoveIncomingConnReqAt(0);
    w->RemoveConnectingInfoByMAC(kPhoneMac);
    w->RemoveConnectingInfoByMAC(kCamMac);
}

// Readers on three threads while links come and go: a drop removes the peer, the status
// change resets every peer under the status lock. Records handed out stay whole.
TEST_F(WrapperTest, PeerReadersWhileLinksComeAndGo)
{
    ASSERT_EQ(0u, zrdsim::AddPeer(ScriptedPeer(kPhoneMac, L"Phone")));
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    auto read = [&] {
        while (!stop) {
            LumbraPeerPtr peer;
            // The list may shrink between two calls; an index past its end simply ends the pass.
            // The shared pointer keeps the record alive while it is read, even if a drop removes
            // it from the list meanwhile.
            for (int i = 0; w->GetPeerAt(i, peer); ++i)
                if (peer->FullName != L"Phone") ++broken;
            if (w->FindPeerByMAC(kPhoneMac, peer) && memcmp(peer->DeviceMac, kPhoneMac, 6) != 0) ++broken;
            w->GetPeerConnectionState(kPhoneMac);
            w->HasMultipleConnectedPeers();
            w->GetLocalDeviceConnectionStatus();
        }
    };
    std::thread readers[3] = {std::thread(read), std::thread(read), std::thread(read)};
    // Stops early after a failure but still reaches the joins. The checks inside are non-fatal for
    // the same reason: returning with running threads would destroy joinable thread objects, which
    // ends the program.
    for (int cycle = 0; cycle < 30 && !HasFailure(); ++cycle) {
        // Each drop removes the peer from the list, and CreateLink refuses one that is not listed,
        // so it is added again for each cycle.
        w->AddPeerRecord(PeerRecord(kPhoneMac, L"Phone"));
        EXPECT_TRUE(w->CreateLink(kPhoneMac));
        EXPECT_TRUE(WaitStatus(CLumbraWrapper::StatusConnected));
        EXPECT_EQ(0u, zrdsim::DropLink(kPhoneMac));
        EXPECT_TRUE(WaitStatus(CLumbraWrapper::StatusAvailable));
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(0, broken.load());
}
