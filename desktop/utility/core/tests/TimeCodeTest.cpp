/*
 * Checks the time code type, which holds whole seconds, a frame within the second and a frame
 * rate. Tables of plain field triples are turned into time codes, put through one operation and
 * compared field by field. Together they fix the rules of the arithmetic: fractions of a frame are
 * cut off, subtraction stops at zero, a rate of 0 is never divided by, and values too large for
 * the fields are refused when parsed. Operands of different rates are covered too, including which
 * rate the result carries.
 */
#include "core/TimeUtils.h"

#include <gtest/gtest.h>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

namespace {

// A plain aggregate, so the tables can write a time code as {seconds, frame, fps}.
struct Fields {
    uint32_t seconds, frame, fps;
};

// Sets the fields directly and does not normalize, so a test can start from values such as frame
// 25 at rate 10.
TimeCode tc(Fields f)
{
    TimeCode t(f.fps);
    t.seconds = f.seconds;
    t.frame = f.frame;
    return t;
}

::testing::AssertionResult hasFields(const TimeCode &t, Fields f)
{
    // Compares the raw fields on purpose: the type's own == looks at the time, so it takes {1, 5,
    // 10} and {1, 15, 30} for equal and would hide a wrong rate.
    if (t.seconds == f.seconds && t.frame == f.frame && t.fps == f.fps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got {" << t.seconds << ", " << t.frame << ", " << t.fps
                                         << "}, expected {" << f.seconds << ", " << f.frame << ", " << f.fps << "}";
}

} // namespace

TEST(TimeCodeTest, DefaultsAndNormalize)
{
    EXPECT_TRUE(hasFields(TimeCode(), {0, 0, 0xFFFFFFFFu}));
    EXPECT_TRUE(TimeCode().isZero());
    EXPECT_TRUE(tc({0, 0, 30}).isZero());
    EXPECT_FALSE(tc({0, 1, 30}).isZero());

    // Whole seconds are carried out of the frame: 25 frames at rate 10 are 2 seconds and 5 frames,
    // so {1, 25} becomes {3, 5}. In the last row 4000000000 / 1000 adds 4000000 seconds, and the
    // sum still fits 32 bits.
    const struct {
        Fields in, out;
    } cases[] = {
        {{1, 25, 10}, {3, 5, 10}},
        {{1, 9, 10}, {1, 9, 10}},
        {{7, 3, 0}, {0, 0, 0}}, // no rate: no time
        {{4000000000u, 4000000000u, 1000}, {4004000000u, 0, 1000}}, // no 32-bit wrap
    };
    for (const auto &c : cases) {
        TimeCode t = tc(c.in);
        t.normalize();
        EXPECT_TRUE(hasFields(t, c.out));
    }
}

TEST(TimeCodeTest, Construction)
{
    // The casts pick the constructor: a 64-bit number is a count of frames, a PrecisionTimeStamp
    // is microseconds. Parts of a frame are cut off, never rounded up: 299999 microseconds at rate
    // 10 are 2.99999 frames and give 2, and 999 ms at rate 25 are 24.975 frames and give 24, so
    // the frame stays below the rate.
    const struct {
        TimeCode value;
        Fields expected;
    } cases[] = {
        {TimeCode(uint64_t(25), 10), {2, 5, 10}},
        {TimeCode(uint64_t(25), 0), {0, 0, 0}},                       // rate 0: no division
        {TimeCode(PrecisionTimeStamp(1550000), 10), {1, 5, 10}},
        {TimeCode(PrecisionTimeStamp(100000), 10), {0, 1, 10}},       // exactly one frame in
        {TimeCode(PrecisionTimeStamp(299999), 10), {0, 2, 10}},
        {TimeCode(PrecisionTimeStamp(-1), 10), {0, 0, 10}},           // negative stamp: zero time
        {TimeCode(PrecisionTimeStamp(-5000000), 30), {0, 0, 30}},
        {TimeCode(PrecisionTimeStamp(5000000), 0), {0, 0, 0}},
        {TimeCode::fromMilliseconds(1550, 10), {1, 5, 10}},
        {TimeCode::fromMilliseconds(300, 10), {0, 3, 10}},
        {TimeCode::fromMilliseconds(999, 25), {0, 24, 25}},
        {TimeCode::fromMilliseconds(-5, 10), {0, 0, 10}},
        {TimeCode::fromMilliseconds(1500, 0), {0, 0, 0}},
    };
    // The rows carry no names, so the index tells which one failed.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(hasFields(cases[i].value, cases[i].expected)) << "case " << i;
}

TEST(TimeCodeTest, Conversions)
{
    const TimeCode t = tc({1, 5, 10});
    EXPECT_EQ(t.toFrameCount(), 15u);
    EXPECT_EQ(t.toMilliseconds(), 1500);
    EXPECT_DOUBLE_EQ(t.toSeconds(), 1.5);
    EXPECT_EQ(t.toPrecisionTimeStamp().toMicroseconds(), 1500000);
    // 1000 / 30 = 33.3 ms, cut to 33; a time code turned into milliseconds and back can therefore
    // lose a frame.
    EXPECT_EQ(tc({0, 1, 30}).toMilliseconds(), 33);
    EXPECT_EQ(tc({0, 1, 3}).toPrecisionTimeStamp().toMicroseconds(), 333333);
    // 500000000 * 30 + 29 does not fit 32 bits, so the product has to be formed in 64 bits.
    EXPECT_EQ(tc({500000000, 29, 30}).toFrameCount(), 15000000029u);
    EXPECT_EQ(tc({5000000, 0, 10}).toMilliseconds(), 5000000000); // past 32 bits

    // Without a rate the whole time counts as zero here, the 5 seconds included, not just the
    // frame.
    const TimeCode noRate = tc({5, 3, 0});
    EXPECT_EQ(noRate.toMilliseconds(), 0);
    EXPECT_EQ(noRate.toSeconds(), 0.0);
    EXPECT_EQ(noRate.toPrecisionTimeStamp().toMicroseconds(), 0);

    // The seconds stay and only the frame is scaled, rounding down: 24 * 10 / 25 = 9.6 gives 9.
    // From a rate of 0 the frame has no meaning and becomes 0, while the seconds are kept.
    const struct {
        Fields in;
        uint32_t rate;
        Fields out;
    } rates[] = {
        {{3, 24, 25}, 10, {3, 9, 10}},
        {{3, 5, 10}, 10, {3, 5, 10}},
        {{3, 5, 10}, 30, {3, 15, 30}},
        {{3, 0, 10}, 30, {3, 0, 30}},
        {{3, 5, 0}, 30, {3, 0, 30}},
    };
    for (const auto &r : rates)
        EXPECT_TRUE(hasFields(tc(r.in).convertToFps(r.rate), r.out));
}

TEST(TimeCodeTest, StepsAndAdditions)
{
    TimeCode t = tc({1, 9, 10});
    ++t;
    EXPECT_TRUE(hasFields(t, {2, 0, 10}));
    --t;
    EXPECT_TRUE(hasFields(t, {1, 9, 10}));
    --t;
    EXPECT_TRUE(hasFields(t, {1, 8, 10}));
    // At zero a step back changes nothing; the unsigned fields must not wrap around.
    TimeCode zero(10u);
    --zero;
    EXPECT_TRUE(hasFields(zero, {0, 0, 10}));
    TimeCode noRate = tc({2, 0, 0});
    ++noRate;
    EXPECT_TRUE(hasFields(noRate, {0, 0, 0}));

    const struct {
        const char *what;
        Fields in;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own operation.
        void (*step)(TimeCode &);
        Fields out;
    } cases[] = {
        {"addFrames 15", {1, 5, 10}, [](TimeCode &t) { t.addFrames(15); }, {3, 0, 10}},
        {"addFrames -100", {1, 5, 10}, [](TimeCode &t) { t.addFrames(-100); }, {0, 0, 10}},
        {"addMilliseconds 250", {1, 5, 10}, [](TimeCode &t) { t.addMilliseconds(250); }, {1, 7, 10}},
        {"addMilliseconds 100", {0, 0, 10}, [](TimeCode &t) { t.addMilliseconds(100); }, {0, 1, 10}},
        {"addMilliseconds -1500", {1, 5, 10}, [](TimeCode &t) { t.addMilliseconds(-1500); }, {0, 0, 10}},
        {"addMicroseconds 1.5 s", {1, 5, 10}, [](TimeCode &t) { t.addMicroseconds(1500000); }, {3, 0, 10}},
        {"addMicroseconds at rate 0", {1, 5, 0}, [](TimeCode &t) { t.addMicroseconds(1500000); }, {0, 0, 0}},
    };
    // 250 ms at rate 10 are 2.5 frames and add 2. Taking 100 frames from 15 stops at zero and
    // keeps the rate.
    for (const auto &c : cases) {
        TimeCode t = tc(c.in);
        c.step(t);
        EXPECT_TRUE(hasFields(t, c.out)) << c.what;
    }
}

TEST(TimeCodeTest, ComparesAcrossRates)
{
    // Equal seconds are decided by the frames as fractions: 5/10 equals 15/30 because 5 * 30 = 15
    // * 10. In the last row the products are 3500000000 and 4500000000; the second would wrap to
    // 205032704 in 32 bits and turn the order around.
    const struct {
        Fields a, b;
        int expected; // sign of a <=> b
    } cases[] = {
        {{1, 5, 10}, {1, 15, 30}, 0},
        {{1, 5, 10}, {1, 16, 30}, -1},
        {{2, 0, 10}, {1, 29, 30}, 1},
        {{1, 5, 10}, {1, 6, 10}, -1},
        {{0, 0, 10}, {0, 0, 30}, 0},
        {{1, 70000, 100000}, {1, 45000, 50000}, -1}, // products beyond 32 bits
    };
    for (const auto &c : cases) {
        const TimeCode a = tc(c.a), b = tc(c.b);
        // All six operators are held against the same sign, so none can disagree with the others.
        EXPECT_EQ(a == b, c.expected == 0) << a.toString().toStdString() << " vs " << b.toString().toStdString();
        EXPECT_EQ(a != b, c.expected != 0);
        EXPECT_EQ(a < b, c.expected < 0);
        EXPECT_EQ(a <= b, c.expected <= 0);
        EXPECT_EQ(a > b, c.expected > 0);
        EXPECT_EQ(a >= b, c.expected >= 0);
    }
}

TEST(TimeCodeTest, SumAndDifference)
{
    // The right side is first brought to the left one's rate, cutting fractions: 15 frames at 30
    // are 5 at 10, so {1, 5} becomes {2, 0}. A negative frame difference borrows a second: {3, 2}
    // - {1, 5} has 2 - 5 = -3, giving frame 7 and 3 - 1 - 1 = 1 second.
    const struct {
        Fields a;
        char op;
        Fields b;
        Fields expected;
    } cases[] = {
        {{1, 5, 10}, '+', {2, 7, 10}, {4, 2, 10}},
        {{1, 5, 10}, '+', {0, 15, 30}, {2, 0, 10}},
        {{0, 0, 10}, '+', {1, 15, 30}, {1, 15, 30}}, // zero left: the right one, with its rate
        {{1, 5, 10}, '+', {0, 0, 30}, {1, 5, 10}},
        {{1, 5, 0}, '+', {1, 5, 10}, {0, 0, 0}},     // left without rate: no time
        {{5, 3, 10}, '-', {10, 0, 10}, {0, 0, 10}},  // saturates at zero
        {{0, 0, 10}, '-', {2, 0, 10}, {0, 0, 10}},
        {{5, 0, 10}, '-', {0, 1, 30}, {5, 0, 10}},   // (0 - 10) / 30 truncates to 0
        {{5, 0, 10}, '-', {0, 5, 30}, {4, 9, 10}},   // (0 - 50) / 30 = -1: one borrow
        {{3, 2, 10}, '-', {1, 5, 10}, {1, 7, 10}},
        {{3, 2, 10}, '-', {0, 0, 30}, {3, 2, 10}},
        {{3, 2, 10}, '-', {3, 2, 10}, {0, 0, 10}},
        {{1, 15, 30}, '-', {1, 5, 10}, {0, 0, 30}},  // equal across rates
    };
    for (const auto &c : cases) {
        const TimeCode a = tc(c.a), b = tc(c.b);
        const TimeCode result = c.op == '+' ? a + b : a - b;
        EXPECT_TRUE(hasFields(result, c.expected)) << a.toString().toStdString() << ' ' << c.op << ' '
                                                   << b.toString().toStdString();
    }
}

TEST(TimeCodeTest, InPlaceSumAndDifferenceKeepTheirRate)
{
    // Differs from the plain sum in its first two rows: a zero left side keeps its rate here, and
    // a left side with rate 0 takes over the other's instead of giving no time. 25 frames at 30
    // count as 8 at 10, so {1, 5} reaches frame 13, which is {2, 3}.
    const struct {
        Fields a;
        char op;
        Fields b;
        Fields expected;
    } cases[] = {
        {{0, 0, 10}, '+', {1, 15, 30}, {1, 5, 10}},  // keeps its own rate even when zero
        {{0, 0, 0}, '+', {1, 15, 30}, {1, 15, 30}},  // adopts the other rate when it has none
        {{1, 5, 10}, '+', {2, 7, 10}, {4, 2, 10}},
        {{1, 5, 10}, '+', {0, 25, 30}, {2, 3, 10}},
        {{5, 0, 10}, '-', {0, 5, 30}, {4, 9, 10}},
        {{5, 0, 10}, '-', {0, 1, 30}, {5, 0, 10}},
        {{1, 0, 10}, '-', {2, 0, 10}, {0, 0, 10}},
        {{3, 2, 10}, '-', {1, 5, 10}, {1, 7, 10}},
    };
    for (const auto &c : cases) {
        TimeCode a = tc(c.a);
        const TimeCode b = tc(c.b);
        if (c.op == '+')
            a += b;
        else
            a -= b;
        // The message builds the left operand anew from the table, because a already holds the
        // result.
        EXPECT_TRUE(hasFields(a, c.expected)) << tc(c.a).toString().toStdString() << ' ' << c.op << "= "
                                              << b.toString().toStdString();
    }
}

TEST(TimeCodeTest, Texts)
{
    // 3725 = 3600 + 2 * 60 + 5. Hours are not padded; the storage form pads the frame to at least
    // two digits, the display form does not.
    const struct {
        Fields value;
        const char *storage, *display, *displayWithFrame;
    } cases[] = {
        {{3725, 7, 10}, "1:02:05+07@10", "1:02:05", "1:02:05.7"},
        {{0, 0, 25}, "0:00:00+00@25", "0:00:00", "0:00:00.0"},
        {{36059, 123, 1000}, "10:00:59+123@1000", "10:00:59", "10:00:59.123"},
    };
    for (const auto &c : cases) {
        const TimeCode t = tc(c.value);
        EXPECT_EQ(t.toString(), QLatin1String(c.storage));
        EXPECT_EQ(t.toDisplayString(), QLatin1String(c.display));
        EXPECT_EQ(t.toDisplayString(true), QLatin1String(c.displayWithFrame));
        // Only the storage form is read back, as it alone carries the rate.
        EXPECT_TRUE(hasFields(TimeCode::fromString(t.toString()), c.value)) << c.storage;
    }
}

TEST(TimeCodeTest, ParsesStorageText)
{
    // Padding is optional, but separators, rate and the absence of leading spaces are not.
    // 1193046:28:15 is 4294967295 seconds, the most 32 bits hold; one second more is refused, and
    // so are 10 frames at rate 10, since they carry into that second. 2562047788015215 hours still
    // fit a signed 64-bit count of seconds, so the 32-bit limit needs its own check.
    const struct {
        const char *text;
        Fields expected;
    } cases[] = {
        {"1:02:05+07@10", {3725, 7, 10}},
        {"1:2:3+4@10", {3723, 4, 10}},
        {"0:00:01+25@10", {3, 5, 10}}, // normalised
        {"1-02:03+04@10", {0, 0, 0}},
        {"1:02:03-04@10", {0, 0, 0}},
        {"1:02:03+04", {0, 0, 0}},
        {"1:02:03+04@0", {0, 0, 0}},
        {" 1:02:03+04@10", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"a:b:c+d@e", {0, 0, 0}},
        // Out of range is refused, never wrapped: the seconds field holds 32 bits.
        {"1193046:28:15+0@10", {4294967295u, 0, 10}},
        {"1193046:28:16+0@10", {0, 0, 0}},
        {"1193046:28:15+10@10", {0, 0, 0}},
        {"2562047788015215:00:00+0@10", {0, 0, 0}},
        {"99999999999999999999:00:00+0@10", {0, 0, 0}},
        {"0:99999999999999999999:00+0@10", {0, 0, 0}},
        {"0:00:00+99999999999999999999@10", {0, 0, 0}},
        {"0:00:00+9223372036854775807@10", {0, 0, 0}},
        {"0:00:00+0@4294967296", {0, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(hasFields(TimeCode::fromString(QString::fromUtf8(c.text)), c.expected)) << c.text;
}

TEST(TimeCodeTest, ParsesTextAtAGivenRate)
{
    // With the rate given by the caller, refused text yields zero time at that rate, not at rate 0
    // as above. The frame is optional, and 35 frames at rate 10 are carried into 3 seconds and 5
    // frames.
    const struct {
        const char *text;
        uint32_t rate;
        Fields expected;
    } cases[] = {
        {"1:02:05", 10, {3725, 0, 10}},
        {"1:02:05+07", 10, {3725, 7, 10}},
        {"1:02:05.7", 10, {3725, 0, 10}}, // the display form: frame 0
        {"0:00:00+35", 10, {3, 5, 10}},
        {"1:02", 10, {0, 0, 10}},
        {"1;02:05", 25, {0, 0, 25}},
        {"1:02:05+07", 0, {0, 0, 0}},
        {"1193046:28:15", 10, {4294967295u, 0, 10}},
        {"1193046:28:16", 10, {0, 0, 10}},
        {"2562047788015215:00:00", 10, {0, 0, 10}},
        {"0:00:00+99999999999999999999", 10, {0, 0, 10}},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(hasFields(TimeCode::fromString(QString::fromUtf8(c.text), c.rate), c.expected)) << c.text;
}

TEST(TimeCodeTest, ValueInitialisationHasNoRateYet)
{
    // Returning empty braces must run the default constructor and give NoRate; a rate of 0 would
    // be taken as "no time" by the arithmetic.
    const auto make = []() -> TimeCode { return {}; };
    EXPECT_TRUE(hasFields(make(), {0, 0, TimeCode::NoRate}));
}
