/*
 * Checks that PrecisionTimeStamp keeps whole microseconds and converts to and from seconds and
 * counter ticks. Conversions into it cut fractions off toward zero, and a tick frequency of zero
 * or below gives 0 instead of a division. Arithmetic and comparisons work on the signed
 * microsecond value, so differences may be negative.
 */
#include "core/TimeUtils.h"

#include <gtest/gtest.h>

using TimeUtils::PrecisionTimeStamp;

TEST(PrecisionTimeStampTest, Conversions)
{
    EXPECT_EQ(PrecisionTimeStamp().toMicroseconds(), 0);
    EXPECT_EQ(PrecisionTimeStamp::fromSeconds(1.5).toMicroseconds(), 1500000);
    // -1.9 microseconds becomes -1; rounding down would give -2.
    EXPECT_EQ(PrecisionTimeStamp::fromSeconds(-0.0000019).toMicroseconds(), -1); // toward zero
    EXPECT_DOUBLE_EQ(PrecisionTimeStamp(2500000).toSeconds(), 2.5);

    const struct {
        int64_t ticks;
        int64_t frequency;
        int64_t expectedUs;
    } ticks[] = {
        {1000000000, 1000000000, 1000000},
        {1999, 1000000000, 1},      // truncated
        {-1999, 1000000000, -1},    // toward zero
        {3000, 10000000, 300},
        {123456, 0, 0},             // no frequency
        {123456, -10, 0},
    };
    for (const auto &t : ticks)
        EXPECT_EQ(PrecisionTimeStamp::fromTicks(t.ticks, t.frequency).toMicroseconds(), t.expectedUs)
            << t.ticks << " ticks at " << t.frequency;
    // Without a frequency argument the process's counter rate applies; 5000 is the result at
    // 1,000,000,000 ticks per second.
    EXPECT_EQ(PrecisionTimeStamp::fromTicks(5000000).toMicroseconds(), 5000); // the process's counter
}

TEST(PrecisionTimeStampTest, ArithmeticAndComparison)
{
    PrecisionTimeStamp a(1000), b(250);
    EXPECT_EQ((a + b).toMicroseconds(), 1250);
    EXPECT_EQ((b - a).toMicroseconds(), -750);
    EXPECT_EQ((-a).toMicroseconds(), -1000);
    EXPECT_EQ((b * 3).toMicroseconds(), 750);
    // From here on a changes: 1000 + 250 = 1250, then 1250 - 2000 = -750, the value the
    // comparisons below rely on.
    a += b;
    EXPECT_EQ(a.toMicroseconds(), 1250);
    a -= PrecisionTimeStamp(2000);
    EXPECT_EQ(a.toMicroseconds(), -750);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b >= PrecisionTimeStamp(250));
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(PrecisionTimeStamp::fromMicroseconds(250) == b);
}
