#pragma once

#include "core/DecoderPosition.h"
#include "core/ErrorCodes.h"
#include "core/FrameInfo.h"
#include "core/TimeCode.h"
#include "core/TimeUtils.h"

#include <QImage>

#include <map>

class VideoDecoderRleDiff;

// A span of raw recording time in microseconds. A key whose end is 0 is a
// point in time, used for look-ups: it compares equal to the stored interval
// that holds it, so a map look-up of a point finds the frame standing there.
struct TimeInterval
{
    TimeUtils::PrecisionTimeStamp start;
    TimeUtils::PrecisionTimeStamp end;

    bool isPoint() const { return end.toMicroseconds() == 0; }
    bool operator<(const TimeInterval &other) const;
};

// A decoded frame with the decoder's complete reading state right after it,
// so that decoding can go on from there without a new decode run.
struct CachedFrame
{
    QImage image;
    FrameInfo info;
    DecoderPosition position;
};

// Keeps the first frame behind each cut of the preview with the decoder's
// state, so that playing over a cut neither seeks to a key frame nor decodes
// a run of difference frames. Entries are added only when a cut is made, so
// the map stays small and nothing is evicted.
// Owned by the preview dialog; GUI thread only.
class FrameCache
{
public:
    // The decoder is not owned and must outlive the cache.
    explicit FrameCache(VideoDecoderRleDiff *decoder);

    // The frame at a raw time: from the cache when a stored frame stands at
    // that time (the decoder then continues after it), else decoded; with
    // cacheOnMiss a decoded frame is also stored. error (may be null) is set
    // only when a decode happens.
    void frameAt(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info, ErrorCodes::ErrorCode *error,
                 bool cacheOnMiss);
    // Decodes the frame at a raw time into the arguments and stores it. A
    // frame that failed to decode is handed out but never stored: a later
    // look-up decodes again instead of showing a broken picture as good.
    void cacheFrame(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info, ErrorCodes::ErrorCode *error);

    int count() const { return int(frames.size()); }
    bool contains(const TimeUtils::TimeCode &time) const;

private:
    static TimeInterval pointKey(const TimeUtils::TimeCode &time);

    VideoDecoderRleDiff *decoder;
    std::map<TimeInterval, CachedFrame> frames;
};
