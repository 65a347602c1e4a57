/*
 * Adds known samples to a PerformanceProbe and checks its running statistics, its one-line report
 * and its alarm counter. Samples are counter ticks, which the report shows as milliseconds with
 * four decimals. The alarm counter depends on call order, because a sample is judged by the
 * threshold in force when it is added.
 */
#include "core/PerformanceProbe.h"
#include "core/TimeUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr int64_t Ms = 1000000; // ticks per millisecond at the nanosecond counter
}

TEST(PerformanceProbeTest, RunningMeanTruncates)
{
    // The mean moves by (sample - mean) / count in whole ticks: 10, 20, 30 gives 10, then 10 +
    // 10/2 = 15, then 15 + 15/3 = 20.
    const struct {
        std::vector<int64_t> samples;
        int64_t mean, min, max;
    } cases[] = {
        {{10, 20, 30}, 20, 10, 30},
        {{1, 2}, 1, 1, 2},           // the half is truncated
        {{30, 10, 20}, 20, 10, 30},  // 30, 30 - 20/2 = 20, 20 + 0/3
        {{-4, 4}, 0, -4, 4},
        {{3 * 1000 * Ms}, 3 * 1000 * Ms, 3 * 1000 * Ms, 3 * 1000 * Ms}, // longer than the marker
    };
    for (const auto &c : cases) {
        PerformanceProbe probe(QStringLiteral("p"));
        for (int64_t s : c.samples)
            probe.addSample(s);
        EXPECT_EQ(probe.mean(), c.mean);
        // The minimum of an empty probe is 0x7FFFFFFF, less than the 3,000,000,000 ticks of the
        // last row, so a first sample must replace it without being compared.
        EXPECT_EQ(probe.min(), c.min);
        EXPECT_EQ(probe.max(), c.max);
        EXPECT_EQ(probe.count(), c.samples.size());
    }
}

TEST(PerformanceProbeTest, OneLineReport)
{
    PerformanceProbe fresh(QStringLiteral("Grab"));
    EXPECT_EQ(fresh.min(), 0x7FFFFFFF);
    // The report prints a minimum of 0 for an empty probe, although min() returns the marker.
    EXPECT_EQ(fresh.toString(), QStringLiteral("Grab: avg 0.0000 ms, min 0.0000 ms, max 0.0000 ms"));

    PerformanceProbe probe(QStringLiteral("StretchBlt"));
    for (int64_t s : {Ms * 5 / 4, Ms * 7, Ms * 5 / 4, Ms * 5 / 4})
        probe.addSample(s);
    // 1.25, 7, 1.25, 1.25: mean 2.6875 ms
    EXPECT_EQ(probe.toString(), QStringLiteral("StretchBlt: avg 2.6875 ms, min 1.2500 ms, max 7.0000 ms"));

    PerformanceProbe two(QStringLiteral("StretchBlt"));
    two.addSample(Ms * 5 / 4);
    two.addSample(Ms * 15 / 4);
    EXPECT_EQ(two.toString(), QStringLiteral("StretchBlt: avg 2.5000 ms, min 1.2500 ms, max 3.7500 ms"));
    // Both earlier samples exceed this threshold but are not judged afterwards, so only the next
    // one counts as an alarm.
    two.setAlarmThreshold(Ms);
    two.addSample(Ms * 2);
    EXPECT_EQ(two.toString(),
              QStringLiteral("StretchBlt: avg 2.3333 ms, min 1.2500 ms, max 3.7500 ms, alarms 1"));
    EXPECT_EQ(two.meanSeconds(), 0);
    PerformanceProbe slow(QStringLiteral("slow"));
    // Scaled by the counter's own frequency, so the result is 3 at any tick rate.
    slow.addSample(TimeUtils::ticksPerSecond() * 3);
    EXPECT_EQ(slow.meanSeconds(), 3);
}

TEST(PerformanceProbeTest, Alarms)
{
    PerformanceProbe probe(QStringLiteral("p"));
    // -1 stands for switched off, which keeps it apart from 0, switched on with no alarm so far.
    EXPECT_EQ(probe.alarms(), -1);
    probe.addSample(1000);
    EXPECT_EQ(probe.alarms(), -1); // disabled: nothing counted

    probe.setAlarmThreshold(100);
    EXPECT_EQ(probe.alarms(), 0);
    probe.addSample(100); // equal to the threshold: no alarm
    probe.addSample(101);
    probe.addSample(50);
    probe.addSample(500);
    EXPECT_EQ(probe.alarms(), 2);

    probe.reset(); // counts from 0 again with the old threshold
    EXPECT_EQ(probe.alarms(), 0);
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_EQ(probe.min(), 0x7FFFFFFF);
    EXPECT_EQ(probe.alarmThreshold(), 100);
    probe.addSample(101);
    EXPECT_EQ(probe.alarms(), 1);

    probe.disableAlarms();
    probe.reset(); // disabled alarms stay disabled
    EXPECT_EQ(probe.alarms(), -1);
    probe.addSample(1000);
    EXPECT_EQ(probe.alarms(), -1);
}
