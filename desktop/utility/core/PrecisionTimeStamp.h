#pragma once

#include <QMetaType>

#include <cstdint>

namespace TimeUtils {

// A signed count of microseconds, usually taken from the performance counter.
// A plain value; no shared state.
class PrecisionTimeStamp
{
public:
    constexpr PrecisionTimeStamp() = default;
    constexpr explicit PrecisionTimeStamp(int64_t microseconds) : us(microseconds) {}

    static constexpr PrecisionTimeStamp fromMicroseconds(int64_t microseconds)
    {
        return PrecisionTimeStamp(microseconds);
    }
    // seconds x 1 000 000, truncated toward zero.
    static PrecisionTimeStamp fromSeconds(double seconds);
    // Performance-counter ticks at the process's counter frequency.
    static PrecisionTimeStamp fromTicks(int64_t ticks);
    // Ticks at a given frequency; 0 when the frequency is not positive.
    static PrecisionTimeStamp fromTicks(int64_t ticks, int64_t ticksPerSecond);

    constexpr int64_t toMicroseconds() const { return us; }
    constexpr double toSeconds() const { return static_cast<double>(us) * 0.000001; }

    constexpr PrecisionTimeStamp operator+(PrecisionTimeStamp other) const { return PrecisionTimeStamp(us + other.us); }
    constexpr PrecisionTimeStamp operator-(PrecisionTimeStamp other) const { return PrecisionTimeStamp(us - other.us); }
    constexpr PrecisionTimeStamp operator-() const { return PrecisionTimeStamp(-us); }
    constexpr PrecisionTimeStamp operator*(int factor) const { return PrecisionTimeStamp(us * factor); }
    constexpr PrecisionTimeStamp &operator+=(PrecisionTimeStamp other) { us += other.us; return *this; }
    constexpr PrecisionTimeStamp &operator-=(PrecisionTimeStamp other) { us -= other.us; return *this; }

    constexpr bool operator==(const PrecisionTimeStamp &) const = default;
    constexpr auto operator<=>(const PrecisionTimeStamp &) const = default;

private:
    int64_t us = 0;
};

} // namespace TimeUtils

Q_DECLARE_METATYPE(TimeUtils::PrecisionTimeStamp)
