#pragma once

#include "core/AudioFormat.h"
#include "core/TimeCode.h"

#include <QIODevice>
#include <QString>

#include <functional>

class AudioTrack;
class RawVideoEditList;

// The sound of the preview's edited timeline as one stream of PCM samples:
// frame by frame the sound that the post-processor puts under that frame of
// the output (the audio track read from the frame's pause-free time), so the
// recording's stretches, inserted silences and re-recorded takes follow one
// another, and cuts are skipped, without a seam. Past the end of the sound,
// and without an audio track, it gives silence, so that an output that pulls
// it never runs dry.
// It reads the track and the edit list at each read: edits made between reads
// count from the next one. The track may appear later (the first re-recording
// of a recording without sound makes it), hence the function that gives it.
// GUI thread, like the timeline that owns track and list.
class EditedAudioStream : public QIODevice
{
    Q_OBJECT

public:
    using TrackSource = std::function<AudioTrack *()>;

    EditedAudioStream(TrackSource track, const RawVideoEditList *edits, uint32_t fps, QObject *parent = nullptr);

    // The track's format (its first segment's), else the recorder's default.
    AudioFormat format() const;
    // The next read starts at this edited time, in microseconds (the sample
    // that holds it).
    void setPosition(qint64 editedMicroseconds);
    // The edited time of the next sample to be read, in microseconds.
    qint64 position() const;
    // The file that the last read took its last samples from; empty for
    // silence and before the first read.
    QString currentFile() const { return file; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    TrackSource trackSource;
    const RawVideoEditList *edits = nullptr;
    uint32_t fps = 10;
    // The next sample to read, counted on the edited timeline at the
    // format's rate.
    qint64 cursor = 0;
    QString file;
};
