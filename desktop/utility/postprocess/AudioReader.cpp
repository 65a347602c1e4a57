/*
 * Turns a time span into PCM bytes by walking the track's segments. The span first becomes whole
 * sample positions, and the output buffer gets its full size. The track then says which segment
 * plays and when that changes, and the samples up to the change are read from that segment's file
 * before the next lookup. Whatever was not read becomes silence, so the buffer has its full length
 * on failure too. The peak measurement runs the same read and scans the result in memory.
 */
#include "postprocess/AudioReader.h"

#include "postprocess/AudioSamples.h"
#include "postprocess/AudioTrack.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <cstdint>

using TimeUtils::PrecisionTimeStamp;

struct AudioReader::Private
{
    AudioTrack *track = nullptr;
};

namespace {

constexpr int64_t usPerSecond = 1000000;

// The sample that holds a time, and the first time that falls in a sample.
int64_t sampleAt(int64_t us, int64_t rate)
{
    return us * rate / usPerSecond;
}

int64_t timeOfSample(int64_t sample, int64_t rate)
{
    // Rounds up, so that sampleAt gives the same sample back. At 44100 Hz sample 1 begins at 22.67
    // us: 23 us maps back to sample 1, while 22 us would map to sample 0.
    return (sample * usPerSecond + rate - 1) / rate;
}

int64_t microsecondsOf(const TimeUtils::TimeCode &time)
{
    return time.toPrecisionTimeStamp().toMicroseconds();
}

// Positions the segment's file at the given absolute sample.
bool seekSegment(AudioSegment *segment, int64_t sample, int64_t rate, int bps)
{
    // The segment's start goes through the same rounding as the cursor, so the two subtract to a
    // whole index into the file. At 8000 Hz, with a segment starting at 1 s, timeline sample 8100
    // is the file's sample 100.
    const int64_t first = sampleAt(microsecondsOf(segment->start), rate);
    return segment->file->seek(segment->dataOffset + (sample - first) * bps);
}

// Reads exactly bytes bytes, repeating short reads; false when fewer arrive.
bool readFully(QIODevice *device, char *to, qint64 bytes)
{
    while (bytes > 0) {
        const qint64 got = device->read(to, bytes);
        if (got <= 0)
            return false;
        to += got;
        bytes -= got;
    }
    return true;
}

} // namespace

AudioReader::AudioReader(AudioTrack *track)
    : d(std::make_unique<Private>())
{
    d->track = track;
}

AudioReader::~AudioReader() = default;

// Seconds become whole microseconds by rounding: 0.1 s stays 100000 us even
// where its binary form is a hair below.
static PrecisionTimeStamp toStamp(double seconds)
{
    return PrecisionTimeStamp(std::llround(seconds * double(usPerSecond)));
}

int AudioReader::readSamples(double start, double length, QByteArray &out)
{
    return readSamples(toStamp(start), toStamp(length), out);
}

int AudioReader::readSamples(const PrecisionTimeStamp &start, const PrecisionTimeStamp &length, QByteArray &out)
{
    const int64_t startUs = start.toMicroseconds();
    TimeUtils::TimeCode next;
    AudioSegment *segment = d->track->segmentAtSeconds(start.toSeconds(), &next);
    const AudioSegment *reference = segment ? segment : d->track->firstSegment();
    if (!reference) {
        out.clear();
        return 0;
    }
    const AudioFormat format = reference->format;
    const int bps = format.sampleSize / 8;
    const int64_t rate = format.sampleRate;
    const int64_t firstSample = sampleAt(startUs, rate);
    // The difference of two rounded positions lets adjoining spans meet without a gap or a
    // repeated sample: at 11025 Hz, two spans of 0.1 s from zero give 1102 and then 1103 samples.
    // A negative length counts as 0.
    const int64_t total = std::max<int64_t>(sampleAt(startUs + length.toMicroseconds(), rate) - firstSample, 0);
    out.resize(qsizetype(total * bps));
    if (!segment) {
        fillSilence(out, 0, format);
        return 0;
    }

    int64_t written = 0;
    auto failed = [&] {
        // A read that stopped halfway has not advanced written, so its partial bytes are
        // overwritten here too.
        fillSilence(out, int(written), format);
        return -1;
    };
    if (!seekSegment(segment, firstSample, rate, bps))
        return failed();
    while (written < total) {
        const int64_t cursor = firstSample + written;
        const int64_t segmentEndUs = std::min(microsecondsOf(segment->end), microsecondsOf(next));
        const int64_t n = std::min(total - written, sampleAt(segmentEndUs, rate) - cursor);
        if (n <= 0) {
            // The change falls inside the cursor's sample: the read goes on
            // in what plays from the change on.
            AudioSegment *after = d->track->segmentAtSeconds(double(segmentEndUs) / usPerSecond, &next);
            if (after && after != segment && after->format == format) {
                segment = after;
                if (!seekSegment(segment, cursor, rate, bps))
                    return failed();
                continue;
            }
            if (total - written < rate / 10)
                break;  // a sliver at a boundary becomes silence
            return failed();
        }
        if (!readFully(segment->file.get(), out.data() + written * bps, n * bps))
            return failed();
        written += n;

        const int64_t nextUs = timeOfSample(firstSample + written, rate);
        AudioSegment *following = d->track->segmentAtSeconds(double(nextUs) / usPerSecond, &next);
        if (!following)
            break;
        if (!(following->format == format))
            return failed();
        // While the same segment plays on, its file already stands at the next sample; only a
        // switch needs a seek.
        if (following != segment) {
            segment = following;
            if (!seekSegment(segment, firstSample + written, rate, bps))
                return failed();
        }
    }
    fillSilence(out, int(written), format);
    return int(written);
}

float AudioReader::peakLevel(double start, double length)
{
    QByteArray samples;
    const int n = readSamples(toStamp(start), toStamp(length), samples);
    const AudioSegment *first = d->track->firstSegment();
    const int kind = first ? sampleKind(first->format) : SampleKind::None;
    if (kind == SampleKind::None)
        return -1.0f;
    if (n <= 0)
        return 0.0f;
    QBuffer buffer(&samples);
    buffer.open(QIODevice::ReadOnly);
    // Only the n samples taken from segments are scanned, not the silent padding. A 16-bit peak of
    // 16384 gives 16384 / 32767, about 0.5.
    return float(peakMagnitude(&buffer, n, kind)) / float(fullScaleMagnitude(kind));
}
