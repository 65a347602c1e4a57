#pragma once

#include "core/ErrorCodes.h"

#include <QSize>
#include <QString>

class QImage;

// A video reader: the raw capture file and the legacy inputs. Used by one
// thread at a time.
class VideoDecoder
{
public:
    virtual ~VideoDecoder() = default;
    virtual void close() = 0;
    virtual bool isOk() const = 0;
    virtual double frameRate() const = 0;
    virtual QSize frameSize() const = 0;
    // Seconds.
    virtual double duration() const = 0;
    virtual qint64 frameCount() const = 0;
    virtual void readFrame(QImage &image, ErrorCodes::ErrorCode *error) = 0;
    // Positions so that the next frame read is the given one.
    virtual void seekToFrame(qint64 frame) = 0;
    virtual QString fileName() const = 0;
    virtual bool atEnd() const = 0;
};
