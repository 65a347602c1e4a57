#pragma once

#include "core/AudioFormat.h"
#include "core/TimeUtils.h"

#include <QImage>
#include <QSize>

#include <memory>

class AudioEncoder;
class AudioReader;
class AudioTrack;
class InputEventLog;
class OverlayRenderer;
class RawVideoEditList;
class VideoDecoderRleDiff;
class VideoEncoderEx;

// The open readers, writers and time bookkeeping of one post-process run.
// Owned by PostProcessWorker on the post-process thread; every pointer owned,
// null when absent.
struct PostProcessContext
{
    PostProcessContext();
    ~PostProcessContext();

    std::unique_ptr<InputEventLog> eventLog;
    std::unique_ptr<VideoDecoderRleDiff> decoder;
    std::unique_ptr<RawVideoEditList> editList;
    // The reader refers to the track: declared after it, so destroyed first.
    std::unique_ptr<AudioTrack> audioTrack;
    std::unique_ptr<AudioReader> audioReader;
    std::unique_ptr<VideoEncoderEx> encoder;
    std::unique_ptr<AudioEncoder> audioEncoder;
    std::unique_ptr<OverlayRenderer> overlay;
    // The raw frame of the current output frame.
    QImage frameImage;
    // The last frame that decoded, repeated when a frame does not.
    QImage lastGoodFrame;
    // The microphone recording's format.
    AudioFormat audioFormat;
    QSize rawFrameSize{-1, -1};
    TimeUtils::PrecisionTimeStamp frameInterval;
    // The next output frame on the edited timeline.
    TimeUtils::TimeCode outputTime;
    // Raw time of the previous output frame.
    TimeUtils::TimeCode previousRawTime;
    // Pause-free time of the previous output frame's audio.
    TimeUtils::TimeCode lastAudioTime;
    // Read position in the audio track.
    TimeUtils::PrecisionTimeStamp audioPosition;
};
