#include "core/TimeUtils.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace TimeUtils;

TEST(TimeUtilsTest, CounterIsTheMonotonicClockInNanoseconds)
{
    EXPECT_EQ(ticksPerSecond(), 1000000000);
    EXPECT_EQ(ticksPerSecond(), 1000000000); // cached value stays

    timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    const int64_t counter = performanceCounter();
    const int64_t beforeNs = int64_t(before.tv_sec) * 1000000000 + before.tv_nsec;
    EXPECT_GE(counter, beforeNs);
    EXPECT_LT(counter - beforeNs, int64_t(1000000000));
    EXPECT_EQ(elapsedTicks(beforeNs, counter), counter - beforeNs);
}

TEST(TimeUtilsTest, TickCountsShareTheCounterClock)
{
    const int64_t counterMs = performanceCounter() / 1000000;
    const uint64_t ticks = tickCount64();
    EXPECT_GE(int64_t(ticks), counterMs);
    EXPECT_LT(int64_t(ticks) - counterMs, 1000);
    // The 32-bit tick is the low half of the 64-bit one (allowing a tick between the reads).
    const uint32_t low = tickCount32();
    EXPECT_LE(uint32_t(low - uint32_t(ticks)), 1000u);
}

TEST(TimeUtilsTest, SleepBlocksForAtLeastTheGivenTime)
{
    const int64_t start = performanceCounter();
    TimeUtils::sleep(30);
    EXPECT_GE(elapsedTicks(start, performanceCounter()), int64_t(30) * 1000000);
    TimeUtils::sleep(0);
    TimeUtils::sleep(-5); // returns at once
}

// The capture loop sleeps to each frame's deadline: never waking before it,
// whatever the slack, and returning at once for a deadline already past.
TEST(TimeUtilsTest, SleepUntilWakesNoEarlierThanTheCounterTarget)
{
    TimeUtils::useFineTimerSlack();
    for (const int64_t aheadNs : {int64_t(1000), int64_t(2500000), int64_t(30000000)}) {
        const int64_t target = performanceCounter() + aheadNs;
        TimeUtils::sleepUntil(target);
        EXPECT_GE(performanceCounter(), target) << aheadNs;
    }
    const int64_t start = performanceCounter();
    TimeUtils::sleepUntil(start - 1000000000);
    TimeUtils::sleepUntil(0);
    EXPECT_LT(elapsedTicks(start, performanceCounter()), int64_t(5) * 1000000000); // did not wait for a deadline
}

TEST(TimeUtilsTest, TickCountExtenderKeepsRisingAcrossWraps)
{
    TickCountExtender extender;
    const struct {
        uint32_t reading;
        uint64_t expected;
    } readings[] = {
        {1000, 1000},
        {0xFFFFFF00u, 0xFFFFFF00u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {5, (uint64_t(1) << 32) + 5},            // first wrap
        {5, (uint64_t(1) << 32) + 5},            // same reading: no wrap
        {0x80000000u, (uint64_t(1) << 32) + 0x80000000u},
        {3, (uint64_t(2) << 32) + 3},            // second wrap
    };
    for (const auto &r : readings)
        EXPECT_EQ(extender.extend(r.reading), r.expected) << "reading " << r.reading;
}
