#include "capture/CapturePassScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A counter of one tick per microsecond and 10 frames per second.
constexpr int64_t frequency = 1000000;
constexpr int64_t interval = frequency / 10;

// Runs one pass the way the capture loop does against a fake counter that
// the pass's work advances; returns whether queued requests were delivered.
struct FakeLoop
{
    CapturePassScheduler scheduler{interval, frequency};
    int64_t now = 5000000;

    bool pass(int64_t captureTicks)
    {
        scheduler.beginPass(now);
        now += captureTicks;
        bool delivered = false;
        if (scheduler.shouldProcessEvents(now)) {
            delivered = true;
            do
                now += scheduler.sliceMs(scheduler.remainingTicks(now)) * frequency / 1000;
            while (scheduler.sliceFits(now));
        }
        // The loop sleeps to the deadline; a late pass starts at once.
        now = std::max(now, scheduler.deadlineTicks());
        return delivered;
    }
};

} // namespace

TEST(CapturePassSchedulerTest, DeadlineAndEarlyPointFollowThePassStart)
{
    CapturePassScheduler scheduler(interval, frequency);
    scheduler.beginPass(1000);
    EXPECT_EQ(scheduler.deadlineTicks(), 1000 + interval);
    EXPECT_EQ(scheduler.earlyPointTicks(), 1000 + interval * 8 / 10);
    EXPECT_EQ(scheduler.remainingTicks(1000 + 30000), 50000);
    EXPECT_TRUE(scheduler.sliceFits(1000 + 79999));
    EXPECT_FALSE(scheduler.sliceFits(1000 + 80000));
}

TEST(CapturePassSchedulerTest, RemainingTimeBeyondAnIntervalCountsAsNone)
{
    CapturePassScheduler scheduler(interval, frequency);
    scheduler.beginPass(1000000);
    // A reading from before the pass start leaves more than a whole interval.
    EXPECT_EQ(scheduler.remainingTicks(1000000 - interval), 0);
    EXPECT_FALSE(scheduler.sliceFits(1000000 - interval));
}

TEST(CapturePassSchedulerTest, SlicesLastAtLeastFifteenMilliseconds)
{
    CapturePassScheduler scheduler(interval, frequency);
    const struct
    {
        int64_t remaining;
        int64_t expectedMs;
    } cases[] = {{80000, 80}, {15000, 15}, {14999, 15}, {1, 15}, {0, 15}, {33999, 33}};
    for (const auto &c : cases)
        EXPECT_EQ(scheduler.sliceMs(c.remaining), c.expectedMs) << c.remaining;
}

TEST(CapturePassSchedulerTest, TwoLatePassesInARowNeverBothSkipRequests)
{
    FakeLoop loop;
    const struct
    {
        int64_t captureTicks;
        bool delivered;
    } passes[] = {
        {10000, true},  // on time
        {90000, false}, // late: skips
        {90000, true},  // late again: must deliver
        {95000, false}, // late after a delivering pass: skips again
        {20000, true},  // on time
        {80000, false}, // exactly at the early point counts as late
    };
    for (const auto &p : passes)
        EXPECT_EQ(loop.pass(p.captureTicks), p.delivered) << p.captureTicks;
}

TEST(CapturePassSchedulerTest, PassesStartEveryIntervalUnlessTheCaptureOverruns)
{
    FakeLoop loop;
    const int64_t start = loop.now;
    for (int i = 0; i < 5; ++i)
        loop.pass(3000);
    EXPECT_EQ(loop.now, start + 5 * interval);

    // An overrunning capture pushes the next start back instead of skipping a
    // frame; being late, that pass delivers nothing.
    const int64_t before = loop.now;
    EXPECT_FALSE(loop.pass(130000));
    EXPECT_EQ(loop.now, before + 130000);
}

TEST(CapturePassSchedulerTest, StatisticsAreDueOnEveryEleventhPass)
{
    CapturePassScheduler scheduler(interval, frequency);
    std::vector<int> due;
    for (int pass = 1; pass <= 33; ++pass)
        if (scheduler.countPass())
            due.push_back(pass);
    EXPECT_EQ(due, (std::vector<int>{11, 22, 33}));
}
