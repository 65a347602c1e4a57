/*
 * Turns output frame times into raw and pause-free times, and adds up how far a run has moved
 * through the event log and the sound. The worker applies the span and skip rules frame by frame,
 * while after replays the same arithmetic from zero, so both give equal results only as long as
 * they share these rules.
 */
#include "postprocess/PostProcessTimeline.h"

#include "core/RawVideoEditList.h"

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

PostProcessTimeline::PostProcessTimeline(const RawVideoEditList *edits, PrecisionTimeStamp frameInterval)
    : edits(edits)
    , frameInterval(frameInterval)
{
}

TimeCode PostProcessTimeline::rawTime(const TimeCode &output) const
{
    return edits ? edits->editedToRawTime(output) : output;
}

TimeCode PostProcessTimeline::frameTime(const TimeCode &output) const
{
    // Half a frame is one frame at twice the rate.
    TimeCode halfway = output.convertToFps(output.fps * 2);
    // At 10 frames a second, output frame 3 becomes frame 6 at rate 20, and the step makes it 7,
    // or 0.35 s.
    ++halfway;
    return rawTime(halfway);
}

TimeCode PostProcessTimeline::audioTime(const TimeCode &output) const
{
    return edits ? edits->editedToRawTimeSkipping(output, EditInterval::Pause) : output;
}

PrecisionTimeStamp PostProcessTimeline::eventSpan(PrecisionTimeStamp rawDifference) const
{
    return rawDifference.toMicroseconds() == 0 ? frameInterval : rawDifference;
}

PrecisionTimeStamp PostProcessTimeline::audioSkip(PrecisionTimeStamp audioDifference) const
{
    // One interval is ordinary progress: with 100 ms frames a difference of 350 ms skips 250 ms,
    // and the first frame's zero would give -100 ms, hence the clamp.
    const PrecisionTimeStamp skip = audioDifference - frameInterval;
    return skip.toMicroseconds() < 0 ? PrecisionTimeStamp() : skip;
}

PostProcessTimeline::Position PostProcessTimeline::after(uint64_t frames, uint32_t rate, bool withAudio) const
{
    Position position;
    position.previousRawTime = TimeCode(rate);
    TimeCode output(rate);
    for (uint64_t i = 0; i < frames; ++i, ++output) {
        const TimeCode raw = rawTime(output);
        position.eventLogAdvance += eventSpan((raw - position.previousRawTime).toPrecisionTimeStamp());
        if (withAudio) {
            const TimeCode audio = audioTime(output);
            position.audioPosition += audioSkip((audio - position.lastAudioTime).toPrecisionTimeStamp());
            position.audioPosition += frameInterval;
            position.lastAudioTime = audio;
        }
        position.previousRawTime = raw;
    }
    return position;
}
