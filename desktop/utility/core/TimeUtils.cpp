/*
 * Provides clock readings, tick counts and sleeps, all resting on the monotonic clock, so changes
 * to the wall clock do not disturb them. Counter and tick values come from one nanosecond reading,
 * and sleepUntil takes its deadline on that same scale.
 */
#include "core/TimeUtils.h"

#include "core/ErrorLog.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

namespace TimeUtils {

namespace {

int64_t monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<int64_t> cachedFrequency{0};

} // namespace

int64_t performanceCounter()
{
    return monotonicNanoseconds();
}

int64_t ticksPerSecond()
{
    // Relaxed order is enough: threads that both find 0 store the same value, and at worst the
    // trace line appears twice.
    int64_t frequency = cachedFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        // The monotonic clock counts nanoseconds; its resolution does not
        // change the unit.
        frequency = 1000000000;
        cachedFrequency.store(frequency, std::memory_order_relaxed);
        trace(QStringLiteral("Ticks per second initialized to %1").arg(frequency));
    }
    return frequency;
}

uint64_t tickCount64()
{
    return static_cast<uint64_t>(monotonicNanoseconds() / 1000000);
}

uint32_t tickCount32()
{
    return static_cast<uint32_t>(tickCount64());
}

uint64_t TickCountExtender::extend(uint32_t reading)
{
    // After 4294967290, a reading of 4 adds 2^32 and gives 4294967300. An equal reading is no
    // wrap.
    if (reading < lastReading)
        wrapOffset += uint64_t(1) << 32;
    lastReading = reading;
    return wrapOffset + reading;
}

void sleep(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return;
    timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    // An interrupted nanosleep writes back the time left, so the next round sleeps only the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void sleepUntil(int64_t counterTicks)
{
    // The counter is the monotonic clock in nanoseconds (see ticksPerSecond).
    if (counterTicks <= 0)
        return;
    const timespec deadline{static_cast<time_t>(counterTicks / 1000000000), static_cast<long>(counterTicks % 1000000000)};
    // This call returns its error instead of setting errno. The deadline is absolute, so repeating
    // it unchanged adds no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void useFineTimerSlack()
{
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

void registerMetaTypes()
{
    qRegisterMetaType<PrecisionTimeStamp>("TimeUtils::PrecisionTimeStamp");
    qRegisterMetaType<TimeCode>("TimeUtils::TimeCode");
}

} // namespace TimeUtils
