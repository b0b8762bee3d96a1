/*
 * Checks that each scaled timing is its base times the scale, cut to whole milliseconds, and pins
 * three base values.
 */
#include "Timing.h"

#include <gtest/gtest.h>

TEST(Timing, ScaledValuesFollowTheTable)
{
    for (int i = 0; i < (int)Timing::Count; ++i) {
        Timing id = (Timing)i;
        DWORD base = TimingBaseMs(id);
        DWORD scaled = TimingMs(id);
        EXPECT_LE(scaled, base);
        if (base) {
            EXPECT_GE(scaled, 1u);
        }
        // A product of 0.2 cuts to 0, and the floor lifts it to 1.
        EXPECT_EQ((DWORD)std::max(1.0, (double)(DWORD)(base * TimingScale())), scaled);
    }
    EXPECT_EQ(200u, TimingBaseMs(Timing::PipeOpenRetryPause));
    EXPECT_EQ(3000u, TimingBaseMs(Timing::PipeBusyRetryPause));
    EXPECT_EQ(500u, TimingBaseMs(Timing::PipeWritePause));
}
