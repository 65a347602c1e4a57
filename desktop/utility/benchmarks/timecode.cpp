// Per-frame cost of the clock read, stamp conversion, time-code arithmetic and
// the performance probe, which run for every captured and processed frame.
#include "core/PerformanceProbe.h"
#include "core/TimeUtils.h"

#include <cstdio>

using namespace TimeUtils;

namespace {

// Takes one pair of clock reads around the whole loop, so loop overhead is part of the figure; 50
// ms over 5,000,000 rounds prints as 10.0 ns. The count must not be zero, as it divides the total.
template <typename F>
void measure(const char *what, int rounds, F &&body)
{
    const int64_t start = performanceCounter();
    for (int i = 0; i < rounds; ++i)
        body(i);
    const double ns = double(elapsedTicks(start, performanceCounter())) * 1e9 / double(ticksPerSecond());
    std::printf("%-40s %8.1f ns per call\n", what, ns / rounds);
}

// Being volatile, it forces a store in each round that assigns to it, so the optimizer cannot drop
// the measured result as unused.
volatile int64_t sink;

} // namespace

int main()
{
    constexpr int Rounds = 5000000;
    measure("performanceCounter", Rounds, [](int) { sink = performanceCounter(); });
    // Widening before the multiplication matters: the product reaches about 5e12, far beyond a
    // 32-bit int.
    measure("PrecisionTimeStamp::fromTicks", Rounds,
            [](int i) { sink = PrecisionTimeStamp::fromTicks(int64_t(i) * 1000003).toMicroseconds(); });
    TimeCode position(10u);
    const TimeCode step(uint64_t(1), 10);
    measure("TimeCode += and -", Rounds, [&](int) {
        position += step;
        sink = (position - step).frame;
    });
    const TimeCode other(uint64_t(12345), 30);
    // Building the left operand is timed along with the comparison.
    measure("TimeCode compare across rates", Rounds, [&](int i) { sink = TimeCode(uint64_t(i), 10) < other; });
    measure("TimeCode from stamp", Rounds,
            [](int i) { sink = TimeCode(PrecisionTimeStamp(int64_t(i) * 997), 10).frame; });
    PerformanceProbe probe(QStringLiteral("bench"));
    probe.setAlarmThreshold(1000);
    // The mask cycles samples through 0 to 4095, on both sides of the threshold of 1000.
    measure("PerformanceProbe::addSample", Rounds, [&](int i) { probe.addSample(i & 0xFFF); });
    std::printf("%s\n", qPrintable(probe.toString()));
    return 0;
}
