#pragma once

#include <QSize>
#include <QString>

class QImage;

// A video writer: the raw capture file and the post-processor's outputs.
// Used by one thread at a time.
class VideoEncoderEx
{
public:
    virtual ~VideoEncoderEx() = default;
    virtual void addFrame(const QImage &image) = 0;
    // Finalises and closes the output. False when writing its closing parts
    // failed or no output was open: the file is then not a complete one.
    virtual bool finish() = 0;
    // Stops so that the output can be continued later.
    virtual void suspend() = 0;
    virtual bool isOk() const = 0;
    virtual QString fileName() const = 0;
    virtual int frameCount() const = 0;
    virtual QSize frameSize() const = 0;
    // Bytes and seconds written in this session; untouched when not tracked.
    virtual void sessionStats(quint64 &bytes, float &seconds) const
    {
        Q_UNUSED(bytes);
        Q_UNUSED(seconds);
    }
    // Bits per second, or -1 when not tracked.
    virtual int bitRate() const { return -1; }
};
