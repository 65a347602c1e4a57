#pragma once

#include "core/TimeUtils.h"

#include <QMetaType>
#include <QRect>

// What travels with each frame between the capture engine, the raw video
// writer and reader, and post-processing. A plain value.
struct FrameInfo
{
    // How long the frame stands, in microseconds.
    TimeUtils::PrecisionTimeStamp interval;
    // Set on the first frame after a pause: it starts a new key frame.
    bool forceKey = false;
    int cursorX = 0;
    int cursorY = 0;
    // Captured screen region.
    QRect region;
    // Cursor position relative to the region, filled by the reader.
    double cursorFractionX = 0.0;
    double cursorFractionY = 0.0;
    // Filled by the reader: the frame was stored as a key frame, and its stored
    // sync time (0 for difference frames).
    bool isKeyFrame = false;
    TimeUtils::PrecisionTimeStamp syncTime;
};

Q_DECLARE_METATYPE(FrameInfo)
