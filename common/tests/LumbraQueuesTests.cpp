// The wrapper's lists without a radio: event rules, results, ownership and threads.
#include "LumbraQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace {

// A, B and C differ only in the last byte, and kIntfA differs from kMacA only in the first. A
// comparison that left out either end would mix them up.
const BYTE kMacA[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
const BYTE kMacB[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
const BYTE kMacC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0C};
const BYTE kIntfA[6] = {0x06, 0x00, 0x00, 0x00, 0x00, 0x0A};

// Without intf the interface address keeps the zeros of the constructor.
LumbraPeerPtr Peer(const BYTE mac[6], const wchar_t* name = L"peer", const BYTE* intf = nullptr)
{
    auto peer = std::make_shared<CLUMBRA_WFD_PEER_INFO>();
    memcpy(peer->DeviceMac, mac, 6);
    if (intf) memcpy(peer->InterfaceMac, intf, 6);
    peer->FullName = peer->DisplayName = name;
    return peer;
}

// The device address is what the list searches by. The reason serves the tests as a mark to tell
// entries of the same peer apart.
LumbraConnInfoPtr ConnInfo(const BYTE mac[6], DWORD reason = 0)
{
    auto info = std::make_shared<LUMBRA_WFD_DATA_CONNECTING_INFO_CHANGE>();
    memset(info.get(), 0, sizeof(*info));
    info->Reason = reason;
    memcpy(info->Peer.DeviceMac, mac, 6);
    return info;
}

LumbraGOPeerStatePtr GOState(const BYTE mac[6], DWORD state)
{
    auto change = std::make_shared<LUMBRA_WFD_DATA_GO_PEER_STATE_CHANGE>();
    memset(change.get(), 0, sizeof(*change));
    memcpy(change->PeerMac, mac, 6);
    change->State = state;
    return change;
}

// The source and value are locals, which is fine because CopyNotification takes the payload with
// it. The thread test uses code for the producer's number and value for its position.
LumbraNotificationPtr Notification(DWORD code, DWORD value)
{
    LUMBRA_NOTIFICATION_DATA source = {};
    source.NotificationSource = LUMBRA_SOURCE_WFD;
    source.NotificationCode = code;
    source.dwDataSize = sizeof(value);
    source.pData = &value;
    return LumbraBase::CopyNotification(&source);
}

// Needs an entry with at least 4 bytes of payload, as Notification makes them; nothing is checked
// here.
DWORD Value(const LumbraNotificationPtr& n)
{
    DWORD value = 0;
    memcpy(&value, n->pData, sizeof(value));
    return value;
}

// A timeout of zero only looks. The events are manual-reset, so looking doesn't change them.
bool IsSet(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The lists with the wrapper's seven events; event 5 stays the wrapper's own.
class Queues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The index of an event is also its slot. Event 5 is created but not handed over, because
        // the list refuses that slot; it is there to show that no operation touches it.
        for (DWORD i = 0; i < 7; ++i) {
            events[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (i != 5) {
                ASSERT_TRUE(queues.SetEventHandle(i, events[i]));
            }
        }
    }
    void TearDown() override
    {
        // ClearAll resets events 0 and 2, so it must run before the handles are closed.
        queues.ClearAll();
        for (HANDLE e : events) CloseHandle(e);
    }
    // Returns the whole set so that a comparison notices an event set by mistake as well as one
    // that is missing.
    std::set<int> SetEvents() const
    {
        std::set<int> set;
        for (int i = 0; i < 7; ++i)
            if (IsSet(events[i])) set.insert(i);
        return set;
    }

    HANDLE events[7] = {};
    CLumbraQueues queues;
};

} // namespace

TEST_F(Queues, EventHandleSlots)
{
    EXPECT_FALSE(queues.SetEventHandle(5, events[5]));
    // Slots run from 0 to 6, so 7 is the first number past the end.
    EXPECT_FALSE(queues.SetEventHandle(7, events[5]));
}

// Which of the events each list operation sets or resets.
TEST_F(Queues, EventRules)
{
    // A case raises the events in before, runs act on empty lists, and then expects exactly the
    // events in after to be set, not just a subset.
    struct Case {
        const char* name;
        std::set<int> before;
        std::function<void(CLumbraQueues&)> act;
        std::set<int> after;
    };
    // Declared ahead of the table because its lambdas store into these two by reference.
    LumbraNotificationPtr out;
    LumbraGOPeerStatePtr go;
    const Case cases[] = {
        {"add notification sets 0", {}, [](CLumbraQueues& q) { q.AddNotification(Notification(2, 1)); }, {0}},
        {"pop of the only notification resets 0", {},
         [&](CLumbraQueues& q) {
             q.AddNotification(Notification(2, 1));
             q.PopNotification(out);
         },
         {}},
        {"pop of one of two keeps 0", {},
         [&](CLumbraQueues& q) {
             q.AddNotification(Notification(2, 1));
             q.AddNotification(Notification(2, 2));
             q.PopNotification(out);
         },
         {0}},
        {"adding a peer leaves 2 alone", {}, [](CLumbraQueues& q) { q.AddPeer(Peer(kMacA)); }, {}},
        {"remove of a miss on an empty list resets 2", {2}, [](CLumbraQueues& q) { q.RemovePeer(kMacA); }, {}},
        {"remove of a miss keeps 2 while peers remain", {2},
         [](CLumbraQueues& q) {
             // Event 2 is set here by the case, not by AddPeer. What decides is whether the list
             // is empty after RemovePeer, not whether a peer was found: the same miss on an empty
             // list resets the event.
             q.AddPeer(Peer(kMacA));
             q.RemovePeer(kMacB);
         },
         {2}},
        {"remove of one of two peers keeps 2", {2},
         [](CLumbraQueues& q) {
             q.AddPeer(Peer(kMacA));
             q.AddPeer(Peer(kMacB));
             q.RemovePeer(kMacA);
         },
         {2}},
        {"remove of the last peer resets 2", {2},
         [](CLumbraQueues& q) {
             q.AddPeer(Peer(kMacA));
             q.RemovePeer(kMacA);
         },
         {}},
        {"remove all peers resets 2", {2},
         [](CLumbraQueues& q) {
             q.AddPeer(Peer(kMacA));
             q.RemoveAllPeers();
         },
         {}},
        {"incoming request sets 4", {}, [](CLumbraQueues& q) { q.AddIncomingConnReqIntoQueue(ConnInfo(kMacA)); }, {4}},
        {"removing the last request leaves 4 to the handler", {},
         [](CLumbraQueues& q) {
             // Unlike the peer and notification lists, this one doesn't reset its event when the
             // last entry goes. That is a separate step, ResetIncomingEventIfEmpty.
             q.AddIncomingConnReqIntoQueue(ConnInfo(kMacA));
             q.RemoveIncomingConnReqAt(0);
         },
         {4}},
        {"connecting info sets nothing", {}, [](CLumbraQueues& q) { q.AddConnectingInfo(ConnInfo(kMacA)); }, {}},
        {"group-owner state sets 6", {}, [](CLumbraQueues& q) { q.AddGOPeerStateChange(GOState(kMacA, 0)); }, {6}},
        {"peek keeps 6", {},
         [&](CLumbraQueues& q) {
             // With false the entry stays in the list, so the event has to stay set as well.
             q.AddGOPeerStateChange(GOState(kMacA, 0));
             q.GetGOPeerState(go, false);
         },
         {6}},
        {"taking the last state resets 6", {},
         [&](CLumbraQueues& q) {
             q.AddGOPeerStateChange(GOState(kMacA, 0));
             q.GetGOPeerState(go, true);
         },
         {}},
        {"taking one of two states keeps 6", {},
         [&](CLumbraQueues& q) {
             q.AddGOPeerStateChange(GOState(kMacA, 0));
             // With A taken, B still waits, so the event must stay set or a waiting thread would
             // miss B.
             q.AddGOPeerStateChange(GOState(kMacB, 1));
             q.GetGOPeerState(go, true);
         },
         {6}},
        {"asking an empty state list resets 6", {6}, [&](CLumbraQueues& q) { q.GetGOPeerState(go, true); }, {}},
        {"clear all resets 0 and 2 only; 3 and 5 are never touched", {0, 1, 2, 3, 4, 5, 6},
         [](CLumbraQueues& q) {
             // Events 4 and 6 remain set although ClearAll has run, so whoever they wake must cope
             // with finding nothing.
             q.AddNotification(Notification(2, 1));
             q.AddPeer(Peer(kMacA));
             q.AddIncomingConnReqIntoQueue(ConnInfo(kMacA));
             q.AddGOPeerStateChange(GOState(kMacA, 0));
             q.ClearAll();
         },
         {1, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the events are arranged, because ClearAll resets two of them and would undo
        // the case's starting state.
        queues.ClearAll();
        for (int i = 0; i < 7; ++i) c.before.count(i) ? SetEvent(events[i]) : ResetEvent(events[i]);
        c.act(queues);
        EXPECT_EQ(c.after, SetEvents());
    }
}

TEST_F(Queues, PopNotificationResultSaysWhetherMoreWait)
{
    queues.AddNotification(Notification(2, 1));
    queues.AddNotification(Notification(2, 2));
    LumbraNotificationPtr out;
    // True means that another entry is still waiting. Entries come out in the order they were
    // added.
    EXPECT_TRUE(queues.PopNotification(out));
    ASSERT_TRUE(out);
    EXPECT_EQ(1u, Value(out));
    // False, although an entry is delivered: it was the last one. The caller must look at out to
    // learn whether it got something.
    EXPECT_FALSE(queues.PopNotification(out));
    ASSERT_TRUE(out);
    EXPECT_EQ(2u, Value(out));
    EXPECT_FALSE(IsSet(events[0]));
}

TEST_F(Queues, PopNotificationWithEventClearLeavesOutputAndList)
{
    queues.AddNotification(Notification(2, 7));
    ResetEvent(events[0]);
    // A recognisable old value, to show that a refused pop doesn't even empty the output. Callers
    // who reuse the variable could take this for a new entry.
    LumbraNotificationPtr out = Notification(2, 99);
    EXPECT_FALSE(queues.PopNotification(out));
    EXPECT_EQ(99u, Value(out));
    // The entry is still there once the event says so again.
    SetEvent(events[0]);
    // False again, as before the event was set, but this time out has changed from 99 to 7.
    EXPECT_FALSE(queues.PopNotification(out));
    EXPECT_EQ(7u, Value(out));
}

TEST_F(Queues, PopNotificationOnEmptyListWithEventSetResetsIt)
{
    SetEvent(events[0]);
    LumbraNotificationPtr out;
    // An event that is set without an entry is corrected by the pop, so a waiting loop doesn't
    // spin on it.
    EXPECT_FALSE(queues.PopNotification(out));
    EXPECT_FALSE(out);
    EXPECT_FALSE(IsSet(events[0]));
}

TEST_F(Queues, NullEntriesAreNotQueued)
{
    EXPECT_FALSE(queues.AddNotification(nullptr));
    EXPECT_FALSE(queues.AddPeer(nullptr));
    EXPECT_FALSE(queues.AddIncomingConnReqIntoQueue(nullptr));
    EXPECT_FALSE(queues.AddConnectingInfo(nullptr));
    EXPECT_FALSE(queues.AddGOPeerStateChange(nullptr));
    queues.AddOrUpdatePersistentData(nullptr);
    queues.AddInterfaces(nullptr);
    EXPECT_EQ(std::set<int>(), SetEvents());
    EXPECT_EQ(0, queues.GetPeerCount());
    EXPECT_EQ(0, queues.GetIncomingConnReqCount());
    EXPECT_EQ(0, queues.GetConnectingInfoCount());
    EXPECT_EQ(0, queues.GetAdapterCount());
    LumbraPersistentPtr entry;
    EXPECT_FALSE(queues.GetPersistentDataAt(0, entry));
    // Null MACs match nothing.
    LumbraPeerPtr peer;
    // With one peer in the list, a null address that matched anything would be found, or would
    // remove it; the count below must still be 1.
    queues.AddPeer(Peer(kMacA));
    EXPECT_FALSE(queues.FindPeerByMAC(nullptr, peer));
    EXPECT_FALSE(queues.IsPeerListed(nullptr));
    queues.RemovePeer(nullptr);
    queues.RemoveConnectingInfoByMAC(nullptr);
    EXPECT_FALSE(queues.RemovePersistentData(nullptr));
    EXPECT_EQ(1, queues.GetPeerCount());
}

TEST_F(Queues, AddPeerOfListedDeviceMacAddsNothingAndCallerKeepsRecord)
{
    auto first = Peer(kMacA, L"first");
    auto again = Peer(kMacA, L"again");
    EXPECT_TRUE(queues.AddPeer(first));
    EXPECT_FALSE(queues.AddPeer(again));
    EXPECT_EQ(1, queues.GetPeerCount());
    // Only the test holds the refused record, so the list kept no reference. The listed one stays
    // as it is and takes nothing over from the newcomer.
    EXPECT_EQ(1, again.use_count());
    LumbraPeerPtr out;
    ASSERT_TRUE(queues.GetPeerAt(0, out));
    EXPECT_EQ(L"first", out->FullName);
}

TEST_F(Queues, FindPeerByDeviceOrInterfaceMac)
{
    queues.AddPeer(Peer(kMacA, L"a", kIntfA));
    queues.AddPeer(Peer(kMacB, L"b"));
    struct Case {
        const BYTE* mac;
        const wchar_t* found;
        bool listed;
    };
    // FindPeerByMAC compares device and interface address, IsPeerListed only the device address.
    // That is why kIntfA finds peer a and yet doesn't count as listed.
    const Case cases[] = {{kMacA, L"a", true}, {kIntfA, L"a", false}, {kMacB, L"b", true}, {kMacC, nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Starts with a record so that a miss can be seen to empty the output, unlike
        // PopNotification with its event clear.
        LumbraPeerPtr out = Peer(kMacC, L"stale");
        EXPECT_EQ(c.found != nullptr, queues.FindPeerByMAC(c.mac, out));
        if (c.found) {
            ASSERT_TRUE(out);
            EXPECT_EQ(c.found, out->FullName);
        } else {
            EXPECT_FALSE(out);
        }
        EXPECT_EQ(c.listed, queues.IsPeerListed(c.mac));
    }
}

TEST_F(Queues, IndexedGettersRefuseIndexesOutsideTheList)
{
    queues.AddPeer(Peer(kMacA));
    queues.AddPeer(Peer(kMacB));
    queues.AddIncomingConnReqIntoQueue(ConnInfo(kMacA));
    queues.AddConnectingInfo(ConnInfo(kMacA));
    // With two peers, 2 is the first index past the end. The other lists hold one entry or none,
    // so all three values lie outside them too.
    for (int index : {-1, 2, 100}) {
        SCOPED_TRACE(index);
        LumbraPeerPtr peer = Peer(kMacC);
        EXPECT_FALSE(queues.GetPeerAt(index, peer));
        EXPECT_FALSE(peer);
        LumbraConnInfoPtr request = ConnInfo(kMacC);
        EXPECT_FALSE(queues.GetIncomingConnReqAt(index, request));
        EXPECT_FALSE(request);
        LumbraConnInfoPtr info;
        EXPECT_FALSE(queues.GetConnectingInfoAt(index, info));
        LumbraAdapterPtr adapter;
        EXPECT_FALSE(queues.GetAdapterAt(index, adapter));
        // An index outside the list removes nothing, which the count after the loop confirms.
        queues.RemoveIncomingConnReqAt(index);
    }
    EXPECT_EQ(1, queues.GetIncomingConnReqCount());
    LumbraPeerPtr peer;
    ASSERT_TRUE(queues.GetPeerAt(1, peer));
    EXPECT_EQ(0, memcmp(kMacB, peer->DeviceMac, 6));
}

TEST_F(Queues, RemoveConnectingInfoByMacRemovesOnlyTheFirstMatch)
{
    queues.AddConnectingInfo(ConnInfo(kMacA, 1));
    queues.AddConnectingInfo(ConnInfo(kMacB, 2));
    queues.AddConnectingInfo(ConnInfo(kMacC, 3));
    queues.AddConnectingInfo(ConnInfo(kMacB, 4));
    queues.RemoveConnectingInfoByMAC(kMacB);
    ASSERT_EQ(3, queues.GetConnectingInfoCount());
    // The reasons were 1, 2, 3, 4, with kMacB at 2 and 4. Only 2 goes, and the others keep their
    // order.
    const DWORD expected[] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        LumbraConnInfoPtr info;
        ASSERT_TRUE(queues.GetConnectingInfoAt(i, info));
        EXPECT_EQ(expected[i], info->Reason);
    }
    queues.RemoveConnectingInfoByMAC(kIntfA);
    EXPECT_EQ(3, queues.GetConnectingInfoCount());
}

TEST_F(Queues, FirstConnectingInfo)
{
    LumbraConnInfoPtr out = ConnInfo(kMacC);
    EXPECT_FALSE(queues.GetFirstConnectingInfo(out));
    EXPECT_FALSE(out);
    queues.AddConnectingInfo(ConnInfo(kMacA, 4));
    queues.AddConnectingInfo(ConnInfo(kMacB, 5));
    // The first entry is the oldest one, here the one with reason 4.
    ASSERT_TRUE(queues.GetFirstConnectingInfo(out));
    EXPECT_EQ(4u, out->Reason);
}

TEST_F(Queues, ConnectingInfoByMacIsTheNewestOfThatPeer)
{
    LumbraConnInfoPtr out;
    EXPECT_FALSE(queues.GetConnectingInfoByMAC(kMacA, out));
    queues.AddConnectingInfo(ConnInfo(kMacA, 1));
    queues.AddConnectingInfo(ConnInfo(kMacB, 2));
    // A second entry for the same peer is queued, not merged. The lookup returns this newest one,
    // reason 3, while RemoveConnectingInfoByMAC takes the oldest, so with repeated entries the one
    // found isn't the one removed.
    queues.AddConnectingInfo(ConnInfo(kMacA, 3));
    ASSERT_TRUE(queues.GetConnectingInfoByMAC(kMacB, out));
    EXPECT_EQ(2u, out->Reason);
    ASSERT_TRUE(queues.GetConnectingInfoByMAC(kMacA, out));
    EXPECT_EQ(3u, out->Reason);
    EXPECT_FALSE(queues.GetConnectingInfoByMAC(kIntfA, out));
    EXPECT_FALSE(out);
}

TEST_F(Queues, GOPeerStatePeekReturnsSameEntryAgain)
{
    queues.AddGOPeerStateChange(GOState(kMacA, 0));
    queues.AddGOPeerStateChange(GOState(kMacB, 1));
    LumbraGOPeerStatePtr first, again, taken, next;
    ASSERT_TRUE(queues.GetGOPeerState(first, false));
    ASSERT_TRUE(queues.GetGOPeerState(again, false));
    // The pointers are equal, so a peek hands out the queued entry itself and not a copy.
    EXPECT_EQ(first, again);
    ASSERT_TRUE(queues.GetGOPeerState(taken, true));
    EXPECT_EQ(first, taken);
    ASSERT_TRUE(queues.GetGOPeerState(next, true));
    EXPECT_EQ(0, memcmp(kMacB, next->PeerMac, 6));
    EXPECT_EQ(1u, next->State);
    LumbraGOPeerStatePtr none;
    EXPECT_FALSE(queues.GetGOPeerState(none, true));
    EXPECT_FALSE(none);
}

TEST_F(Queues, ConnectedPeers)
{
    auto a = Peer(kMacA);
    auto b = Peer(kMacB);
    std::vector<LumbraPeerPtr> list;
    EXPECT_FALSE(queues.GetConnectedPeers(list));
    queues.AddPeer(a);
    queues.AddPeer(b);
    // False means that there are no peers at all. With peers but none connected the result is true
    // and the list is empty, so callers have to check both.
    EXPECT_TRUE(queues.GetConnectedPeers(list));
    EXPECT_TRUE(list.empty());
    // The list shares the record with the test, so a change made here is visible to the next query
    // without adding the peer again.
    b->Connected = 1;
    b->IpAddress = L"192.168.49.2";
    EXPECT_TRUE(queues.GetConnectedPeers(list));
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(b, list[0]);
    // Resets the flag and the address in the records but leaves the peers in the list.
    queues.ClearPeersConnected();
    EXPECT_EQ(0, b->Connected);
    EXPECT_TRUE(b->IpAddress.empty());
    EXPECT_EQ(2, queues.GetPeerCount());
}

TEST_F(Queues, PersistentEntries)
{
    LumbraPersistentPtr out = std::make_shared<CPersistentData>();
    EXPECT_FALSE(queues.GetPersistentDataAt(0, out));
    EXPECT_FALSE(out);
    auto a = std::make_shared<CPersistentData>();
    memcpy(a->PeerMac, kMacA, 6);
    auto b = std::make_shared<CPersistentData>();
    memcpy(b->PeerMac, kMacB, 6);
    // Another object with the same address, so the list must recognise it by PeerMac and not by
    // its pointer.
    auto aAgain = std::make_shared<CPersistentData>(*a);
    queues.AddOrUpdatePersistentData(a);
    queues.AddOrUpdatePersistentData(b);
    queues.AddOrUpdatePersistentData(aAgain);
    // The repeated entry takes no third place: b stays at index 1 and index 2 is empty.
    ASSERT_TRUE(queues.GetPersistentDataAt(1, out));
    EXPECT_EQ(b, out);
    EXPECT_FALSE(queues.GetPersistentDataAt(2, out));
    EXPECT_FALSE(queues.RemovePersistentData(kMacC));
    EXPECT_TRUE(queues.RemovePersistentData(kMacA));
    // The second removal finds nothing, so there really was a single entry for this address. After
    // it b moves up to index 0.
    EXPECT_FALSE(queues.RemovePersistentData(kMacA));
    ASSERT_TRUE(queues.GetPersistentDataAt(0, out));
    EXPECT_EQ(b, out);
}

// A peer handed out stays valid while its holder uses it, whoever removes it meanwhile,
// and is freed with the last holder.
TEST_F(Queues, HandedOutPeerOutlivesItsRemoval)
{
    // Static because a local class can't use the ordinary locals of the function around it. It
    // therefore keeps its value between runs in one process and is set to 0 below.
    static std::atomic<int> destroyed{0};
    struct CountedPeer : CLUMBRA_WFD_PEER_INFO {
        ~CountedPeer() override { ++destroyed; }
    };
    destroyed = 0;
    auto peer = std::make_shared<CountedPeer>();
    memcpy(peer->DeviceMac, kMacA, 6);
    peer->FullName = L"held";
    ASSERT_TRUE(queues.AddPeer(peer));
    // From here on the list is the only owner, so the counts below depend on the list and on held
    // alone.
    peer.reset();

    LumbraPeerPtr held;
    ASSERT_TRUE(queues.FindPeerByMAC(kMacA, held));
    queues.RemovePeer(kMacA);
    EXPECT_EQ(0, queues.GetPeerCount());
    // Removed from the list but not destroyed: held is now the last reference, and letting go of
    // it frees the record.
    EXPECT_EQ(0, destroyed.load());
    EXPECT_EQ(L"held", held->FullName);
    held.reset();
    EXPECT_EQ(1, destroyed.load());

    // The same through a clear of everything, and for the other lists.
    queues.AddPeer(std::make_shared<CountedPeer>());
    ASSERT_TRUE(queues.GetPeerAt(0, held));
    LumbraConnInfoPtr request;
    queues.AddIncomingConnReqIntoQueue(ConnInfo(kMacB, 5));
    ASSERT_TRUE(queues.GetIncomingConnReqAt(0, request));
    queues.ClearAll();
    // Still 1, from the first peer. The second survives ClearAll through held until the reset
    // below.
    EXPECT_EQ(1, destroyed.load());
    EXPECT_EQ(5u, request->Reason);
    held.reset();
    EXPECT_EQ(2, destroyed.load());
}

// Threads that each run produce(their number); joined by Join or at the latest when it goes,
// so that an assertion that ends the test early leaves no thread running.
class Producers {
public:
    Producers(int count, const std::function<void(int)>& produce)
    {
        // Each thread gets its own copy of produce, but what that refers to by pointer or
        // reference must live until the join.
        for (int p = 0; p < count; ++p) m_threads.emplace_back(produce, p);
    }
    ~Producers() { Join(); }
    // May be called more than once: a joined thread is no longer joinable, so the destructor finds
    // nothing to do after an explicit Join.
    void Join()
    {
        for (auto& t : m_threads)
            if (t.joinable()) t.join();
    }

private:
    std::vector<std::thread> m_threads;
};

// Producers on several threads, one consumer that waits for event 0 and pops like the
// wrapper's event thread: every notification arrives once, each producer's in order, and
// event 0 is clear once the list is drained.
TEST_F(Queues, NotificationListProducersAndConsumer)
{
    const int kProducers = 4;
    const DWORD kEach = 2000;
    Producers producers(kProducers, [this](int p) {
        // The code carries the producer's number and the payload its running number, so the
        // consumer can check order for each producer separately.
        for (DWORD i = 0; i < kEach; ++i) queues.AddNotification(Notification(p, i));
    });
    // The value expected next from each producer.
    std::vector<DWORD> next(kProducers, 0);
    DWORD received = 0;
    bool inOrder = true;
    while (received < kProducers * kEach) {
        // A lost wake-up would leave entries queued with the event clear.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events[0], 30000)) << "received " << received;
        LumbraNotificationPtr out;
        queues.PopNotification(out);
        // An empty pop isn't counted; the loop goes back to waiting.
        if (!out) continue;
        DWORD producer = out->NotificationCode;
        // Checked before the number is used as an index into next.
        ASSERT_LT(producer, (DWORD)kProducers);
        if (Value(out) != next[producer]) inOrder = false;
        // Goes on from the value just received, so a gap is recorded in inOrder and the later
        // entries are judged against their own predecessor.
        next[producer] = Value(out) + 1;
        ++received;
    }
    // Joined before the final checks, so that no producer can still add an entry or set the event.
    producers.Join();
    EXPECT_TRUE(inOrder);
    // Each producer ended on 1999. With an unbroken order and 8000 entries received, none was lost
    // or came twice.
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(kEach, next[p]);
    EXPECT_FALSE(IsSet(events[0]));
    LumbraNotificationPtr out;
    EXPECT_FALSE(queues.PopNotification(out));
    EXPECT_FALSE(out);
}

// The handler's pattern: take every waiting request, then reset event 4 only if the list is
// still empty. A request queued between the two keeps the event set.
TEST_F(Queues, IncomingRequestsProducersAndHandler)
{
    const int kProducers = 3;
    const int kEach = 1500;
    Producers producers(kProducers, [this](int) {
        for (int i = 0; i < kEach; ++i) queues.AddIncomingConnReqIntoQueue(ConnInfo(kMacA));
    });
    int taken = 0;
    while (taken < kProducers * kEach) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(events[4], 30000)) << "taken " << taken;
        LumbraConnInfoPtr request;
        while (queues.GetIncomingConnReqAt(0, request)) {
            // Index 0 is still the entry just read, because this thread alone removes and the
            // producers only add behind it. A second handler would break this.
            queues.RemoveIncomingConnReqAt(0);
            ++taken;
        }
        queues.ResetIncomingEventIfEmpty();
    }
    producers.Join();
    EXPECT_EQ(kProducers * kEach, taken);
    // True means that the list was empty, and that also holds if the event has been reset before.
    EXPECT_TRUE(queues.ResetIncomingEventIfEmpty());
    EXPECT_FALSE(IsSet(events[4]));
}

// Readers walk and search the peer list while another thread adds and removes peers; the
// records they hold stay whole.
TEST_F(Queues, PeerReadersWhileAnotherThreadRemoves)
{
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    auto reader = [&] {
        while (!stop) {
            // At most three peers are listed, so index 3 is always past the end. The others may
            // vanish between two calls, so a failed get is normal here and isn't counted as
            // broken.
            for (int i = 0; i < 4; ++i) {
                LumbraPeerPtr peer;
                // Text of this length lives in its own heap block, so a record freed while still
                // held would most likely show a damaged name.
                if (queues.GetPeerAt(i, peer) && peer->FullName != L"peer with a name long enough to allocate")
                    ++broken;
            }
            LumbraPeerPtr found;
            // kMacB ends in 0x0B; any other last byte means that the lookup returned the wrong
            // record or a damaged one.
            if (queues.FindPeerByMAC(kMacB, found) && found->DeviceMac[5] != 0x0B) ++broken;
        }
    };
    // Plain threads without Producers: that works because nothing below leaves the test before the
    // joins.
    std::thread r1(reader), r2(reader);
    for (int round = 0; round < 3000; ++round) {
        for (const BYTE* mac : {kMacA, kMacB, kMacC})
            queues.AddPeer(Peer(mac, L"peer with a name long enough to allocate"));
        queues.RemovePeer(kMacB);
        // Odd rounds empty the list through RemoveAllPeers and even ones through ClearAll, so the
        // readers meet both ways of removal.
        if (round % 2) queues.RemoveAllPeers();
        else queues.ClearAll();
    }
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(0, broken.load());
}
