#pragma once

#include "core/DecoderPosition.h"
#include "core/FrameInfo.h"
#include "core/RLEImageDecompressor.h"
#include "core/KeyFrameIndexEntry.h"
#include "core/PerformanceProbe.h"
#include "core/RawVideoChunk.h"
#include "core/RawVideoHeader.h"
#include "core/VideoDecoder.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QImage>

#include <memory>
#include <vector>

// Reads a raw video file back: verifies the header, indexes the key frames
// from their forward links and hands out frames one after another or by
// time. Nothing read from the file past the signed header is trusted: chunk,
// payload and image sizes are bounded by the file and by the header's
// frame size, and the reader holds one frame's pixels at a time.
// Used by one thread at a time (post-processing or the preview); no locks.
class VideoDecoderRleDiff : public VideoDecoder
{
public:
    // What a capture can produce: a frame's side is an X11 screen
    // coordinate, which the file's own region fields also hold as signed
    // 16-bit numbers; a frame is at most the largest screen an X server
    // composes (16384 x 16384) in 32-bit pixels. A header outside these is
    // refused before anything is allocated for it.
    static constexpr qint32 MaxFrameSide = 32767;
    static constexpr qint64 MaxFrameBufferBytes = qint64(1) << 30;

    explicit VideoDecoderRleDiff(const QString &fileName);
    ~VideoDecoderRleDiff() override;

    bool open(const QString &fileName);
    // The result of opening: 0, 3 to 8, 9 or 109.
    ErrorCodes::ErrorCode errorCode() const { return openError; }
    // The file passed only as the older version 2.
    bool isCompatibilityMode() const { return compatibilityMode; }
    TimeUtils::TimeCode durationTimeCode() const;
    const std::vector<KeyFrameIndexEntry> &keyFrameIndex() const { return keyFrames; }

    // The next frame; at the end or after an error the last frame again with
    // error set.
    void readNextFrame(QImage &image, FrameInfo &info, ErrorCodes::ErrorCode &error);
    // The frame that stands at a time.
    void getFrame(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info, ErrorCodes::ErrorCode &error);
    // Makes the frame that stands at a time the current one.
    void seekToTime(const TimeUtils::TimeCode &time);
    void savePosition(DecoderPosition &position) const;
    void restorePosition(const DecoderPosition &position);

    void close() override;
    bool isOk() const override;
    double frameRate() const override;
    QSize frameSize() const override;
    double duration() const override;
    qint64 frameCount() const override;
    // Frames come through readNextFrame and getFrame.
    void readFrame(QImage &, ErrorCodes::ErrorCode *) override {}
    void seekToFrame(qint64 frame) override;
    QString fileName() const override;
    bool atEnd() const override;

private:
    void loadKeyFrameIndex();
    qsizetype findKeyFrameByIndex(qint64 frame) const;
    qsizetype findKeyFrameByTime(TimeUtils::PrecisionTimeStamp time) const;
    void seekToKeyFrame(qsizetype key);
    void rewind();
    bool seekDevice(qint64 position);
    bool readFrameHeader(KeyFrameRecord &record, bool &isKey, qint64 &endPosition, ErrorCodes::ErrorCode &error);
    enum class LookUpStep { Read, EndOfData, Failed };
    LookUpStep decodeForLookUp(const TimeUtils::TimeCode &time, ErrorCodes::ErrorCode &error);
    void decodeFramePayload(const KeyFrameRecord &record, bool isKey, qint64 endPosition,
                            ErrorCodes::ErrorCode &error);
    void decodeNextFrame(ErrorCodes::ErrorCode &error);
    void getFrameLagging(TimeUtils::PrecisionTimeStamp target, const TimeUtils::TimeCode &time, QImage &image,
                         FrameInfo &info, ErrorCodes::ErrorCode &error);
    bool skipToKeyFrameNear(TimeUtils::PrecisionTimeStamp target, ErrorCodes::ErrorCode &error);
    FrameInfo frameInfoFromRecord(const KeyFrameRecord &record, bool isKey) const;
    void snapInterval(FrameInfo &info) const;
    // Whether the chunk after the one ending at endPosition is a difference;
    // the read position stays.
    bool differenceFollows(qint64 endPosition);
    // A key frame that stands still and that no difference builds on is only
    // ever handed out in grey: greyed where it lies, it is held once. False
    // when it could not be greyed there.
    bool greyWorkingImage();
    void noteGreyedInPlace(const QImage &image);
    // Hands out a frame; one that stood still longer than a stall in grey.
    // A grey frame that cannot be made is error 101 with a null image.
    void handOut(const QImage &source, const FrameInfo &sourceInfo, QImage &image, FrameInfo &info,
                 ErrorCodes::ErrorCode &error);
    TimeUtils::PrecisionTimeStamp nominalInterval() const;
    qint64 fileSize() const;

    std::unique_ptr<QFile> file;
    QDataStream stream;
    std::unique_ptr<RLEImageDecompressor> decompressor;
    RawVideoHeader header;
    KeyFrameRecord lastKeyRecord;
    bool compatibilityMode = false;
    FrameInfo shownInfo;
    QImage shownImage;
    qint64 frameIndex = -1;
    FrameInfo currentInfo;
    TimeUtils::PrecisionTimeStamp frameTime;
    QImage workingImage;
    // The last frame handed out in grey, and the cache key of the frame it
    // was made from.
    QImage greyImage;
    qint64 greySource = 0;
    // The cache keys of the last two frames greyed where they lie.
    qint64 greyedInPlace[2] = {0, 0};
    // While the working image is the key frame at this chunk as decoded
    // (nothing applied to it since), where its payload was read to and
    // whether it was greyed; -1 otherwise. A seek back to that key frame
    // takes the image again rather than decoding a second copy beside the
    // one the caller may still hold.
    qint64 workingKeyPosition = -1;
    qint64 workingKeyEnd = -1;
    bool workingKeyGreyed = false;
    std::vector<KeyFrameIndexEntry> keyFrames;
    // Set when a frame of the current key interval could not be applied, so
    // that later difference frames report 106 instead of drawing on the wrong
    // image; the next key frame clears it.
    bool differenceChainBroken = false;
    PerformanceProbe getFrameProbe{QStringLiteral("getFrame (overall)")};
    PerformanceProbe readHeaderProbe{QStringLiteral("read header")};
    PerformanceProbe readFrameDataProbe{QStringLiteral("read frame data")};
    PerformanceProbe decompressFrameProbe{QStringLiteral("decompress frame")};
    PerformanceProbe findSeekPointProbe{QStringLiteral("find seek point")};
    PerformanceProbe rleProbe{QStringLiteral("rle (incl IO)")};
    ErrorCodes::ErrorCode openError = ErrorCodes::NoError;
};
