/*
 * Timing decisions for one pass derive from the deadline and early point set by beginPass, which
 * has to run before the queries mean anything. The caller supplies every clock reading.
 */
#include "capture/CapturePassScheduler.h"

#include <algorithm>

CapturePassScheduler::CapturePassScheduler(int64_t frameIntervalTicks, int64_t ticksPerSecond)
    : interval(frameIntervalTicks), frequency(ticksPerSecond > 0 ? ticksPerSecond : 1)
{
}

void CapturePassScheduler::beginPass(int64_t nowTicks)
{
    deadline = nowTicks + interval;
    // With an interval of 100 and a start at 1000, the deadline is 1100 and the early point 1080.
    earlyPoint = static_cast<int64_t>(static_cast<double>(deadline) - 0.2 * static_cast<double>(interval));
    if (earlyPoint >= deadline)
        earlyPoint = deadline;
}

bool CapturePassScheduler::countPass()
{
    if (++passCount > statisticsPassLimit) {
        passCount = 0;
        return true;
    }
    return false;
}

int64_t CapturePassScheduler::remainingTicks(int64_t nowTicks) const
{
    const int64_t remaining = earlyPoint - nowTicks;
    // In that pass a reading of 900 would leave 180, more than 100, so it yields 0.
    return remaining > interval ? 0 : remaining;
}

bool CapturePassScheduler::shouldProcessEvents(int64_t nowTicks)
{
    // The flag makes a second late pass in a row deliver, so requests cannot starve.
    if (remainingTicks(nowTicks) <= 0 && !skippedEvents) {
        skippedEvents = true;
        return false;
    }
    skippedEvents = false;
    return true;
}

int64_t CapturePassScheduler::sliceMs(int64_t remaining) const
{
    return std::max(remaining * 1000 / frequency, minimumSliceMs);
}

bool CapturePassScheduler::sliceFits(int64_t nowTicks) const
{
    return remainingTicks(nowTicks) > 0;
}
