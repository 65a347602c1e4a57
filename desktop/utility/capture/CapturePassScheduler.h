#pragma once

#include <cstdint>

// The arithmetic of the capture thread's timing loop, free of clocks and
// threads so that it can be driven by any counter: each pass gets a deadline
// one frame interval after it starts and an early point at four fifths of the
// interval, after which no queued requests are delivered so that the next
// grab starts close to its deadline. Owned and used by the capture thread.
class CapturePassScheduler
{
public:
    // Shortest event-processing slice, in milliseconds.
    static constexpr int64_t minimumSliceMs = 15;
    // Statistics go out when the pass counter exceeds this.
    static constexpr int statisticsPassLimit = 10;

    CapturePassScheduler(int64_t frameIntervalTicks, int64_t ticksPerSecond);

    // Starts a pass at counter value nowTicks.
    void beginPass(int64_t nowTicks);

    // Counts the pass; true on every 11th, when statistics are due.
    bool countPass();

    // Ticks left before the early point; a reading that leaves more than a
    // whole interval (counter went backwards) counts as no time left.
    int64_t remainingTicks(int64_t nowTicks) const;

    // Whether this pass delivers queued requests. A late pass skips them,
    // but never two late passes in a row.
    bool shouldProcessEvents(int64_t nowTicks);

    // Time limit of one event slice for the ticks left, at least 15 ms.
    int64_t sliceMs(int64_t remaining) const;

    // Whether another slice fits before the early point.
    bool sliceFits(int64_t nowTicks) const;

    bool deadlineReached(int64_t nowTicks) const { return nowTicks >= deadline; }

    int64_t deadlineTicks() const { return deadline; }
    int64_t earlyPointTicks() const { return earlyPoint; }
    int64_t frameIntervalTicks() const { return interval; }

private:
    int64_t interval;
    int64_t frequency;
    int64_t deadline = 0;
    int64_t earlyPoint = 0;
    int passCount = 0;
    bool skippedEvents = false;
};
