/*
 * Keeps decoded frames in an ordered map under the raw time they cover and finds them with a point
 * key that equals the interval around it. A hit puts the decoder back to the position saved after
 * that frame, so decoding can continue as it would after a miss.
 */
#include "ui/preview/FrameCache.h"

#include "core/VideoDecoderRleDiff.h"

bool TimeInterval::operator<(const TimeInterval &other) const
{
    const qint64 aStart = start.toMicroseconds();
    const qint64 bStart = other.start.toMicroseconds();
    // A point inside an interval is neither before nor after it.
    if (isPoint() && other.end.toMicroseconds() > 0) {
        // The end is exclusive: for a frame from 100000 to 200000, the points 100000 and 150000
        // match, while 200000 sorts after it.
        if (bStart <= aStart && aStart < other.end.toMicroseconds())
            return false;
        return aStart < bStart;
    }
    // The mirror of the case above: the map takes two keys as equal only if neither order compares
    // as less.
    if (other.isPoint() && end.toMicroseconds() > 0) {
        if (aStart <= bStart && bStart < end.toMicroseconds())
            return false;
        return aStart < bStart;
    }
    return aStart < bStart;
}

FrameCache::FrameCache(VideoDecoderRleDiff *decoder)
    : decoder(decoder)
{
}

TimeInterval FrameCache::pointKey(const TimeUtils::TimeCode &time)
{
    return TimeInterval{time.toPrecisionTimeStamp(), TimeUtils::PrecisionTimeStamp()};
}

bool FrameCache::contains(const TimeUtils::TimeCode &time) const
{
    return frames.find(pointKey(time)) != frames.end();
}

void FrameCache::frameAt(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info,
                         ErrorCodes::ErrorCode *error, bool cacheOnMiss)
{
    const auto hit = frames.find(pointKey(time));
    if (hit != frames.end()) {
        image = hit->second.image;
        info = hit->second.info;
        decoder->restorePosition(hit->second.position);
        return;
    }
    if (cacheOnMiss) {
        cacheFrame(time, image, info, error);
        return;
    }
    ErrorCodes::ErrorCode decodeError = ErrorCodes::NoError;
    decoder->getFrame(time, image, info, decodeError);
    if (error)
        *error = decodeError;
}

void FrameCache::cacheFrame(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info,
                            ErrorCodes::ErrorCode *error)
{
    ErrorCodes::ErrorCode decodeError = ErrorCodes::NoError;
    decoder->getFrame(time, image, info, decodeError);
    if (error)
        *error = decodeError;
    if (decodeError != ErrorCodes::NoError || image.isNull())
        return;

    CachedFrame entry{image, info, DecoderPosition()};
    decoder->savePosition(entry.position);
    // The key starts at the decoded frame's own time, not at the requested one, so that a later
    // look-up anywhere in the frame's interval finds it.
    const TimeUtils::PrecisionTimeStamp start = info.isKeyFrame ? info.syncTime : entry.position.frameTime;
    const TimeInterval key{start, start + info.interval};
    // An interval of no length would be a point: it could never be found.
    if (key.end.toMicroseconds() <= key.start.toMicroseconds())
        return;
    // A frame with the same start stays as it was first stored.
    frames.emplace(key, std::move(entry));
}
