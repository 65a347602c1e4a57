#pragma once

#include <QtGlobal>

// The sound that the preview's playback follows. Sound leaves through the
// sound server's buffers at the output device's own pace, and a jump or a
// stretch in it is heard where a picture that holds or skips a frame is not
// seen: so while sound plays, the picture shows the frame whose sound is
// heard, and the sound is never corrected towards the picture.
class SoundClock
{
public:
    enum class Phase {
        Silent,   // no sound follows playback: the picture keeps its own time
        Starting, // sound was asked for and is not heard yet: the picture waits
        Sounding, // heardMicroseconds() is the edited time being heard
    };

    virtual ~SoundClock() = default;
    virtual Phase soundPhase() const = 0;
    // The edited time whose sound is heard now, in microseconds.
    virtual qint64 heardMicroseconds() const = 0;
};
