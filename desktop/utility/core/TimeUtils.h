#pragma once

// The recorder's clocks and its two time types. The performance counter is the
// monotonic clock in nanoseconds; the tick count is the same clock in
// milliseconds, and the 32-bit tick (what connected applications stamp their
// waypoints with) is its low 32 bits.

#include "core/PrecisionTimeStamp.h"
#include "core/TimeCode.h"

#include <cstdint>

namespace TimeUtils {

// Current performance-counter value in ticks.
int64_t performanceCounter();

// Counter frequency in ticks per second; read once, then cached.
int64_t ticksPerSecond();

constexpr int64_t elapsedTicks(int64_t from, int64_t to)
{
    return to - from;
}

// Milliseconds since the system started, 64-bit.
uint64_t tickCount64();

// The low 32 bits of tickCount64(); wraps about every 49.7 days.
uint32_t tickCount32();

// Extends successive readings of a wrapping 32-bit tick count to 64 bits: a
// reading below the previous one means the count wrapped. Readings must come
// at least once per wrap period and in order.
struct TickCountExtender
{
    uint32_t lastReading = 0;
    uint64_t wrapOffset = 0;

    uint64_t extend(uint32_t reading);
};

// Blocks the calling thread for a number of milliseconds.
void sleep(int64_t milliseconds);

// Blocks the calling thread until performanceCounter() reaches
// counterTicks: one sleep to that absolute time on the monotonic clock, so
// neither the time spent before the call nor a signal makes it late.
void sleepUntil(int64_t counterTicks);

// Lets the calling thread's timed sleeps end within a microsecond of their
// time instead of the system's default slack (50 us).
void useFineTimerSlack();

// Registers both time types under their full names for queued signals.
void registerMetaTypes();

} // namespace TimeUtils
