/*
 * Converts seconds and performance-counter ticks into time stamps counted in microseconds, cutting
 * off fractions.
 */
#include "core/PrecisionTimeStamp.h"

#include "core/TimeUtils.h"

namespace TimeUtils {

PrecisionTimeStamp PrecisionTimeStamp::fromSeconds(double seconds)
{
    return PrecisionTimeStamp(static_cast<int64_t>(seconds * 1000000.0));
}

PrecisionTimeStamp PrecisionTimeStamp::fromTicks(int64_t ticks)
{
    return fromTicks(ticks, ticksPerSecond());
}

PrecisionTimeStamp PrecisionTimeStamp::fromTicks(int64_t ticks, int64_t ticksPerSecond)
{
    // A rate of zero or less gives a default stamp instead of a division by zero.
    if (ticksPerSecond <= 0)
        return PrecisionTimeStamp();
    // Computed in double, because a large tick count times 1000000 could overflow int64_t.
    return PrecisionTimeStamp(
        static_cast<int64_t>(static_cast<double>(ticks) * (1000000.0 / static_cast<double>(ticksPerSecond))));
}

} // namespace TimeUtils
