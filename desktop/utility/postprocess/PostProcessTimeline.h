#pragma once

#include "core/TimeUtils.h"

class RawVideoEditList;

// Where the output frames of a post-process run fall on the raw and the
// pause-free timelines, and how far each frame moves the input event log and
// the audio read position. The worker steps through it frame by frame; a
// resumed run replays it to check the bookkeeping of a saved state.
// A plain value over an edit list that it does not own; one thread.
class PostProcessTimeline
{
public:
    // The bookkeeping of a run after a number of output frames.
    struct Position
    {
        TimeUtils::TimeCode previousRawTime;
        TimeUtils::TimeCode lastAudioTime;
        TimeUtils::PrecisionTimeStamp audioPosition;
        // How far the event log's read position has moved since it was opened.
        TimeUtils::PrecisionTimeStamp eventLogAdvance;
    };

    PostProcessTimeline(const RawVideoEditList *edits, TimeUtils::PrecisionTimeStamp frameInterval);

    // The raw time of an output frame's instant (the output time itself
    // without edits): where its input events end.
    TimeUtils::TimeCode rawTime(const TimeUtils::TimeCode &output) const;
    // The raw time whose frame an output frame shows: the frame grabbed
    // nearest the output instant, which is the one standing half a frame
    // after it on the edited timeline. The capture grabs each frame a
    // little after its interval's mark, so the frame standing at the
    // instant itself is nearly always the one grabbed a frame earlier,
    // and the picture would trail its sound by that frame.
    TimeUtils::TimeCode frameTime(const TimeUtils::TimeCode &output) const;
    // The pause-free time of an output frame's audio.
    TimeUtils::TimeCode audioTime(const TimeUtils::TimeCode &output) const;
    // The span of input events a frame applies: its raw difference, or one
    // frame interval when that is zero.
    TimeUtils::PrecisionTimeStamp eventSpan(TimeUtils::PrecisionTimeStamp rawDifference) const;
    // How far the audio position jumps over cut sound before a frame's audio.
    TimeUtils::PrecisionTimeStamp audioSkip(TimeUtils::PrecisionTimeStamp audioDifference) const;

    // The bookkeeping after the first frames output frames at rate, with or
    // without audio, as the worker leaves it.
    Position after(uint64_t frames, uint32_t rate, bool withAudio) const;

private:
    const RawVideoEditList *edits;
    TimeUtils::PrecisionTimeStamp frameInterval;
};
