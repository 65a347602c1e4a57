#pragma once

#include "core/TimeUtils.h"

#include <QImage>

// A saved reading position of the raw video reader, put back with
// VideoDecoderRleDiff::restorePosition. A plain value.
struct DecoderPosition
{
    qint64 filePosition = 0;
    QImage workingImage;
    TimeUtils::PrecisionTimeStamp frameTime;
    qint64 frameIndex = -1;
    TimeUtils::PrecisionTimeStamp interval;
};
