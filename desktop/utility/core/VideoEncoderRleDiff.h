#pragma once

#include "core/FrameInfo.h"
#include "core/RawVideoChunk.h"
#include "core/RawVideoHeader.h"
#include "core/TimeUtils.h"
#include "core/VideoEncoderEx.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QImage>

#include <memory>

// Writes the raw video file (extension "rle") of a recording: run-length
// coded key frames every few seconds with difference frames between them,
// each with its timing, cursor and region; key chunks are linked by forward
// distances and the header is signed when the file is finished.
// Created, fed, finished and destroyed on the capture thread.
class VideoEncoderRleDiff : public VideoEncoderEx
{
public:
    // Longest time a stretch of difference frames may cover, in microseconds.
    static constexpr qint64 keyFrameMaxInterval = 3000000;

    // Opens the output at once; fps must be at least 1.
    VideoEncoderRleDiff(const QString &fileName, int fps);
    ~VideoEncoderRleDiff() override;

    void appendFrame(const QImage &image, const FrameInfo &info);
    // Adds time spent paused; called after the first frame after a pause.
    void addPausedTime(const TimeUtils::PrecisionTimeStamp &paused);
    // The intervals minus paused time; up to date after opening and finishing.
    TimeUtils::TimeCode duration() const;
    // The intervals, pauses included, at the file's rate.
    TimeUtils::TimeCode syncDuration() const;

    // Frames come only through appendFrame.
    void addFrame(const QImage &) override {}
    bool finish() override;
    void suspend() override {}
    bool isOk() const override;
    QString fileName() const override;
    int frameCount() const override;
    QSize frameSize() const override;
    void sessionStats(quint64 &bytes, float &seconds) const override;
    int bitRate() const override;

private:
    void open(const QString &fileName, int fps);
    void release();
    void updateHeader();
    void writeDifferenceFrame(const QImage &image, const FrameInfo &info);
    void writeKeyFrame(const QImage &image, const FrameInfo &info, TimeUtils::PrecisionTimeStamp syncTime);
    FrameRecord buildFrameRecord(const FrameInfo &info, quint16 tag) const;
    // Codes data into payloadBuffer, as its difference to previous when given.
    qint64 compressToPayload(const uchar *data, qsizetype size, const uchar *previous = nullptr);
    void linkPreviousKeyFrame(qint64 position);
    void noteFrameWritten(const QImage &image);
    void updateBitRate(quint64 bytes, TimeUtils::PrecisionTimeStamp interval);

    std::unique_ptr<QFile> file;
    QDataStream stream; // raw bytes only
    QImage previousFrame;
    qint64 lastKeyChunkPosition = 0;
    TimeUtils::PrecisionTimeStamp lastKeySyncTime;
    TimeUtils::PrecisionTimeStamp timeSinceKeyFrame;
    TimeUtils::PrecisionTimeStamp pausedTime;
    QByteArray payloadBuffer; // reused for every frame
    RawVideoHeader header;
    quint64 sessionBytes = 0;
    float sessionSeconds = 0;
    quint64 windowBytes = 0;
    float windowSeconds = 0;
    int currentBitRate = 0;
    int keyFrameCount = 0;
};
