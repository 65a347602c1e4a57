#pragma once

#include "ui/preview/AudioPlayer.h"
#include "ui/preview/EditedAudioStream.h"
#include "ui/preview/SoundBuffer.h"
#include "ui/preview/SoundOutput.h"

#include <QElapsedTimer>
#include <QThread>

class QTimer;

// The preview's audio player over Qt Multimedia: one QAudioSink on the
// default output device plays the edited timeline's sound (EditedAudioStream)
// across every segment. The sink runs on a thread of its own (SoundOutput)
// and pulls from a SoundBuffer that the GUI thread keeps filled a while
// ahead, so the sound flows on while the GUI thread is held up. Each play
// starts the output's stream afresh at the asked time (a pause stops it, so
// that no sound from before an edit or a jump is left in the server), and
// the output's played position is the clock: heard time = where the stream
// started + what the output has played, never more than the output was
// given. Should the output still run dry, its stream starts again where the
// sound stopped, with the picture waiting for it. Each stream has a sink of
// its own.
// GUI thread.
class QtAudioPlayer : public AudioPlayer
{
    Q_OBJECT

public:
    QtAudioPlayer(EditedAudioStream::TrackSource track, const RawVideoEditList *edits, uint32_t fps,
                  QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void playFrom(const TimeUtils::TimeCode &editedTime) override;
    void pause() override;
    void stop() override;
    State state() const override { return current; }
    QString currentSource() const override { return stream.currentFile(); }
    QString errorString() const override { return error; }

    Phase soundPhase() const override;
    qint64 heardMicroseconds() const override;

private:
    enum class Request { None, Play, Pause, Stop };

    void request(Request next);
    void applyRequest();
    void startOutput();
    void stopOutput();
    // Keeps the buffer filled ahead; restarts an output that ran dry.
    void feed();
    // Reads until aheadUs are queued, at most mostUs of it now.
    void fill(qint64 aheadUs, qint64 mostUs);
    void sinkStateChanged();
    void moveTo(State next);
    void fail(const QString &message);
    qint64 playedMicroseconds() const;
    // The edited time up to which the output has taken sound.
    qint64 takenUpToUs() const;
    // Runs call on the output's thread and waits for it.
    template <typename Call>
    void onOutput(Call &&call);

    EditedAudioStream stream;
    const qint64 frameUs;
    SoundBuffer buffer;
    QThread outputThread;
    SoundOutput *output = nullptr;
    // The format of the running stream.
    QAudioFormat streamFormat;
    bool streaming = false;
    QTimer *applyTimer = nullptr;
    QTimer *feedTimer = nullptr;
    Request pending = Request::None;
    qint64 requestedUs = 0;
    // Whether playback was asked for and not paused or stopped since.
    bool wanted = false;
    // The edited time at which the running output stream began.
    qint64 streamStartUs = 0;
    // Where a pause left the sound, for taking it up there.
    qint64 pausedAtUs = -1;
    // The output reports its played position in steps; between them the
    // position runs on with the wall clock for at most one step.
    mutable qint64 lastPlayedUs = 0;
    mutable QElapsedTimer sinceLastPlayed;
    mutable qint64 lastHeardUs = 0;
    QString error;
    State current = Stopped;
};
