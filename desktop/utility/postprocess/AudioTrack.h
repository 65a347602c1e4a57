#pragma once

#include "core/AudioFormat.h"
#include "core/TimeCode.h"
#include "postprocess/AudioSegment.h"

#include <QDir>
#include <QString>

#include <memory>

class QIODevice;
class RawVideoEditList;

// A recording's sound as the preview edits it and the post-processor reads
// it: the microphone recording plus takes and silences laid over it, each a
// mono PCM WAV file on the pause-free timeline. A later segment covers earlier
// ones where they overlap. Every take and silence added is recorded in the
// edit list too (kind "take" or "silence", text = the file name), and the
// constructor rebuilds the segments from those intervals.
// Used by one thread at a time (the GUI thread's preview or the post-process thread).
class AudioTrack
{
public:
    // All times use duration's frame rate. A missing microphone file is
    // created as silence of the given duration.
    AudioTrack(const QDir &folder, const QString &fileName, const TimeUtils::TimeCode &duration,
               const AudioFormat &format, RawVideoEditList *edits);
    ~AudioTrack();

    AudioTrack(const AudioTrack &) = delete;
    AudioTrack &operator=(const AudioTrack &) = delete;

    // Opens file (a name in the folder or an absolute path) and appends it at
    // rawStart mapped onto the pause-free timeline; null when the file is
    // missing, a folder, or no PCM WAV file.
    AudioSegment *addSegment(const TimeUtils::TimeCode &rawStart, const QString &file, bool silence);
    AudioSegment *addTake(const TimeUtils::TimeCode &rawStart, const QString &file);
    // Writes "silence-N.wav" of the given length in the first segment's format.
    AudioSegment *insertSilence(const TimeUtils::TimeCode &rawStart, const TimeUtils::TimeCode &length);
    // Pads a take recorded against the edited video with silence where the
    // snips fall. The result is written to "tmp_audio.wav", checked, and then
    // renamed over the take; on any failure the take stays as it was and the
    // error is reported (false).
    bool conformTake(const QString &takeFile, const TimeUtils::TimeCode &rawStart, double seconds);
    // Returns the absolute path of the silence's file (empty when none
    // started there); the file itself stays.
    QString removeSilence(const TimeUtils::TimeCode &start);
    void removeTake(QFile *file);

    // The segment that plays at time (the most recently added one covering
    // it), or null; next becomes the time at which the playing segment changes.
    AudioSegment *segmentAt(const TimeUtils::TimeCode &time, TimeUtils::TimeCode *next) const;
    AudioSegment *segmentAtSeconds(double seconds, TimeUtils::TimeCode *next) const;
    // The microphone recording, or null when it could not be opened.
    AudioSegment *firstSegment() const;
    int segmentCount() const;

private:
    AudioSegment *appendSegment(const TimeUtils::TimeCode &start, const QString &file, bool silence);

    struct Private;
    std::unique_ptr<Private> d;
};

// The first "base-N.extension" (N = 0, 1, ...) not present in folder, or an
// empty text when every N is taken.
QString uniqueFileName(const QDir &folder, const QString &base, const QString &extension);
// A WAV file of silence: rate x seconds samples of format's kind (none for an
// unknown kind). False when the file cannot be written.
bool writeSilenceWav(const QString &path, const AudioFormat &format, const TimeUtils::TimeCode &length);
// A read-only file object for an existing non-folder path, or null.
QFile *openAudioFile(const QString &path);
// Reads the segment's format from the file's WAV header and sets dataOffset
// and end. A header without sample rate or sample size is refused (false).
bool setSegmentLength(AudioSegment &segment, QFile *file);
// Copies up to samples samples through a 16 KiB buffer, stopping at the end
// of from; the bytes copied, or -1 when a write fails.
qint64 copySamples(QIODevice *from, QIODevice *to, qint64 samples, const AudioFormat &format);
