#pragma once

#include <QObject>
#include <QString>

// Plays one audio file of a recording in the preview: the microphone
// recording, a re-recorded take or an inserted silence. The preview changes
// the file whenever another segment of the audio track plays at the playhead,
// seeks after jumps and follows the timeline's play and pause.
//
// States: Loading (a new source is being opened), Stopped (loaded, at rest),
// Playing, Paused, Error (the source cannot be played). A new source always
// passes Loading and then reports Stopped (or Error) through stateChanged, so
// that a seek can be made once it has loaded.
// GUI thread; stateChanged is emitted on the GUI thread.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    enum State { Loading, Stopped, Playing, Paused, Error };
    Q_ENUM(State)

    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Opens a file (absolute path); an empty path unloads.
    virtual void setCurrentSource(const QString &file) = 0;
    virtual QString currentSource() const = 0;
    virtual State state() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Milliseconds from the start of the current source.
    virtual void seek(qint64 positionMs) = 0;
    virtual qint64 currentTime() const = 0;
    virtual QString errorString() const = 0;

signals:
    void stateChanged(AudioPlayer::State newState, AudioPlayer::State oldState);
};
