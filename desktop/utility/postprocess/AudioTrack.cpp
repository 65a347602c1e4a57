/*
 * Keeps a recording's sound as a list of opened WAV files placed in time, and edits that list.
 * Start-up, takes and silences all go through one append step, which opens the file, measures it
 * from its header and puts it last. List order is therefore stacking order: lookups search from
 * the back, so the newest segment covering a time wins. Additions and removals are mirrored in the
 * edit list when there is one. A take recorded over snipped video is stretched on disk by a
 * separate step that does not touch the segment list.
 */
#include "postprocess/AudioTrack.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"
#include "core/RawVideoEditList.h"
#include "core/WavHeader.h"
#include "postprocess/AudioSamples.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <list>
#include <vector>

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

// The edit list is borrowed and may be null; the segments are owned, and erasing one also closes
// its file. Pointers handed out to segments stay valid while others are added, since the vector
// holds pointers and not the segments themselves.
struct AudioTrack::Private
{
    QDir folder;
    QString fileName;
    RawVideoEditList *edits = nullptr;
    std::vector<std::unique_ptr<AudioSegment>> segments;
};

namespace {

constexpr qint64 copyBufferBytes = 16384;
// Times looked up in the track are exact to the microsecond.
constexpr uint32_t MicrosecondRate = 1000000;

// The bare file name is what the edit list stores as an interval's text, so it is also the key for
// finding a take again.
QString namePart(const QFile *file)
{
    return file ? QFileInfo(file->fileName()).fileName() : QString();
}

} // namespace

QString uniqueFileName(const QDir &folder, const QString &base, const QString &extension)
{
    for (int i = 0; i < std::numeric_limits<int>::max(); ++i) {
        const QString name = QStringLiteral("%1-%2.%3").arg(base).arg(i).arg(extension);
        if (!folder.exists(name))
            return name;
    }
    return QString();
}

bool writeSilenceWav(const QString &path, const AudioFormat &format, const TimeCode &length)
{
    QFile file(path);
    if (!UserOnlyFiles::open(file, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The fraction of a sample is dropped: 0.5 s at 22050 Hz gives 11025 samples.
    const quint64 samples = quint64(double(format.sampleRate) * length.toSeconds());
    // The header is written before the samples and once more after them, when the amount of data
    // is known. The chain stops at the first step that fails.
    return writeWavHeader(&file, format, false) && writeSilenceSamples(format, &file, samples)
        && writeWavHeader(&file, format, true) && file.flush();
}

QFile *openAudioFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return nullptr;
    auto *file = new QFile(path);
    file->open(QIODevice::ReadOnly);  // a failed open shows as failed reads
    return file;
}

bool setSegmentLength(AudioSegment &segment, QFile *file)
{
    segment.format = readWavHeader(file);
    // Must directly follow the header read, because the position the file is left at is taken as
    // the first sample.
    segment.dataOffset = file->pos();
    const double bytesPerSecond = double(segment.format.sampleRate) * (segment.format.sampleSize / 8);
    // Also keeps the division below from dividing by zero: a rate of 0 or a sample size under 8
    // bits gives 0 bytes per second.
    if (!segment.format.isValid() || bytesPerSecond <= 0)
        return false;
    const qint64 dataBytes = std::max<qint64>(file->size() - segment.dataOffset, 0);
    // At 22050 Hz and 16 bits a second takes 44100 bytes, so 66150 bytes of data last 1500 ms. The
    // limit check that follows comes before the conversion to a time code.
    const double ms = double(dataBytes) / bytesPerSecond * 1000.0;
    if (ms > double(TimeCode::MaxMilliseconds))
        return false;
    segment.end = segment.start + TimeCode::fromMilliseconds(qint64(ms), segment.start.fps);
    return true;
}

qint64 copySamples(QIODevice *from, QIODevice *to, qint64 samples, const AudioFormat &format)
{
    qint64 bytes = qint64(format.sampleSize / 8) * samples;
    qint64 copied = 0;
    QByteArray buffer(copyBufferBytes, '\0');
    while (bytes > 0) {
        const qint64 got = from->read(buffer.data(), std::min(bytes, copyBufferBytes));
        // The end of the source is no error here. The caller sees it as a byte count lower than it
        // asked for and can fill the difference.
        if (got <= 0)
            break;
        if (to->write(buffer.constData(), got) != got)
            return -1;
        bytes -= got;
        copied += got;
    }
    return copied;
}

AudioTrack::AudioTrack(const QDir &folder, const QString &fileName, const TimeCode &duration,
                       const AudioFormat &format, RawVideoEditList *edits)
    : d(std::make_unique<Private>())
{
    trace(QStringLiteral("audio file: %1").arg(fileName));
    d->folder = folder;
    d->fileName = fileName;
    d->edits = edits;

    const QString path = folder.filePath(fileName);
    // A missing recording is created before the append below, which then opens it like a captured
    // one.
    if (!QFileInfo::exists(path) && !writeSilenceWav(path, format, duration))
        reportError(QStringLiteral("Failed to write silent audio file %1").arg(path), false);
    // The captured audio is the first segment, whose format and rate every
    // later one follows: without it no take or silence takes its place.
    if (!appendSegment(TimeCode(duration.fps), fileName, false)) {
        reportError(QStringLiteral("Audio file %1 is not a PCM WAV file").arg(path), false);
        return;
    }

    if (!edits)
        return;
    for (const EditInterval &interval : *edits) {
        // The intervals already lie on the pause-free timeline and are already in the edit list,
        // so they go straight to appendSegment. Going through addTake would map their start a
        // second time and record them twice.
        if (interval.kind == EditInterval::Take || interval.kind == EditInterval::Silence)
            appendSegment(interval.start, interval.text, interval.kind == EditInterval::Silence);
    }
}

AudioTrack::~AudioTrack() = default;

// On failure the list is unchanged and the file is closed again by its owner. The segment takes
// over the file only after the header has been accepted, so a listed segment has a known format
// and length.
AudioSegment *AudioTrack::appendSegment(const TimeCode &start, const QString &file, bool silence)
{
    std::unique_ptr<QFile> opened(openAudioFile(d->folder.filePath(file)));
    if (!opened)
        return nullptr;
    auto segment = std::make_unique<AudioSegment>();
    segment->start = start;
    segment->silence = silence;
    if (!setSegmentLength(*segment, opened.get())) {
        reportError(QStringLiteral("Audio file %1 has no sample rate or sample size").arg(opened->fileName()), false);
        return nullptr;
    }
    segment->file = std::move(opened);
    d->segments.push_back(std::move(segment));
    return d->segments.back().get();
}

AudioSegment *AudioTrack::addSegment(const TimeCode &rawStart, const QString &file, bool silence)
{
    // Without an edit list there are no pauses to take out, and the raw time is used as it is.
    const TimeCode start = d->edits ? d->edits->rawToUnpausedTime(rawStart) : rawStart;
    return appendSegment(start, file, silence);
}

AudioSegment *AudioTrack::addTake(const TimeCode &rawStart, const QString &file)
{
    AudioSegment *segment = addSegment(rawStart, file, false);
    // The list gets the segment's mapped start and measured end, not the raw time passed in, so a
    // later start-up can place the take without converting anything.
    if (segment && d->edits)
        d->edits->addTake(segment->start, segment->end, namePart(segment->file.get()));
    return segment;
}

AudioSegment *AudioTrack::insertSilence(const TimeCode &rawStart, const TimeCode &length)
{
    const AudioSegment *first = firstSegment();
    if (!first)
        return nullptr;
    const QString name = uniqueFileName(d->folder, QStringLiteral("silence"), QStringLiteral("wav"));
    // The first segment's format is used because a reader crossing from one segment to the next
    // gives up when the formats differ.
    if (name.isEmpty() || !writeSilenceWav(d->folder.filePath(name), first->format, length)) {
        reportError(QStringLiteral("Failed to write silent audio file in %1").arg(d->folder.path()), false);
        return nullptr;
    }
    AudioSegment *segment = addSegment(rawStart, name, true);
    if (segment && d->edits)
        d->edits->addSilence(segment->start, segment->end, namePart(segment->file.get()));
    return segment;
}

// Sound is copied from the take up to each snip, silence is written for the snip's length, and the
// rest of the sound follows. With a take starting at 10 s, 4 s long, and a snip from 12 s to 13 s
// without pauses, the result is 2 s of sound, 1 s of silence and 2 s of sound: 5 s, or 40000
// samples at 8000 Hz.
bool AudioTrack::conformTake(const QString &takeFile, const TimeCode &rawStart, double seconds)
{
    std::unique_ptr<QFile> take(openAudioFile(takeFile));
    if (!take)
        return false;
    // Only a holder for the format. Measuring also leaves the take's file at its first sample,
    // where the copying below starts.
    AudioSegment measured;
    measured.start = rawStart;
    if (!setSegmentLength(measured, take.get())) {
        reportError(QStringLiteral("Take %1 is not a PCM WAV file").arg(takeFile), false);
        return false;
    }
    const AudioFormat &format = measured.format;
    const QString takePath = QFileInfo(takeFile).absoluteFilePath();
    // The temporary file lies in the take's own folder, so the final rename stays within one
    // directory.
    const QString tmpPath = QFileInfo(takePath).dir().filePath(QStringLiteral("tmp_audio.wav"));
    QFile tmp(tmpPath);
    auto failed = [&](const QString &why) {
        reportError(QStringLiteral("Failed to conform take %1: %2").arg(takeFile, why), false);
        tmp.close();
        if (QFileInfo(tmpPath).isFile())
            QFile::remove(tmpPath);
        return false;
    };
    if (!UserOnlyFiles::open(tmp, QIODevice::WriteOnly | QIODevice::Truncate) || !writeWavHeader(&tmp, format, false))
        return failed(QStringLiteral("cannot write %1").arg(tmpPath));

    std::list<EditInterval> snips;
    if (d->edits)
        d->edits->snipIntervals(snips);
    const int bps = format.sampleSize / 8;
    const double rate = format.sampleRate;
    // Spans are whole samples, the nearest: 0.7 s at 22050 Hz is 15434.99... in
    // doubles, and a cut there lost the take's last sample.
    auto samplesIn = [&](double spanSeconds) { return qint64(std::llround(rate * spanSeconds)); };
    // Counts the sound still to be placed. Silence for snips is not deducted from it, which is why
    // the result can be longer than the given seconds.
    qint64 remaining = samplesIn(seconds);
    qint64 samplesWritten = 0;
    // A take always covers its whole selection: where the microphone
    // delivered less, the rest is silence, and the log says so.
    qint64 missingSamples = 0;
    TimeCode cursor = rawStart;
    auto copy = [&](qint64 n) {
        const qint64 bytes = copySamples(take.get(), &tmp, n, format);
        if (bytes < 0)
            return false;
        samplesWritten += bytes / bps;
        // A take that runs out early is topped up with silence at once, so what follows keeps its
        // place in time.
        const qint64 missing = n - bytes / bps;
        if (missing > 0) {
            if (!writeSilenceSamples(format, &tmp, quint64(missing)))
                return false;
            samplesWritten += missing;
            missingSamples += missing;
        }
        return true;
    };
    auto durationSeconds = [&](const TimeCode &from, const TimeCode &to) {
        return d->edits ? d->edits->durationWithoutPauses(from, to).toSeconds() : (to - from).toSeconds();
    };
    // The cursor only moves forward, so the snips must come in order of their start. Of a snip
    // that begins before the cursor, only the part after it becomes silence.
    for (const EditInterval &snip : snips) {
        if (snip.start > cursor) {
            const qint64 n = std::min(samplesIn(durationSeconds(cursor, snip.start)), remaining);
            if (n > 0 && !copy(n))
                return failed(QStringLiteral("cannot write %1").arg(tmpPath));
            remaining -= n;
            cursor = snip.start;
        }
        // Once all the sound is placed, a snip at or behind its end adds no silence.
        if (remaining <= 0)
            break;
        if (snip.end > cursor) {
            const qint64 n = samplesIn(durationSeconds(cursor, snip.end));
            if (!writeSilenceSamples(format, &tmp, quint64(std::max<qint64>(n, 0))))
                return failed(QStringLiteral("cannot write %1").arg(tmpPath));
            samplesWritten += std::max<qint64>(n, 0);
            cursor = snip.end;
        }
    }
    // The sound behind the last snip, or the whole take when there are no snips.
    if (remaining > 0 && !copy(remaining))
        return failed(QStringLiteral("cannot write %1").arg(tmpPath));
    if (missingSamples > 0)
        reportError(QStringLiteral("Take %1 holds %2 s less sound than its selection; silence fills the rest")
                        .arg(takeFile)
                        .arg(double(missingSamples) / rate, 0, 'f', 3),
                    false);

    // The take is replaced only by a complete, verified file.
    if (!writeWavHeader(&tmp, format, true) || !tmp.flush())
        return failed(QStringLiteral("cannot write %1").arg(tmpPath));
    tmp.close();
    QFile check(tmpPath);
    const AudioFormat written = check.open(QIODevice::ReadOnly) ? readWavHeader(&check) : AudioFormat();
    // The size must match to the byte: the 40000 samples of 16 bits in the example above need
    // 80000 bytes behind the header.
    if (!(written == format) || check.size() != qint64(WavHeaderBytes) + samplesWritten * bps)
        return failed(QStringLiteral("%1 did not read back as written").arg(tmpPath));
    check.close();
    // Both the checked file and the take are closed before the rename, since some platforms refuse
    // to replace a file that is still open.
    take.reset();
    if (std::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(takePath).constData()) != 0)
        return failed(QStringLiteral("cannot replace the take"));
    return true;
}

QString AudioTrack::removeSilence(const TimeCode &start)
{
    for (auto it = d->segments.rbegin(); it != d->segments.rend(); ++it) {
        if ((*it)->silence && (*it)->start == start) {
            // The path is read before the erase, which destroys the segment together with its file
            // object.
            const QString path = (*it)->file ? QFileInfo(*(*it)->file).absoluteFilePath() : QString();
            // A reverse iterator's base lies one element behind the one it refers to; stepping on
            // once first makes the base the found segment itself.
            d->segments.erase(std::next(it).base());
            if (d->edits)
                d->edits->removeSilence(start);
            return path;
        }
    }
    return QString();
}

void AudioTrack::removeTake(QFile *file)
{
    if (!file)
        return;
    // The name is copied first because file may belong to the very segment that is erased below,
    // and is then gone.
    const QString name = namePart(file);
    for (auto it = d->segments.begin(); it != d->segments.end(); ++it) {
        if (namePart((*it)->file.get()) == name) {
            d->segments.erase(it);
            if (d->edits)
                d->edits->removeIntervalWithText(name);
            return;
        }
    }
}

// A segment covers its start but not its end, so two that touch never both claim the same moment.
// With a recording from 0 to 60 s and a take from 10 to 15 s, time 5 gives the recording with next
// = 10 s, and time 12 gives the take with next = 15 s.
AudioSegment *AudioTrack::segmentAt(const TimeCode &time, TimeCode *next) const
{
    const auto &segments = d->segments;
    for (size_t i = segments.size(); i-- > 0;) {
        AudioSegment *segment = segments[i].get();
        if (!(segment->start <= time && time < segment->end))
            continue;
        if (next) {
            *next = segment->end;
            // Only segments added later can cut this one short, and only by starting between time
            // and its end. The earliest such start wins.
            for (size_t later = i + 1; later < segments.size(); ++later) {
                const TimeCode &start = segments[later]->start;
                if (start > time && start < *next)
                    *next = start;
            }
        }
        return segment;
    }
    return nullptr;
}

AudioSegment *AudioTrack::segmentAtSeconds(double seconds, TimeCode *next) const
{
    const AudioSegment *first = firstSegment();
    if (!first)
        return nullptr;
    // To the microsecond, rounded: a time that lies exactly on a segment's
    // start (a take's first frame) must find that segment, and seconds
    // truncated to the track's frames or to milliseconds fall a hair short
    // (27.3 s is 27.29999... in binary) and find the one before.
    const int64_t us = std::llround(std::max(seconds, 0.0) * 1e6);
    return segmentAt(TimeCode(PrecisionTimeStamp(us), MicrosecondRate), next);
}

AudioSegment *AudioTrack::firstSegment() const
{
    return d->segments.empty() ? nullptr : d->segments.front().get();
}

int AudioTrack::segmentCount() const
{
    return int(d->segments.size());
}
