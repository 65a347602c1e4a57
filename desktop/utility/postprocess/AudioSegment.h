#pragma once

#include "core/AudioFormat.h"
#include "core/TimeCode.h"

#include <QFile>

#include <memory>

// One audio file placed on the pause-free timeline of a recording: the
// microphone recording, a re-recorded take or an inserted silence. Its file
// stays open read-only while the segment exists. Owned by its AudioTrack.
struct AudioSegment
{
    TimeUtils::TimeCode start;
    TimeUtils::TimeCode end;  // start plus the file's playing time, in whole frames
    std::unique_ptr<QFile> file;
    qint64 dataOffset = 0;    // the first sample, right after the WAV header
    AudioFormat format;
    bool silence = false;
};
