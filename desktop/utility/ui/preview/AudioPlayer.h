#pragma once

#include "core/TimeCode.h"
#include "ui/preview/SoundClock.h"

#include <QObject>
#include <QString>

// Plays the sound of the preview's edited timeline: the recording, inserted
// silences and re-recorded takes in the order the timeline plays them, cuts
// skipped. Its played position is the clock that playback follows
// (SoundClock).
//
// States: Stopped (at rest), Playing, Paused, Error (no sound can be played;
// the clock is then silent). Requests take effect on the next turn of the
// event loop, never inside the handler that made them (an input handler
// must not wait for the sound server); the clock reports Starting at once.
// GUI thread; stateChanged is emitted on the GUI thread.
class AudioPlayer : public QObject, public SoundClock
{
    Q_OBJECT

public:
    enum State { Stopped, Playing, Paused, Error };
    Q_ENUM(State)

    using QObject::QObject;
    ~AudioPlayer() override = default;

    // Plays from an edited time on. A pause inside the same frame is taken
    // up where it stopped, so that nothing is heard twice.
    virtual void playFrom(const TimeUtils::TimeCode &editedTime) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    // The audio file whose sound was handed to the output last; empty before
    // anything played and where nothing but silence plays.
    virtual QString currentSource() const = 0;
    virtual QString errorString() const = 0;

signals:
    void stateChanged(AudioPlayer::State newState, AudioPlayer::State oldState);
};
