#pragma once

#include "core/TimeUtils.h"

// One key frame of a raw video file, found by following the key chunks'
// forward links.
struct KeyFrameIndexEntry
{
    qint64 filePosition = 0; // start of the key chunk
    qint64 frameIndex = 0;
    TimeUtils::PrecisionTimeStamp syncTime;
};
