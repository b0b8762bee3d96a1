// The read-ahead ring: order, the end, runs across the wrap, and every wait released by the
// other side or the stop.
#include "BlockRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

namespace {

constexpr DWORD kBlock = 64;
constexpr std::chrono::seconds kDeadline(60);
constexpr std::chrono::milliseconds kWaiting(50); // long enough for the other side to wait

using Taken = CBlockRing::Block[CBlockRing::Depth];

// Block n holds n bytes of value n (numbers stay below kBlock).
void FillOne(CBlockRing& ring, DWORD n)
{
    BYTE* block = ring.FreeBlock();
    ASSERT_NE(nullptr, block) << "block " << n;
    memset(block, (int)n, n);
    ring.Fill(n);
}

// Fills blocks numbered from 1, then the end (0 bytes).
void FillNumbered(CBlockRing& ring, DWORD blocks)
{
    for (DWORD n = 1; n <= blocks + 1; ++n) {
        BYTE* block = ring.FreeBlock();
        if (!block) return;
        DWORD count = n <= blocks ? n : 0;
        memset(block, (int)n, count);
        ring.Fill(count);
    }
}

::testing::AssertionResult Holds(const CBlockRing::Block& block, DWORD n)
{
    if (block.count != n) return ::testing::AssertionFailure() << block.count << " bytes where block " << n << " was";
    if (std::vector<BYTE>(n, (BYTE)n) != std::vector<BYTE>(block.bytes, block.bytes + n))
        return ::testing::AssertionFailure() << "block " << n << " holds other bytes";
    return ::testing::AssertionSuccess();
}

// Takes what is filled and expects exactly the blocks first..last, in order.
void TakeExpecting(CBlockRing& ring, Taken& run, DWORD first, DWORD last)
{
    ASSERT_EQ(last - first + 1, ring.TakeFilled(run)) << "taking " << first << ".." << last;
    for (DWORD n = first; n <= last; ++n) EXPECT_TRUE(Holds(run[n - first], n));
}

} // namespace

TEST(BlockRing, BlocksPassInOrderThroughAFullRingToTheEnd)
{
    UniqueHandle stop(CreateManualResetEvent());
    CBlockRing ring(kBlock, stop.Get());
    const DWORD blocks = CBlockRing::Depth * 5 + 3; // the filler waits for room many times
    auto filler = std::async(std::launch::async, FillNumbered, std::ref(ring), blocks);
    DWORD next = 1;
    for (bool end = false; !end;) {
        Taken run;
        DWORD taken = ring.TakeFilled(run);
        ASSERT_NE(0u, taken) << "at block " << next;
        for (DWORD i = 0; i < taken && !end; ++i, ++next) {
            end = run[i].count == 0;
            if (end) {
                EXPECT_EQ(blocks + 1, next) << "the end came early";
                EXPECT_EQ(taken - 1, i) << "blocks after the end";
            } else {
                ASSERT_TRUE(Holds(run[i], next));
            }
        }
        // The oldest first, then the rest: a run is freed in parts as well as whole.
        ring.Release(1);
        ring.Release(taken - 1);
    }
    EXPECT_EQ(std::future_status::ready, filler.wait_for(kDeadline));
}

TEST(BlockRing, RunsAcrossTheWrapKeepOrderAndTakenBlocksStayUntouched)
{
    UniqueHandle stop(CreateManualResetEvent());
    CBlockRing ring(kBlock, stop.Get());
    Taken run, older;
    for (DWORD n = 1; n <= 6; ++n) FillOne(ring, n);
    TakeExpecting(ring, run, 1, 6);
    ring.Release(6);
    for (DWORD n = 7; n <= 11; ++n) FillOne(ring, n); // two before the wrap, three after it
    TakeExpecting(ring, older, 7, 11);
    ring.Release(2); // 9..11 still taken
    for (DWORD n = 12; n <= 14; ++n) FillOne(ring, n);
    TakeExpecting(ring, run, 12, 14); // not 9..11 a second time
    for (DWORD n = 9; n <= 11; ++n) EXPECT_TRUE(Holds(older[n - 7], n)) << "a taken block was filled over";
    ring.Release(6);
    for (DWORD n = 15; n < 15 + CBlockRing::Depth; ++n) FillOne(ring, n); // a full ring, from mid-array
    TakeExpecting(ring, run, 15, 14 + CBlockRing::Depth);
}

TEST(BlockRing, CloseWhileARunIsTakenLeavesItWholeAndPassesNothingMore)
{
    UniqueHandle stop(CreateManualResetEvent());
    CBlockRing ring(kBlock, stop.Get());
    Taken run;
    for (DWORD n = 1; n <= 3; ++n) FillOne(ring, n);
    TakeExpecting(ring, run, 1, 3);
    FillOne(ring, 4);
    ring.Close();
    EXPECT_EQ(nullptr, ring.FreeBlock());
    for (DWORD n = 1; n <= 3; ++n) EXPECT_TRUE(Holds(run[n - 1], n)) << "a taken block changed at the close";
    ring.Release(3);
    EXPECT_EQ(0u, ring.TakeFilled(run)) << "block 4 passed after the close";
}

TEST(BlockRing, AFillerWaitingOnAFullRingIsWokenByOneReleaseOfSeveral)
{
    for (DWORD released : {DWORD(CBlockRing::Depth / 2), DWORD(CBlockRing::Depth)}) {
        SCOPED_TRACE(released);
        UniqueHandle stop(CreateManualResetEvent());
        CBlockRing ring(kBlock, stop.Get());
        Taken run;
        for (DWORD n = 1; n <= CBlockRing::Depth; ++n) FillOne(ring, n);
        ASSERT_EQ(CBlockRing::Depth, ring.TakeFilled(run));
        auto filler = std::async(std::launch::async, [&] { return ring.FreeBlock() != nullptr; });
        EXPECT_EQ(std::future_status::timeout, filler.wait_for(kWaiting));
        ring.Release(released);
        bool woken = filler.wait_for(kDeadline) == std::future_status::ready;
        ring.Close(); // a filler never woken ends here, not in the future's destructor
        ASSERT_TRUE(woken);
        EXPECT_TRUE(filler.get());
    }
}

TEST(BlockRing, ASenderWaitingOnAnEmptyRingIsWokenByAShortTailAndItsEnd)
{
    for (DWORD tail : {DWORD(0), DWORD(1), DWORD(CBlockRing::Depth / 2 - 1)}) {
        SCOPED_TRACE(tail);
        UniqueHandle stop(CreateManualResetEvent());
        CBlockRing ring(kBlock, stop.Get());
        auto sender = std::async(std::launch::async, [&] {
            DWORD blocks = 0;
            for (;;) {
                Taken run;
                DWORD taken = ring.TakeFilled(run);
                if (taken == 0) return ~DWORD(0);
                ring.Release(taken);
                blocks += taken;
                if (run[taken - 1].count == 0) return blocks;
            }
        });
        EXPECT_EQ(std::future_status::timeout, sender.wait_for(kWaiting));
        FillNumbered(ring, tail);
        bool woken = sender.wait_for(kDeadline) == std::future_status::ready;
        ring.Close(); // a sender never woken ends here, not in the future's destructor
        ASSERT_TRUE(woken) << "the sender was not woken";
        EXPECT_EQ(tail + 1, sender.get());
    }
}

TEST(BlockRing, EveryWaitEndsWhenTheOtherSideClosesOrTheStopComes)
{
    struct Case {
        const char* what;
        bool fillerWaits; // on a full ring, else the sender on an empty one
        bool byStop;      // released by the stop event, else by Close
    } cases[] = {{"filler, closed", true, false}, {"filler, stopped", true, true},
                 {"sender, closed", false, false}, {"sender, stopped", false, true}};
    for (const Case& c : cases) {
        UniqueHandle stop(CreateManualResetEvent());
        CBlockRing ring(kBlock, stop.Get());
        if (c.fillerWaits)
            for (DWORD i = 0; i < CBlockRing::Depth; ++i) {
                ASSERT_NE(nullptr, ring.FreeBlock());
                ring.Fill(1);
            }
        auto waiter = std::async(std::launch::async, [&] {
            Taken run;
            return c.fillerWaits ? ring.FreeBlock() != nullptr : ring.TakeFilled(run) != 0;
        });
        EXPECT_EQ(std::future_status::timeout, waiter.wait_for(kWaiting)) << c.what;
        if (c.byStop)
            SetEvent(stop.Get());
        else
            ring.Close();
        ASSERT_EQ(std::future_status::ready, waiter.wait_for(kDeadline)) << c.what;
        EXPECT_FALSE(waiter.get()) << c.what << ": a block after the end";
        Taken run;
        EXPECT_EQ(nullptr, ring.FreeBlock()) << c.what;
        EXPECT_EQ(0u, ring.TakeFilled(run)) << c.what;
    }
}
