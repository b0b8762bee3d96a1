// The read-ahead ring: order, the end, and every wait released by the other side or the stop.
#include "BlockRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

namespace {

constexpr DWORD kBlock = 64;
constexpr std::chrono::seconds kDeadline(60);

// Fills blocks numbered from 1, block n with n bytes of value n, then the end (0 bytes).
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

} // namespace

TEST(BlockRing, BlocksPassInOrderThroughAFullRingToTheEnd)
{
    UniqueHandle stop(CreateManualResetEvent());
    CBlockRing ring(kBlock, stop.Get());
    const DWORD blocks = CBlockRing::Depth * 5 + 3; // the filler waits for room many times
    auto filler = std::async(std::launch::async, FillNumbered, std::ref(ring), blocks);
    for (DWORD n = 1;; ++n) {
        DWORD count = 0;
        const BYTE* block = ring.FilledBlock(count);
        ASSERT_NE(nullptr, block) << "block " << n;
        if (count == 0) {
            EXPECT_EQ(blocks + 1, n) << "the end came early";
            break;
        }
        ASSERT_EQ(n, count);
        EXPECT_EQ(std::vector<BYTE>(count, (BYTE)n), std::vector<BYTE>(block, block + count)) << "block " << n;
        ring.Release();
    }
    EXPECT_EQ(std::future_status::ready, filler.wait_for(kDeadline));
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
            DWORD count = 0;
            return c.fillerWaits ? ring.FreeBlock() != nullptr : ring.FilledBlock(count) != nullptr;
        });
        EXPECT_EQ(std::future_status::timeout, waiter.wait_for(std::chrono::milliseconds(50))) << c.what;
        if (c.byStop)
            SetEvent(stop.Get());
        else
            ring.Close();
        ASSERT_EQ(std::future_status::ready, waiter.wait_for(kDeadline)) << c.what;
        EXPECT_FALSE(waiter.get()) << c.what << ": a block after the end";
        DWORD count = 0;
        EXPECT_EQ(nullptr, ring.FreeBlock()) << c.what;
        EXPECT_EQ(nullptr, ring.FilledBlock(count)) << c.what;
    }
}
