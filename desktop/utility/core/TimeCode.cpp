/*
 * Splits times into whole seconds plus a frame index and does the arithmetic on them across frame
 * rates. Text is read left to right by small readers sharing one position. Text parsing and most
 * arithmetic then form a frame total and hand it to setFromTotalFrames, which carries, borrows and
 * clips, and which needs fps set beforehand. Fractions of a frame are cut off toward zero. Rate 0
 * is tested before a division, so such a value ends up as zero time.
 */
#include "core/TimeCode.h"

#include <QCoreApplication>

#include <limits>

namespace TimeUtils {

namespace {

constexpr int64_t MicrosecondsPerSecond = 1000000;

// Integer division rounding toward zero, as the frame conversions ask.
int64_t divideTowardZero(__int128 numerator, int64_t denominator)
{
    return static_cast<int64_t>(numerator / denominator);
}

// Two is a minimum width: 7 gives "07", while a frame index of 120 keeps its three digits.
QString twoDigits(uint64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Reads an unsigned decimal at pos; false when there is no digit or the
// number does not fit in 63 bits.
bool readNumber(const QString &text, qsizetype &pos, int64_t &value)
{
    const qsizetype start = pos;
    value = 0;
    // isDigit also accepts the decimal digits of other scripts, for which subtracting '0' would
    // give nonsense, so only ASCII passes.
    while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
        const int digit = text[pos].unicode() - '0';
        // Tested before multiplying, because signed overflow is undefined. On this failure pos has
        // already moved past some digits, which lets a caller tell a number too large from a
        // missing one.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++pos;
    }
    return pos > start;
}

// Hours, minutes and seconds as seconds; false when they are more than a
// time code holds (out of range is refused, never wrapped or clipped).
bool totalSeconds(int64_t hours, int64_t minutes, int64_t secs, int64_t &total)
{
    // Each part may be as large as 63 bits, so hours times 3600 needs the wider type. Minutes and
    // seconds above 59 are accepted and add up: "0:90:00" is 5400 s. The largest sum that passes
    // is 4294967295 s, or 1193046:28:15.
    const __int128 sum = static_cast<__int128>(hours) * 3600 + static_cast<__int128>(minutes) * 60 + secs;
    if (sum > std::numeric_limits<uint32_t>::max())
        return false;
    total = static_cast<int64_t>(sum);
    return true;
}

// Moves pos only on a match, so a failed try leaves the text where it was and can serve as a test
// for an optional part.
bool readChar(const QString &text, qsizetype &pos, char expected)
{
    if (pos >= text.size() || text[pos] != QLatin1Char(expected))
        return false;
    ++pos;
    return true;
}

} // namespace

TimeCode::TimeCode(uint64_t frameCount, uint32_t rate) : fps(rate)
{
    if (rate == 0) {
        fps = 0;
        return;
    }
    seconds = static_cast<uint32_t>(frameCount / rate);
    frame = static_cast<uint32_t>(frameCount % rate);
}

TimeCode::TimeCode(PrecisionTimeStamp stamp, uint32_t rate) : fps(rate)
{
    const int64_t us = stamp.toMicroseconds();
    if (us < 0 || rate == 0)
        return;
    // Whole seconds are split off first, and only the rest is scaled to frames: 1250000 us at 30
    // fps gives 1 s and 250000 * 30 / 1000000 = 7, the half frame being dropped.
    seconds = static_cast<uint32_t>(us / MicrosecondsPerSecond);
    frame = static_cast<uint32_t>((us % MicrosecondsPerSecond) * rate / MicrosecondsPerSecond);
}

TimeCode TimeCode::fromMilliseconds(int64_t milliseconds, uint32_t rate)
{
    TimeCode result(rate);
    if (milliseconds < 0 || rate == 0)
        return result;
    result.seconds = static_cast<uint32_t>(milliseconds / 1000);
    result.frame = static_cast<uint32_t>((milliseconds % 1000) * rate / 1000);
    return result;
}

TimeCode TimeCode::fromString(const QString &text)
{
    qsizetype pos = 0;
    int64_t hours = 0, minutes = 0, secs = 0, frames = 0, rate = 0;
    // The && chain stops at the first part that fails. The rate limit admits 4294967295, so a time
    // code still at the default rate can be stored and read back.
    const bool ok = readNumber(text, pos, hours) && readChar(text, pos, ':')
        && readNumber(text, pos, minutes) && readChar(text, pos, ':')
        && readNumber(text, pos, secs) && readChar(text, pos, '+')
        && readNumber(text, pos, frames) && readChar(text, pos, '@')
        && readNumber(text, pos, rate) && rate <= std::numeric_limits<uint32_t>::max();
    TimeCode result(0u);
    int64_t total = 0;
    if (!ok || !totalSeconds(hours, minutes, secs, total))
        return result;
    result.fps = static_cast<uint32_t>(rate);
    result.setFromTotalFrames(total, frames);
    // setFromTotalFrames clips the seconds silently, and a count smaller than the one asked for
    // reveals it. With 4294967295 s + 10 frames at 10 fps, the carry would make one second too
    // many.
    if (rate != 0 && static_cast<__int128>(total) * rate + frames > static_cast<__int128>(result.toFrameCount()))
        return TimeCode(0u); // the frames carried the seconds beyond the range
    return result;
}

TimeCode TimeCode::fromString(const QString &text, uint32_t rate)
{
    qsizetype pos = 0;
    int64_t hours = 0, minutes = 0, secs = 0, frames = 0;
    TimeCode result(rate);
    if (!(readNumber(text, pos, hours) && readChar(text, pos, ':') && readNumber(text, pos, minutes)
          && readChar(text, pos, ':') && readNumber(text, pos, secs)))
        return result;
    if (readChar(text, pos, '+')) {
        const qsizetype framesStart = pos;
        // A "+" with no digits after it counts as frame 0. If pos moved, there were digits but the
        // number did not fit, and the result stays zero at the given rate.
        if (!readNumber(text, pos, frames)) {
            if (pos != framesStart)
                return result; // too many frames
            frames = 0;
        }
    }
    int64_t total = 0;
    if (!totalSeconds(hours, minutes, secs, total))
        return result;
    result.setFromTotalFrames(total, frames);
    if (rate != 0 && static_cast<__int128>(total) * rate + frames > static_cast<__int128>(result.toFrameCount()))
        return TimeCode(rate);
    return result;
}

void TimeCode::setFromTotalFrames(int64_t secs, int64_t frames)
{
    if (fps == 0) {
        seconds = frame = 0;
        return;
    }
    // Frames may be negative or exceed a second, and the total settles both: at 10 fps, 2 s - 3
    // frames is 17, so 1 s + 7, and 1 s + 25 frames is 35, so 3 s + 5. The product alone can pass
    // 63 bits, hence the 128-bit type.
    const __int128 total = static_cast<__int128>(secs) * fps + frames;
    if (total <= 0) {
        seconds = frame = 0;
        return;
    }
    const __int128 wholeSeconds = total / fps;
    seconds = wholeSeconds > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                   : static_cast<uint32_t>(wholeSeconds);
    frame = static_cast<uint32_t>(total % fps);
}

void TimeCode::normalize()
{
    setFromTotalFrames(seconds, frame);
}

uint64_t TimeCode::toFrameCount() const
{
    // Widened before multiplying; even the largest seconds, rate and frame together fit in 64
    // unsigned bits.
    return static_cast<uint64_t>(seconds) * fps + frame;
}

int64_t TimeCode::toMilliseconds() const
{
    if (fps == 0)
        return 0;
    // The fraction of a millisecond is dropped: 1 s + 1 frame at 30 fps gives 1033 ms, which
    // fromMilliseconds at 30 fps puts in frame 0.
    return static_cast<int64_t>(seconds) * 1000 + static_cast<int64_t>(frame) * 1000 / fps;
}

double TimeCode::toSeconds() const
{
    if (fps == 0)
        return 0.0;
    return static_cast<double>(frame) / fps + seconds;
}

PrecisionTimeStamp TimeCode::toPrecisionTimeStamp() const
{
    if (fps == 0)
        return PrecisionTimeStamp();
    return PrecisionTimeStamp(static_cast<int64_t>(seconds) * MicrosecondsPerSecond
                              + static_cast<int64_t>(frame) * MicrosecondsPerSecond / fps);
}

TimeCode TimeCode::convertToFps(uint32_t newRate) const
{
    TimeCode result = *this;
    if (newRate == fps)
        return result;
    // Only the frame index is rescaled, since the seconds mean the same at either rate: frame 7 at
    // 30 fps becomes 7 * 10 / 30 = 2 at 10 fps. Without an old rate the frame has no length and
    // becomes 0.
    result.frame = (frame != 0 && fps != 0) ? static_cast<uint32_t>(static_cast<uint64_t>(frame) * newRate / fps) : 0;
    result.fps = newRate;
    return result;
}

void TimeCode::addFrames(int64_t count)
{
    setFromTotalFrames(seconds, static_cast<int64_t>(frame) + count);
}

void TimeCode::addMilliseconds(int64_t milliseconds)
{
    // The present frame joins the sum before the division, so just one rounding takes place. At 10
    // fps, 1 s + 5 frames less 700 ms gives (-7000 + 5000) / 1000 = -2 frames, which
    // setFromTotalFrames turns into 0 s + 8.
    const int64_t frames = divideTowardZero(static_cast<__int128>(milliseconds) * fps + int64_t(frame) * 1000, 1000);
    setFromTotalFrames(seconds, frames);
}

void TimeCode::addMicroseconds(int64_t microseconds)
{
    const int64_t frames = divideTowardZero(
        static_cast<__int128>(microseconds) * fps + static_cast<__int128>(frame) * MicrosecondsPerSecond,
        MicrosecondsPerSecond);
    setFromTotalFrames(seconds, frames);
}

TimeCode &TimeCode::operator++()
{
    setFromTotalFrames(seconds, int64_t(frame) + 1);
    return *this;
}

TimeCode &TimeCode::operator--()
{
    if (fps == 0) {
        seconds = frame = 0;
    } else if (isZero()) {
        // stays zero
    } else if (frame == 0) {
        // Borrows a second: at 10 fps, 2 s + 0 becomes 1 s + 9. The zero test above keeps the
        // unsigned seconds from wrapping.
        --seconds;
        frame = fps - 1;
    } else {
        --frame;
    }
    return *this;
}

std::strong_ordering TimeCode::operator<=>(const TimeCode &other) const
{
    if (seconds != other.seconds)
        return seconds <=> other.seconds;
    if (fps == other.fps)
        return frame <=> other.frame;
    // Cross-multiplying compares the fractions exactly, without dividing: 5 at 10 fps against 15
    // at 30 fps is 150 against 150.
    return static_cast<uint64_t>(frame) * other.fps <=> static_cast<uint64_t>(other.frame) * fps;
}

namespace {

// The frames of a and b combined in a's rate, as "(a.frame x b.fps +/-
// b.frame x a.fps) / b.fps" truncated toward zero; a right operand without a
// rate adds no frames.
int64_t combinedFrames(const TimeCode &a, const TimeCode &b, int sign)
{
    if (a.fps == b.fps)
        return int64_t(a.frame) + sign * int64_t(b.frame);
    if (b.fps == 0)
        return a.frame;
    // For 5 at 10 fps and 7 at 30 fps, the sum is (150 + 70) / 30 = 7 and the difference (150 -
    // 70) / 30 = 2, both in frames at 10 fps.
    const __int128 numerator = static_cast<__int128>(a.frame) * b.fps
        + sign * (static_cast<__int128>(b.frame) * a.fps);
    return divideTowardZero(numerator, b.fps);
}

} // namespace

TimeCode TimeCode::operator+(const TimeCode &other) const
{
    if (other.isZero())
        return *this;
    if (isZero())
        return other;
    TimeCode result(fps);
    result.setFromTotalFrames(int64_t(seconds) + other.seconds, combinedFrames(*this, other, +1));
    return result;
}

TimeCode TimeCode::operator-(const TimeCode &other) const
{
    if (other.isZero())
        return *this;
    if (!(other < *this))
        return zeroAtOwnRate();
    int64_t secs = int64_t(seconds) - other.seconds;
    int64_t frames = combinedFrames(*this, other, -1);
    if (frames < 0) {
        if (fps == 0)
            return zeroAtOwnRate();
        // Rounds up to the whole seconds that cover the deficit. At 10 fps, 3 s + 2 less 1 s + 5
        // leaves 2 s and -3 frames; borrow is (3 + 9) / 10 = 1, giving 1 s + 7.
        const int64_t borrow = (-frames + fps - 1) / fps;
        if (borrow > secs)
            return zeroAtOwnRate();
        secs -= borrow;
        frames += borrow * fps;
    }
    TimeCode result(fps);
    result.setFromTotalFrames(secs, frames);
    return result;
}

TimeCode &TimeCode::operator+=(const TimeCode &other)
{
    // The rate must be adopted before the sum, because setFromTotalFrames clears everything at
    // rate 0. Unlike operator+, a zero value that has a rate keeps it here.
    if (fps != other.fps && fps == 0)
        fps = other.fps;
    setFromTotalFrames(int64_t(seconds) + other.seconds, combinedFrames(*this, other, +1));
    return *this;
}

TimeCode &TimeCode::operator-=(const TimeCode &other)
{
    if (!(other < *this)) {
        seconds = frame = 0;
        return *this;
    }
    if (fps != other.fps && fps == 0)
        fps = other.fps;
    int64_t secs = int64_t(seconds) - other.seconds;
    int64_t frames = combinedFrames(*this, other, -1);
    if (frames < 0) {
        // At rate 0 a borrow larger than secs is chosen on purpose: it leads into the zero branch
        // below and avoids dividing by fps.
        const int64_t borrow = fps == 0 ? secs + 1 : (-frames + fps - 1) / fps;
        if (borrow > secs) {
            // Nothing left to borrow from: zero at this rate.
            seconds = frame = 0;
            return *this;
        }
        secs -= borrow;
        frames += borrow * fps;
    }
    setFromTotalFrames(secs, frames);
    return *this;
}

QString TimeCode::toString() const
{
    // fromString without a rate argument reads this text back, so the separators must match the
    // ones it expects.
    return QStringLiteral("%1:%2:%3+%4@%5")
        .arg(seconds / 3600)
        .arg(twoDigits(seconds % 3600 / 60), twoDigits(seconds % 60), twoDigits(frame))
        .arg(fps);
}

QString TimeCode::toDisplayString(bool withFrame) const
{
    const QString hours = QString::number(seconds / 3600);
    const QString minutes = twoDigits(seconds % 3600 / 60);
    const QString secs = twoDigits(seconds % 60);
    if (!withFrame)
        return QCoreApplication::translate("TimeCode", "%1:%2:%3").arg(hours, minutes, secs);
    return QCoreApplication::translate("TimeCode", "%1:%2:%3.%4").arg(hours, minutes, secs, QString::number(frame));
}

} // namespace TimeUtils
