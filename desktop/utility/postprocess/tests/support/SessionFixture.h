#pragma once

#include "core/TimeUtils.h"

#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Builds synthetic session folders with the recorder's real writers: the raw
// video "capture.rle" whose frames are distinct solid colours, the input
// event log "input-events.evt", the edit list "raw_video_edits.txt" and the
// microphone WAV "capture.wav" (22050 Hz mono 16-bit) of tone and silence
// blocks. Times are raw microseconds since the first grab; frames stand
// 100 ms (10 frames per second) unless a pause follows them.
namespace SessionFixture {

// The capture clock's instant of the first grab, in microseconds.
constexpr int64_t startTimeUs = 5000000;
constexpr int samplesPerFrame = 2205;

struct MouseEvent
{
    int64_t rawTimeUs;
    uint32_t type; // InputEventRecord::Type
};

struct RemovedSpan
{
    int64_t startUs;
    int64_t endUs;
    bool pause; // else a snip
};

struct Session
{
    QSize frameSize{160, 100};
    int frameCount = 20;
    // Frames followed by a pause, with the pause's length in microseconds.
    std::vector<std::pair<int, int64_t>> pauseAfterFrame;
    // How long after its 100 ms mark each frame from the second on is
    // grabbed, as the capture loop grabs just after its deadlines; the
    // first frame stands from the recording's start until the second.
    int64_t grabDelayUs = 0;
    std::vector<RemovedSpan> edits;
    std::vector<MouseEvent> events;
    bool writeEventLog = true;
    // One entry per raw frame's 100 ms of sound on the pause-free timeline:
    // true a 440 Hz tone, false silence. Empty: no WAV file.
    std::vector<bool> audioBlocks;
};

// The solid colour of raw frame i: far apart from its neighbours, never blue.
QColor frameColour(int index);

// Start time of every raw frame.
std::vector<int64_t> frameStartTimes(const Session &session);
// When every raw frame was grabbed: its start, the first frame's one grab
// delay after the recording's start.
std::vector<int64_t> grabTimes(const Session &session);

// Writes the session's files into folder; returns the raw video's path.
QString write(const QString &folder, const Session &session);
QString audioFile(const QString &folder);
QString eventLogFile(const QString &folder);

// The raw frame indices that the edited timeline shows, in order: frames
// whose start lies inside a removed span are left out.
std::vector<int> expectedFrames(const Session &session);

// Tone blocks alternating with silence, one per frame: tone on frames where
// (i / run) is even.
std::vector<bool> toneBlocks(int frames, int run);

} // namespace SessionFixture
