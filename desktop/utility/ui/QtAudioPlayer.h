#pragma once

#include "core/AudioFormat.h"
#include "ui/AudioPlayer.h"

#include <QFile>

#include <memory>

class QAudioSink;

// The preview's audio player over Qt Multimedia: the PCM WAV files of a
// recording (read with the recorder's own WAV header reader) played through
// a QAudioSink on the default output device. Loading opens the file and
// reports Stopped on the next event-loop turn, like a media framework that
// loads asynchronously. GUI thread.
class QtAudioPlayer : public AudioPlayer
{
    Q_OBJECT

public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void setCurrentSource(const QString &file) override;
    QString currentSource() const override { return source; }
    State state() const override { return current; }
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 positionMs) override;
    qint64 currentTime() const override;
    QString errorString() const override { return error; }

private:
    void finishLoading(quint64 generation);
    void sinkStateChanged();
    void moveTo(State next);
    void fail(const QString &message);

    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QFile> file;
    AudioFormat format;
    qint64 dataOffset = 0;
    QString source;
    QString error;
    State current = Stopped;
    quint64 loadGeneration = 0;
};
