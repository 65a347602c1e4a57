/*
 * Serves PCM by moving a sample cursor along the edited timeline, at most one video frame per turn
 * of the read loop. Each turn maps the frame's start through the edit list to audio time, reads
 * that stretch from the track and puts silence where the reader gives another amount than asked
 * for. Setting a position moves the same cursor that reading advances.
 */
#include "ui/preview/EditedAudioStream.h"

#include "capture/AudioCaptureWorker.h"
#include "core/EditInterval.h"
#include "core/RawVideoEditList.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioSamples.h"
#include "postprocess/AudioSegment.h"
#include "postprocess/AudioTrack.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

namespace {

constexpr qint64 UsPerSecond = 1000000;

// The sample that holds a time, and the first time that falls in a sample
// (as the audio reader counts them).
qint64 sampleAt(qint64 us, qint64 rate)
{
    return us * rate / UsPerSecond;
}

// Rounds up so that sampleAt gives the same sample back: at 44100 Hz sample 1 begins at 22.67 us
// and becomes 23, which maps to 1 again, while 22 would map to 0.
qint64 timeOfSample(qint64 sample, qint64 rate)
{
    return (sample * UsPerSecond + rate - 1) / rate;
}

qint64 microsecondsOf(const TimeCode &time)
{
    return time.toPrecisionTimeStamp().toMicroseconds();
}

} // namespace

EditedAudioStream::EditedAudioStream(TrackSource track, const RawVideoEditList *edits, uint32_t fps, QObject *parent)
    : QIODevice(parent)
    , trackSource(std::move(track))
    , edits(edits)
    , fps(std::max<uint32_t>(fps, 1))
{
}

AudioFormat EditedAudioStream::format() const
{
    const AudioTrack *track = trackSource ? trackSource() : nullptr;
    const AudioSegment *first = track ? track->firstSegment() : nullptr;
    return first && first->format.isValid() ? first->format : AudioCaptureWorker::defaultAudioFormat();
}

void EditedAudioStream::setPosition(qint64 editedMicroseconds)
{
    cursor = sampleAt(std::max<qint64>(editedMicroseconds, 0), format().sampleRate);
}

qint64 EditedAudioStream::position() const
{
    return timeOfSample(cursor, format().sampleRate);
}

qint64 EditedAudioStream::bytesAvailable() const
{
    // Endless: silence follows the end.
    return QIODevice::bytesAvailable() + (qint64(1) << 30);
}

qint64 EditedAudioStream::readData(char *data, qint64 maxSize)
{
    const AudioFormat fmt = format();
    const qint64 bytesPerSample = fmt.bytesPerFrame();
    const qint64 rate = fmt.sampleRate;
    if (bytesPerSample <= 0 || rate <= 0)
        return -1;
    // Only whole samples are delivered: at 4 bytes each, a request for 10 bytes yields 8.
    const qint64 wanted = maxSize / bytesPerSample;
    AudioTrack *track = trackSource ? trackSource() : nullptr;
    AudioReader reader(track);
    QByteArray samples;
    qint64 done = 0;
    while (done < wanted) {
        // Within one frame of the edited timeline the sound runs on; from one
        // frame to the next it may jump (a cut lies between them).
        const qint64 editedUs = timeOfSample(cursor, rate);
        const uint64_t frame = TimeCode(PrecisionTimeStamp(editedUs), fps).toFrameCount();
        const TimeCode frameStart(frame, fps);
        const qint64 frameFirst = sampleAt(microsecondsOf(frameStart), rate);
        const qint64 frameEnd = sampleAt(microsecondsOf(TimeCode(frame + 1, fps)), rate);
        // Stops at the end of the frame or of the request, whichever comes first: with the frame's
        // end at 4410, the cursor at 4000 and 1000 samples wanted, this turn takes 410. The lower
        // bound of 1 keeps the loop advancing if rounding leaves no samples before the frame's
        // end.
        const qint64 n = std::clamp<qint64>(frameEnd - cursor, 1, wanted - done);
        char *to = data + done * bytesPerSample;
        const TimeCode audioFrame =
            edits ? edits->editedToRawTimeSkipping(frameStart, EditInterval::Pause) : frameStart;
        // Only the frame's start is mapped through the edits; the offset inside the frame is added
        // in samples, so a read that begins mid-frame continues exactly where the last one ended.
        const qint64 audioFirst = sampleAt(microsecondsOf(audioFrame), rate) + (cursor - frameFirst);
        const AudioSegment *segment = nullptr;
        if (track) {
            const qint64 fromUs = timeOfSample(audioFirst, rate);
            reader.readSamples(PrecisionTimeStamp(fromUs), PrecisionTimeStamp(timeOfSample(audioFirst + n, rate) - fromUs),
                               samples);
            TimeCode next;
            segment = track->segmentAtSeconds(double(fromUs) / UsPerSecond, &next);
        }
        // A stretch of the wrong size is replaced as a whole, so the copy below has exactly n
        // samples to take.
        if (!track || samples.size() != n * bytesPerSample) {
            samples.resize(qsizetype(n * bytesPerSample));
            fillSilence(samples, 0, fmt);
        }
        std::memcpy(to, samples.constData(), size_t(n * bytesPerSample));
        file = segment && segment->file ? QFileInfo(*segment->file).absoluteFilePath() : QString();
        cursor += n;
        done += n;
    }
    return done * bytesPerSample;
}

qint64 EditedAudioStream::writeData(const char *, qint64)
{
    return -1;
}
