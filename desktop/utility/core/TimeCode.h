#pragma once

#include "core/PrecisionTimeStamp.h"

#include <QMetaType>
#include <QString>

#include <compare>
#include <cstdint>

namespace TimeUtils {

// A position as whole seconds plus a frame index at a whole frame rate.
// A value with rate 0 is no time at all: arithmetic and conversions treat it as
// zero instead of dividing by the rate. The default rate (all bits set) means
// "not chosen yet"; callers set a real rate before doing arithmetic.
// Intermediate products are 64-bit, so large rates and long times do not wrap.
// A plain value; no shared state.
class TimeCode
{
public:
    static constexpr uint32_t NoRate = 0xFFFFFFFFu;
    // The longest span a time code holds, in milliseconds: times and
    // durations read from outside beyond it are refused.
    static constexpr int64_t MaxMilliseconds = int64_t(0xFFFFFFFFu) * 1000;

    uint32_t seconds = 0;
    uint32_t frame = 0;
    uint32_t fps = NoRate;

    constexpr TimeCode() = default;
    constexpr explicit TimeCode(uint32_t rate) : fps(rate) {}
    // A frame count at a rate; zero time when the rate is 0.
    TimeCode(uint64_t frameCount, uint32_t rate);
    // The frame holding a time stamp; zero time for a negative stamp or rate 0.
    TimeCode(PrecisionTimeStamp stamp, uint32_t rate);

    static TimeCode fromMilliseconds(int64_t milliseconds, uint32_t rate);
    // The storage text "h:mm:ss+ff@rate"; all zero (rate 0 too) when malformed
    // or beyond the range of the seconds.
    static TimeCode fromString(const QString &text);
    // "h:mm:ss" or "h:mm:ss+ff" at a given rate; zero at that rate when
    // malformed or beyond the range of the seconds.
    static TimeCode fromString(const QString &text, uint32_t rate);

    void normalize();
    bool isZero() const { return seconds == 0 && frame == 0; }

    uint64_t toFrameCount() const;
    int64_t toMilliseconds() const;
    double toSeconds() const;
    PrecisionTimeStamp toPrecisionTimeStamp() const;
    TimeCode convertToFps(uint32_t newRate) const;

    // Each adds to the frame index, then normalises; the result never goes
    // below zero.
    void addFrames(int64_t count);
    void addMilliseconds(int64_t milliseconds);
    void addMicroseconds(int64_t microseconds);

    TimeCode &operator++();
    TimeCode &operator--();

    // Compares across rates: 1 s + 5 frames at 10 fps equals 1 s + 15 at 30.
    std::strong_ordering operator<=>(const TimeCode &other) const;
    bool operator==(const TimeCode &other) const { return (*this <=> other) == 0; }

    // The sum has the left operand's rate (the right one's when the left is zero).
    TimeCode operator+(const TimeCode &other) const;
    // The difference has the left operand's rate and never goes below zero.
    TimeCode operator-(const TimeCode &other) const;
    // In place the value keeps its rate, or adopts the other's when its own is 0.
    TimeCode &operator+=(const TimeCode &other);
    TimeCode &operator-=(const TimeCode &other);

    // "1:02:05+07@10": hours, minutes, seconds, frame, rate.
    QString toString() const;
    // "1:02:05", or "1:02:05.7" with the frame index.
    QString toDisplayString(bool withFrame = false) const;

private:
    // Sets the fields from a total of frames at the current rate; a negative
    // total gives zero, rate 0 gives all zero.
    void setFromTotalFrames(int64_t seconds, int64_t frames);
    TimeCode zeroAtOwnRate() const { return TimeCode(fps); }
};

} // namespace TimeUtils

Q_DECLARE_METATYPE(TimeUtils::TimeCode)
