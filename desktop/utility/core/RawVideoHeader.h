#pragma once

#include "core/BinaryFileHeader.h"
#include "core/TimeUtils.h"

// The 88-byte header of the raw video file: the signed binary file header
// with the video's totals from offset 32. Kept in memory by the writer and
// the reader and written as is.
class RawVideoHeader : public BinaryFileHeader
{
public:
    static constexpr int Size = 88;
    static constexpr quint8 FormatId = 1;
    static constexpr quint8 FormatVersion = 3;
    static constexpr quint8 CompatibleVersion = 2;
    // QImage::Format_RGB32; -1 until a frame was written.
    static constexpr qint32 PixelFormatRgb32 = 4;
    static constexpr qint32 NoPixelFormat = -1;

    RawVideoHeader() : BinaryFileHeader(Size) {}

    qint64 frameCount() const { return fieldAt<qint64>(32); }
    void setFrameCount(qint64 value) { setFieldAt<qint64>(32, value); }
    // Microseconds per frame at the nominal rate.
    qint64 nominalInterval() const { return fieldAt<qint64>(40); }
    void setNominalInterval(qint64 value) { setFieldAt<qint64>(40, value); }
    // Microseconds: every frame's interval, pauses included.
    qint64 duration() const { return fieldAt<qint64>(48); }
    void setDuration(qint64 value) { setFieldAt<qint64>(48, value); }
    // The duration without the paused time.
    TimeUtils::TimeCode durationTimeCode() const;
    void setDurationTimeCode(const TimeUtils::TimeCode &time);
    quint32 fps() const { return fieldAt<quint32>(68); }
    void setFps(quint32 value) { setFieldAt<quint32>(68, value); }
    qint32 largestHeight() const { return fieldAt<qint32>(72); }
    void setLargestHeight(qint32 value) { setFieldAt<qint32>(72, value); }
    qint32 largestWidth() const { return fieldAt<qint32>(76); }
    void setLargestWidth(qint32 value) { setFieldAt<qint32>(76, value); }
    qint32 pixelFormat() const { return fieldAt<qint32>(80); }
    void setPixelFormat(qint32 value) { setFieldAt<qint32>(80, value); }
};
