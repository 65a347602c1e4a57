#pragma once

#include "core/PrecisionTimeStamp.h"

#include <QByteArray>

#include <memory>

class AudioTrack;

// Reads an AudioTrack as the listener hears it: for a span of the pause-free
// timeline, the samples of whichever segment plays at each moment, switching
// where the playing segment changes, and silence where none plays. Sample
// positions are computed in integers (microseconds x rate / 1 000 000).
// Used by the thread that uses its track.
class AudioReader
{
public:
    explicit AudioReader(AudioTrack *track);
    virtual ~AudioReader();

    // Fills out with exactly length x rate samples. Returns the samples taken
    // from segments (the rest is silence), 0 when nothing plays at start, or
    // -1 when a segment's file delivers less than it promised, the next
    // segment has another format, or no progress can be made with 0.1 s or
    // more still to read; out is then padded with silence as well.
    int readSamples(const TimeUtils::PrecisionTimeStamp &start, const TimeUtils::PrecisionTimeStamp &length,
                    QByteArray &out);
    int readSamples(double start, double length, QByteArray &out);

    // The span's peak magnitude as a fraction of full scale; -1.0 when the
    // track's format is of no known kind.
    float peakLevel(double start, double length);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
