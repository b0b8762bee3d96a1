// The FTP manager base: queue order, the disconnect thread's removals and its events.
#include "FTPBaseConnMgr.h"
#include "LineTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Records the removals that the disconnect thread asks for.
class RecordingMgr : public CFTPBaseConnMgr {
public:
    explicit RecordingMgr(BYTE server) { IsServer = server; }
    // The thread calls this class's overrides and uses its members, so it has to be joined before
    // they are destroyed; the base destructor would be too late.
    ~RecordingMgr() override { StopDisconnectThread(); }

    // The port pointer is left unwritten; the overrides differ just in the kind they record, 1 for
    // server and 0 for client.
    bool GetSrvrCtrlPort(int index, bool remove, CFTPServerControlPort**) override { return Record(1, index, remove); }
    bool GetClntCtrlPort(int index, bool remove, CFTPClntControlPort**) override { return Record(0, index, remove); }

    // Returns a copy taken under the lock, because the disconnect thread may be appending
    // meanwhile.
    std::vector<int> Removed()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_removed;
    }
    std::vector<int> known = {0, 1, 2, 3};
    HANDLE holdRemoval = nullptr; // when set, a removal signals entered and waits for it
    HANDLE entered = nullptr;
    // Starts as neither kind, so a test that expects 0 or 1 fails if no removal was asked for.
    BYTE lastKind = 2;

private:
    bool Record(BYTE kind, int index, bool remove)
    {
        // The wait comes before m_lock is taken, so a test can still call Removed() while a
        // removal is held. It ends after ten seconds at the latest.
        if (holdRemoval) {
            SetEvent(entered);
            WaitForSingleObject(holdRemoval, 10000);
        }
        std::lock_guard<std::mutex> lock(m_lock);
        lastKind = kind;
        if (!remove) return false;
        m_removed.push_back(index);
        // The index is recorded before this check, so an unknown one shows up in Removed()
        // although the call returns false.
        return std::find(known.begin(), known.end(), index) != known.end();
    }
    std::mutex m_lock;
    std::vector<int> m_removed;
};

TEST(FTPIndexQueue, NewestFirstAndEachIndexOnce)
{
    CFTPIndexQueue q;
    for (int i : {0, 1, 2, 1}) q.Add(i);
    EXPECT_EQ(q.Count(), 3u);
    std::vector<int> taken;
    int i;
    while (q.TakeFirst(&i)) taken.push_back(i);
    // The second Add(1) neither adds an entry nor moves the old one to the front, which would have
    // given 1, 2, 0.
    EXPECT_EQ(taken, (std::vector<int>{2, 1, 0}));
}

TEST(FTPIndexQueue, TakesTheFirstThatAccepts)
{
    CFTPIndexQueue q;
    for (int i : {4, 5, 6}) q.Add(i);
    int i = -1;
    // The order of offer is 6, 5, 4: 6 is refused and 5 is taken, which leaves 6 and 4 for the
    // next call.
    EXPECT_TRUE(q.TakeFirst(&i, [](int x) { return x != 6; }));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(q.TakeFirst(&i, [](int x) { return x > 10; }));
    EXPECT_EQ(q.Count(), 2u);
}

TEST(FTPBaseConnMgr, DataAcceptOnEmptyQueueGivesMinusOneAndIndexZero)
{
    RecordingMgr m(1);
    int index = 7;
    EXPECT_EQ(m.HandleDataAccept(&index), -1);
    EXPECT_EQ(index, 0);
}

TEST(FTPBaseConnMgr, DataAcceptWithAChoiceLeavesTheOthersWaiting)
{
    // Derives once more to reach the queue and its lock, and adds under that lock.
    struct Exposed : RecordingMgr {
        Exposed() : RecordingMgr(1) {}
        void Wait(int i)
        {
            CAutoLock lock(m_dataAcceptLock);
            m_dataAcceptQueue.Add(i);
        }
    } m;
    m.Wait(0);
    m.Wait(1);
    int index = -1;
    // The result is the number still waiting: two were queued and one is taken, so 1. When no
    // entry is accepted it is -1, even though index 1 still waits.
    EXPECT_EQ(m.HandleDataAccept(&index, [](int i) { return i == 0; }), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m.HandleDataAccept(&index, [](int i) { return i == 0; }), -1);
    EXPECT_EQ(m.HandleDataAccept(&index), 0);
    EXPECT_EQ(index, 1);
}

TEST(FTPBaseConnMgr, IndexQueuedTwiceIsRemovedOnceAndAllDisconnectedIsSet)
{
    RecordingMgr m(1);
    // Both calls come before the thread starts. With the thread running, it could remove 3 between
    // them and then rightly remove it again.
    m.QueueCtrlDisconnect(3);
    m.QueueCtrlDisconnect(3);
    ASSERT_TRUE(m.StartDisconnectThread());
    ASSERT_TRUE(WaitUntil([&] { return IsSet(m.AllDisconnectedEvent()); }));
    EXPECT_EQ(m.Removed(), (std::vector<int>{3}));
}

TEST(FTPBaseConnMgr, NegativeIndexQueuesNothing)
{
    RecordingMgr m(1);
    m.QueueCtrlDisconnect(-1);
    // Runs the step on the test's own thread. False means no more work, and the event is set
    // although nothing was removed.
    EXPECT_FALSE(m.HandleCtrlDisconnect());
    EXPECT_TRUE(m.Removed().empty());
    EXPECT_TRUE(IsSet(m.AllDisconnectedEvent()));
}

// The server removes through its control ports, the client through its own.
TEST(FTPBaseConnMgr, RemovalGoesToTheManagersOwnKind)
{
    for (BYTE server : {0, 1}) {
        RecordingMgr m(server);
        m.QueueCtrlDisconnect(2);
        EXPECT_FALSE(m.HandleCtrlDisconnect());
        EXPECT_EQ(m.lastKind, server);
    }
}

TEST(FTPBaseConnMgr, StepsReportMoreUntilTheLastAndSkipUnknownIndexes)
{
    RecordingMgr m(1);
    for (int i : {9, 1, 0}) m.QueueCtrlDisconnect(i);
    EXPECT_TRUE(m.HandleCtrlDisconnect());
    EXPECT_TRUE(m.HandleCtrlDisconnect());
    EXPECT_FALSE(IsSet(m.AllDisconnectedEvent()));
    EXPECT_FALSE(m.HandleCtrlDisconnect());
    // Newest first puts the unknown 9 last, so the event is set by a step whose removal failed.
    EXPECT_EQ(m.Removed(), (std::vector<int>{0, 1, 9}));
    EXPECT_TRUE(IsSet(m.AllDisconnectedEvent()));
}

// An index queued while the thread removes another is not left without its wake-up.
TEST(FTPBaseConnMgr, IndexQueuedDuringARemovalIsRemovedToo)
{
    // Declared before m, so the handles outlive it: m's destructor joins a thread that may still
    // be waiting on release.
    UniqueHandle release(CreateManualResetEvent()), entered(CreateManualResetEvent());
    RecordingMgr m(1);
    m.holdRemoval = release.Get();
    m.entered = entered.Get();
    ASSERT_TRUE(m.StartDisconnectThread());
    m.QueueCtrlDisconnect(0);
    // Makes sure the removal of 0 is under way before 1 is queued; otherwise both could simply be
    // waiting together.
    ASSERT_EQ(WaitForSingleObject(entered.Get(), 10000), WAIT_OBJECT_0);
    m.QueueCtrlDisconnect(1);
    // The event is manual-reset and stays set, so the removal of 1 passes without another signal.
    SetEvent(release.Get());
    ASSERT_TRUE(WaitUntil([&] { return m.Removed().size() == 2; }));
    // Needs its own wait, because the second index is recorded inside the removal, before the
    // manager can set the event.
    ASSERT_TRUE(WaitUntil([&] { return IsSet(m.AllDisconnectedEvent()); }));
}

TEST(FTPBaseConnMgr, StopJoinsTheThreadAndLeavesTheQueue)
{
    RecordingMgr m(1);
    ASSERT_TRUE(m.StartDisconnectThread());
    // Starting again while the thread runs also reports success.
    ASSERT_TRUE(m.StartDisconnectThread());
    m.StopDisconnectThread();
    m.QueueCtrlDisconnect(1);
    EXPECT_TRUE(m.Removed().empty()); // no thread: nothing can have removed it
    ASSERT_TRUE(m.StartDisconnectThread());
    // The index queued while no thread ran has stayed in the queue, and the restarted thread takes
    // it.
    ASSERT_TRUE(WaitUntil([&] { return m.Removed().size() == 1; }));
}

TEST(FTPBaseConnMgr, ReceiveFolderIsDownloadsAndAnEarlierOneIsKept)
{
    RecordingMgr m(1);
    ASSERT_FALSE(m.ReceiveFolder().empty());
    EXPECT_EQ(m.ReceiveFolder().back(), L'\\');
    // A folder set earlier has to survive SetDefaultFolder, which fills in Downloads only where
    // none is set.
    m.SetReceiveFolder(L"C:\\elsewhere\\");
    m.SetDefaultFolder();
    EXPECT_EQ(m.ReceiveFolder(), L"C:\\elsewhere\\");
}

} // namespace
