#include "core/VideoDecoderRleDiff.h"

#include "core/ErrorLog.h"
#include "core/RleCodec.h"

#include <cstdlib>
#include <new>

using TimeUtils::PrecisionTimeStamp;

namespace {

// Adds the time spent in its scope to a probe.
class ProbeTimer
{
public:
    explicit ProbeTimer(PerformanceProbe &probe) : probe(probe), start(TimeUtils::performanceCounter()) {}
    ~ProbeTimer() { probe.addSample(TimeUtils::performanceCounter() - start); }

private:
    PerformanceProbe &probe;
    int64_t start;
};

// Times and indices from an unsigned part of the file are kept where
// arithmetic on them cannot overflow; sound files stay far inside.
constexpr qint64 LargestStoredValue = qint64(1) << 62;

KeyFrameRecord clampedKeyRecord(KeyFrameRecord record)
{
    record.syncTime = qBound<qint64>(0, record.syncTime, LargestStoredValue);
    record.frameIndex = qBound<qint64>(0, record.frameIndex, LargestStoredValue);
    return record;
}

// Frames that stood for more than a second (a stalled capture) are shown in grey.
constexpr qint64 StallIntervalUs = 1000000;

bool standsStill(const FrameInfo &info)
{
    return info.interval.toMicroseconds() > StallIntervalUs && !info.forceKey;
}

// Greys 32-bit pixels where they lie: an image held only here is not copied.
void greyPixels(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int g = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) / 32;
            line[x] = qRgb(g, g, g);
        }
    }
}

QImage greyed(const QImage &source)
{
    QImage grey = source.convertToFormat(QImage::Format_RGB32);
    greyPixels(grey);
    return grey;
}

} // namespace

VideoDecoderRleDiff::VideoDecoderRleDiff(const QString &fileName)
{
    open(fileName);
}

VideoDecoderRleDiff::~VideoDecoderRleDiff()
{
    if (ErrorLog *log = ErrorLog::instance()) {
        for (const PerformanceProbe *probe : {&getFrameProbe, &readHeaderProbe, &readFrameDataProbe,
                                              &decompressFrameProbe, &findSeekPointProbe, &rleProbe})
            log->write(probe->toString());
    }
    close();
}

bool VideoDecoderRleDiff::open(const QString &fileName)
{
    openError = ErrorCodes::NoError;
    close();
    file.reset(new (std::nothrow) QFile(fileName));
    if (!file) {
        openError = ErrorCodes::DecoderCreationFailed;
        close();
        return false;
    }
    file->open(QIODevice::ReadOnly); // a failure shows in the header check
    stream.setDevice(file.get());

    compatibilityMode = false;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    if (readBinaryFileHeader(file.get(), RawVideoHeader::FormatId, RawVideoHeader::FormatVersion, header, error)) {
        trace(QStringLiteral("Raw video file verification passed"));
    } else {
        ErrorCodes::ErrorCode olderError = ErrorCodes::NoError;
        if (readBinaryFileHeader(file.get(), RawVideoHeader::FormatId, RawVideoHeader::CompatibleVersion, header,
                                 olderError)) {
            trace(QStringLiteral("Raw video file verification passed in compatibility mode"));
            compatibilityMode = true;
        } else {
            reportError(QStringLiteral("Raw video failed verification, error code: %1").arg(error), false);
            openError = error;
            close();
            return false;
        }
    }

    if (header.pixelFormat() != RawVideoHeader::PixelFormatRgb32) {
        reportError(QStringLiteral("Unexpected raw video format: %1").arg(header.pixelFormat()), false);
        openError = ErrorCodes::UnexpectedPixelFormat;
        close();
        return false;
    }
    // The signature proves the header is whole, not that its values are sane.
    // Each side is bounded before the product is taken, so that it cannot
    // overflow.
    const qint32 width = header.largestWidth();
    const qint32 height = header.largestHeight();
    const bool sidesFit = width > 0 && height > 0 && width <= MaxFrameSide && height <= MaxFrameSide;
    const qint64 bufferBytes = sidesFit ? qint64(width) * qint64(height) * 4 : 0;
    if (!sidesFit || bufferBytes > MaxFrameBufferBytes) {
        reportError(QStringLiteral("Raw video frame size %1x%2 is beyond what a capture can produce "
                                   "(at most %3 pixels a side and %4 bytes a frame)")
                        .arg(width)
                        .arg(height)
                        .arg(MaxFrameSide)
                        .arg(MaxFrameBufferBytes),
                    false);
        openError = ErrorCodes::UnexpectedPixelFormat;
        close();
        return false;
    }
    if (header.fps() == 0 || header.nominalInterval() <= 0 || header.nominalInterval() > 1000000) {
        reportError(QStringLiteral("Unexpected raw video rate %1 with a frame interval of %2 us")
                        .arg(header.fps())
                        .arg(header.nominalInterval()),
                    false);
        openError = ErrorCodes::UnexpectedPixelFormat;
        close();
        return false;
    }
    trace(QStringLiteral("Loading raw video file with duration: %1, actual raw frames: %2")
              .arg(header.duration())
              .arg(header.frameCount()));

    // Frame buffers are made frame by frame, each as large as its frame.
    decompressor.reset(createRleImageDecompressor());
    if (!decompressor) {
        openError = ErrorCodes::DecoderCreationFailed;
        close();
        return false;
    }
    loadKeyFrameIndex();
    rewind();
    return true;
}

void VideoDecoderRleDiff::close()
{
    stream.setDevice(nullptr);
    file.reset();
    header = RawVideoHeader();
    decompressor.reset();
    keyFrames.clear();
    workingImage = shownImage = greyImage = QImage();
    greySource = greyedInPlace[0] = greyedInPlace[1] = 0;
    workingKeyPosition = -1;
}

void VideoDecoderRleDiff::loadKeyFrameIndex()
{
    keyFrames.clear();
    if (!seekDevice(RawVideoHeader::Size) || file->pos() <= 0) {
        reportError(QStringLiteral("Error loading key frames"), false);
        return;
    }
    for (;;) {
        const qint64 position = file->pos();
        uchar bytes[ChunkHeader::Size + KeyFrameRecord::Size];
        if (file->read(reinterpret_cast<char *>(bytes), sizeof bytes) < qint64(sizeof bytes))
            break;
        const ChunkHeader chunk = ChunkHeader::read(bytes);
        const KeyFrameRecord record = clampedKeyRecord(KeyFrameRecord::read(bytes + ChunkHeader::Size));
        if (chunk.tag != ChunkHeader::KeyTag || record.tag != ChunkHeader::KeyTag) {
            reportError(QStringLiteral("Corrupted key frame data encountered"), false);
            return;
        }
        if (!keyFrames.empty() && record.frameIndex <= keyFrames.back().frameIndex) {
            reportError(QStringLiteral("Out of sequence key frame encountered"), false);
            return;
        }
        keyFrames.push_back({position, record.frameIndex, PrecisionTimeStamp(record.syncTime)});
        if (!file->seek(position + record.nextKeyDistance))
            break;
        if (file->pos() <= position) {
            reportError(QStringLiteral("Error loading key frames"), false);
            return;
        }
    }
    trace(QStringLiteral("Loaded %1 key frames").arg(keyFrames.size()));
}

namespace {
// The last entry whose key is at most the target, entry 0 for a target before
// every key, -1 for an empty index.
template<typename Entries, typename Key, typename KeyOf>
qsizetype findLastAtMost(const Entries &entries, const Key &target, KeyOf keyOf)
{
    if (entries.empty())
        return -1;
    qsizetype low = 0;
    qsizetype high = qsizetype(entries.size());
    while (high - low >= 2) {
        const qsizetype middle = low + (high - low) / 2;
        const Key key = keyOf(entries[middle]);
        if (target < key)
            high = middle;
        else if (target == key)
            return middle;
        else
            low = middle;
    }
    return low;
}
} // namespace

qsizetype VideoDecoderRleDiff::findKeyFrameByIndex(qint64 frame) const
{
    return findLastAtMost(keyFrames, frame, [](const KeyFrameIndexEntry &entry) { return entry.frameIndex; });
}

qsizetype VideoDecoderRleDiff::findKeyFrameByTime(PrecisionTimeStamp time) const
{
    return findLastAtMost(keyFrames, time, [](const KeyFrameIndexEntry &entry) { return entry.syncTime; });
}

bool VideoDecoderRleDiff::seekDevice(qint64 position)
{
    return file && file->seek(position);
}

qint64 VideoDecoderRleDiff::fileSize() const
{
    return file ? file->size() : 0;
}

PrecisionTimeStamp VideoDecoderRleDiff::nominalInterval() const
{
    return PrecisionTimeStamp(header.nominalInterval());
}

void VideoDecoderRleDiff::rewind()
{
    workingImage = QImage();
    workingKeyPosition = -1;
    frameIndex = -1;
    frameTime = PrecisionTimeStamp();
    currentInfo.interval = PrecisionTimeStamp();
    seekDevice(RawVideoHeader::Size);
}

void VideoDecoderRleDiff::seekToKeyFrame(qsizetype key)
{
    if (key < 0 || key >= qsizetype(keyFrames.size())) {
        trace(QStringLiteral("Invalid key frame index %1").arg(key));
        return;
    }
    seekDevice(keyFrames[key].filePosition);
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    decodeNextFrame(error);
}

FrameInfo VideoDecoderRleDiff::frameInfoFromRecord(const KeyFrameRecord &record, bool isKey) const
{
    FrameInfo info;
    info.interval = PrecisionTimeStamp(qint64(record.intervalDelta) + header.nominalInterval());
    info.forceKey = (record.forceKey & 1) != 0;
    info.cursorX = record.cursorX;
    info.cursorY = record.cursorY;
    info.region = QRect(record.regionLeft, record.regionTop, record.regionWidth, record.regionHeight);
    if (record.regionWidth != 0)
        info.cursorFractionX = double(record.cursorX - record.regionLeft) / record.regionWidth;
    if (record.regionHeight != 0)
        info.cursorFractionY = double(record.cursorY - record.regionTop) / record.regionHeight;
    info.isKeyFrame = isKey;
    info.syncTime = isKey ? PrecisionTimeStamp(record.syncTime) : PrecisionTimeStamp();
    return info;
}

void VideoDecoderRleDiff::snapInterval(FrameInfo &info) const
{
    if (qAbs((info.interval - nominalInterval()).toMicroseconds()) < 100)
        info.interval = nominalInterval();
}

bool VideoDecoderRleDiff::readFrameHeader(KeyFrameRecord &record, bool &isKey, qint64 &endPosition,
                                          ErrorCodes::ErrorCode &error)
{
    ProbeTimer timer(readHeaderProbe);
    const qint64 position = file ? file->pos() : 0;
    if (!file || position + 32 >= fileSize()) {
        error = ErrorCodes::NoFrame;
        return false;
    }
    uchar chunkBytes[ChunkHeader::Size];
    const qint64 got = file->read(reinterpret_cast<char *>(chunkBytes), sizeof chunkBytes);
    if (got <= 0) {
        error = ErrorCodes::NoFrame;
        return false;
    }
    if (got < ChunkHeader::Size) {
        error = ErrorCodes::ChunkHeaderTooShort;
        return false;
    }
    const ChunkHeader chunk = ChunkHeader::read(chunkBytes);
    endPosition = position + ChunkHeader::Size + chunk.size;

    // A record that cannot be read whole breaks the chain of differences:
    // later difference frames would apply to the wrong image. Reading goes on
    // at the next chunk.
    auto recordFailed = [&]() {
        error = ErrorCodes::FrameReadFailed;
        differenceChainBroken = true;
        seekDevice(qMin(endPosition, fileSize()));
        return false;
    };

    if (compatibilityMode)
        shownInfo = currentInfo;
    if (chunk.tag == ChunkHeader::KeyTag) {
        uchar bytes[KeyFrameRecord::Size];
        if (chunk.size < quint32(KeyFrameRecord::Size)
            || file->read(reinterpret_cast<char *>(bytes), sizeof bytes) != qint64(sizeof bytes))
            return recordFailed();
        const KeyFrameRecord key = clampedKeyRecord(KeyFrameRecord::read(bytes));
        // A key frame is never wider than the widest frame of the file.
        if (key.tag != ChunkHeader::KeyTag || key.imageWidth <= 0 || key.imageWidth > header.largestWidth())
            return recordFailed();
        record = key;
        lastKeyRecord = key;
        frameTime = PrecisionTimeStamp(key.syncTime);
        // Read again after a seek back to it, the image it gave stays: it is
        // taken again rather than decoded anew.
        if (key.frameIndex != frameIndex + 1 && position != workingKeyPosition)
            workingImage = QImage();
        frameIndex = key.frameIndex;
        currentInfo = frameInfoFromRecord(key, true);
        isKey = true;
    } else if (chunk.tag == ChunkHeader::DifferenceTag) {
        uchar bytes[FrameRecord::Size];
        if (chunk.size < quint32(FrameRecord::Size)
            || file->read(reinterpret_cast<char *>(bytes), sizeof bytes) != qint64(sizeof bytes))
            return recordFailed();
        const FrameRecord difference = FrameRecord::read(bytes);
        if (difference.tag != ChunkHeader::DifferenceTag)
            return recordFailed();
        record = KeyFrameRecord();
        static_cast<FrameRecord &>(record) = difference;
        if (!compatibilityMode) {
            frameTime += currentInfo.interval;
            currentInfo = frameInfoFromRecord(record, false);
        }
        ++frameIndex;
        isKey = false;
    } else {
        error = ErrorCodes::UnknownChunkType;
        differenceChainBroken = true;
        return false;
    }
    snapInterval(currentInfo);
    if (compatibilityMode) {
        // Version 2 stored each frame's interval one frame late.
        if (!isKey)
            frameTime += currentInfo.interval;
        currentInfo = frameInfoFromRecord(record, isKey);
    }
    return true;
}

void VideoDecoderRleDiff::decodeFramePayload(const KeyFrameRecord &record, bool isKey, qint64 endPosition,
                                             ErrorCodes::ErrorCode &error)
{
    // The payload never reaches beyond its chunk or the file.
    const qint64 position = file->pos();
    const qint64 payloadBytes =
        qBound<qint64>(0, qMin<qint64>(record.payloadSize, qMin(endPosition, fileSize()) - position), fileSize());
    const auto format = QImage::Format(header.pixelFormat());

    if (isKey) {
        ProbeTimer timer(decompressFrameProbe);
        trace(QStringLiteral("    decoding key frame %1").arg(frameIndex));
        const qint64 chunkPosition = position - ChunkHeader::Size - KeyFrameRecord::Size;
        // The key frame the working image was decoded from, read again after
        // a seek back to it (the caller may still hold that image).
        const bool again = chunkPosition == workingKeyPosition && !workingImage.isNull();
        // The previous frame is only handed out from now on: in its grey
        // form when it was handed out grey, so that its pixels are not held
        // twice. No frame stands before a key frame sought.
        if (compatibilityMode)
            shownImage = again ? QImage()
                               : !greyImage.isNull() && greySource == workingImage.cacheKey() ? greyImage
                                                                                               : workingImage;
        else
            greyImage = QImage();
        if (again) {
            // The same pixels would come out: the image is taken as it is,
            // grey where it was greyed, and reading goes on where it did.
            differenceChainBroken = false;
            if (workingKeyGreyed)
                noteGreyedInPlace(workingImage);
            seekDevice(workingKeyEnd);
            return;
        }
        // The previous frame's pixels go before the next frame's are made.
        workingImage = QImage();
        workingKeyPosition = -1;
        // A frame is never higher than the file's highest frame: its width
        // and the header's height bound what it may decode to.
        const qint64 width = record.imageWidth;
        const qint64 rows = header.largestHeight();
        qint64 decodedWords = 0;
        auto *pixels = static_cast<uchar *>(std::malloc(std::size_t(width * rows * 4)));
        if (pixels) {
            ProbeTimer rleTimer(rleProbe);
            decodedWords = decompressor->decompress(pixels, width * rows * 4, file.get(), payloadBytes) / 4;
        }
        // The height is what the payload actually held, in whole rows.
        const qint64 height = decodedWords / width;
        if (height <= 0) {
            std::free(pixels);
            differenceChainBroken = true;
            error = ErrorCodes::FrameReadFailed;
        } else {
            // Decoded in place and given to the image as they are, shrunk to
            // the rows the payload held: one buffer, the frame's size.
            if (height < rows) {
                if (auto *fitted = static_cast<uchar *>(std::realloc(pixels, std::size_t(width * height * 4))))
                    pixels = fitted;
            }
            workingImage = QImage(pixels, int(width), int(height), qsizetype(width) * 4, format,
                                  [](void *data) { std::free(data); }, pixels);
            differenceChainBroken = workingImage.isNull();
            if (workingImage.isNull()) {
                std::free(pixels);
                error = ErrorCodes::FrameReadFailed;
            } else {
                workingKeyGreyed = standsStill(currentInfo) && !differenceFollows(endPosition) && greyWorkingImage();
                workingKeyPosition = chunkPosition;
                workingKeyEnd = file->pos();
            }
        }
    } else {
        // The working image is no longer the key frame as decoded.
        workingKeyPosition = -1;
        ProbeTimer timer(readFrameDataProbe);
        trace(QStringLiteral("    decoding incremental frame %1").arg(frameIndex));
        const qint64 width = lastKeyRecord.imageWidth;
        const bool chained = !differenceChainBroken && !workingImage.isNull() && width > 0
            && workingImage.width() == width;
        qint64 decodedWords = 0;
        if (chained) {
            // Decoded straight onto the image, which changes only when the
            // difference covers it exactly; one word more than the image is
            // enough to tell a difference that covers more.
            QImage before;
            if (compatibilityMode)
                before = workingImage;
            ProbeTimer rleTimer(rleProbe);
            decodedWords = decompressor->decompressAdding(reinterpret_cast<quint32 *>(workingImage.bits()),
                                                          workingImage.sizeInBytes(),
                                                          workingImage.sizeInBytes() + 4, file.get(), payloadBytes)
                / 4;
            if (compatibilityMode && decodedWords * 4 == workingImage.sizeInBytes())
                shownImage = before;
        } else {
            // Nothing to apply it to: the payload is passed over.
            seekDevice(position + payloadBytes);
        }
        const bool fits = chained && decodedWords * 4 == workingImage.sizeInBytes();
        if (!fits) {
            trace(QStringLiteral("is null: %1, prev size %2x%3, size %4x%5")
                      .arg(workingImage.isNull())
                      .arg(workingImage.width())
                      .arg(workingImage.height())
                      .arg(width)
                      .arg(width > 0 ? decodedWords / width : 0));
            differenceChainBroken = true;
            error = ErrorCodes::NoPreviousImage;
        }
    }
    if (file->pos() != endPosition)
        trace(QStringLiteral("Bad file pos in decoder. At %1, expected %2").arg(file->pos()).arg(endPosition));
}

void VideoDecoderRleDiff::decodeNextFrame(ErrorCodes::ErrorCode &error)
{
    trace(QStringLiteral("attempting to access frame %1").arg(frameIndex + 1));
    KeyFrameRecord record;
    bool isKey = false;
    qint64 endPosition = 0;
    if (!readFrameHeader(record, isKey, endPosition, error)) {
        if (error == ErrorCodes::NoFrame)
            return;
        if (error == ErrorCodes::UnknownChunkType) {
            trace(QStringLiteral("Skipping unknown frame type, size: %1").arg(endPosition - file->pos()));
            seekDevice(endPosition);
            return;
        }
        reportError(QStringLiteral("unexpected error loading frame: %1").arg(error), false);
        return;
    }
    decodeFramePayload(record, isKey, endPosition, error);
}

bool VideoDecoderRleDiff::differenceFollows(qint64 endPosition)
{
    const qint64 resume = file->pos();
    uchar bytes[ChunkHeader::Size];
    const bool follows = endPosition + ChunkHeader::Size <= fileSize() && seekDevice(endPosition)
        && file->read(reinterpret_cast<char *>(bytes), sizeof bytes) == qint64(sizeof bytes)
        && ChunkHeader::read(bytes).tag == ChunkHeader::DifferenceTag;
    seekDevice(resume);
    return follows;
}

bool VideoDecoderRleDiff::greyWorkingImage()
{
    const QImage::Format format = workingImage.format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32) || !workingImage.isDetached())
        return false;
    greyPixels(workingImage);
    workingImage.reinterpretAsFormat(QImage::Format_RGB32);
    noteGreyedInPlace(workingImage);
    return true;
}

void VideoDecoderRleDiff::noteGreyedInPlace(const QImage &image)
{
    // In version 2 it stays on as the frame before the next one.
    if (greyedInPlace[0] == image.cacheKey())
        return;
    greyedInPlace[1] = greyedInPlace[0];
    greyedInPlace[0] = image.cacheKey();
}

void VideoDecoderRleDiff::handOut(const QImage &source, const FrameInfo &sourceInfo, QImage &image,
                                  FrameInfo &info, ErrorCodes::ErrorCode &error)
{
    info = sourceInfo;
    const qint64 key = source.cacheKey();
    if (!standsStill(sourceInfo) || source.isNull() || key == greyedInPlace[0] || key == greyedInPlace[1]) {
        image = source;
        return;
    }
    // The same frame again: its grey is made once.
    if (!greyImage.isNull() && (key == greySource || key == greyImage.cacheKey())) {
        image = greyImage;
        return;
    }
    // One grey frame at a time: the last one, and the caller's copy of it,
    // go before the next is made.
    image = QImage();
    greyImage = QImage();
    greyImage = greyed(source);
    greySource = source.cacheKey();
    if (greyImage.isNull()) {
        error = ErrorCodes::FrameReadFailed; // no memory for it
        return;
    }
    image = greyImage;
}

void VideoDecoderRleDiff::readNextFrame(QImage &image, FrameInfo &info, ErrorCodes::ErrorCode &error)
{
    error = ErrorCodes::NoError;
    if (!file) {
        error = ErrorCodes::ReaderNotOpen;
        return;
    }
    decodeNextFrame(error);
    handOut(workingImage, currentInfo, image, info, error);
}

bool VideoDecoderRleDiff::skipToKeyFrameNear(PrecisionTimeStamp target, ErrorCodes::ErrorCode &error)
{
    const qsizetype key = findKeyFrameByTime(target);
    if (key < 1 || keyFrames[key].frameIndex <= frameIndex)
        return false;
    trace(QStringLiteral("trying to skip to nearest key"));
    seekDevice(keyFrames[key].filePosition);
    decodeNextFrame(error);
    return true;
}

void VideoDecoderRleDiff::getFrame(const TimeUtils::TimeCode &time, QImage &image, FrameInfo &info,
                                   ErrorCodes::ErrorCode &error)
{
    ProbeTimer timer(getFrameProbe);
    trace(QStringLiteral("  getting frame at %1").arg(time.toString()));
    error = ErrorCodes::NoError;
    if (!file) {
        error = ErrorCodes::ReaderNotOpen;
        return;
    }
    const PrecisionTimeStamp target = time.toPrecisionTimeStamp();
    if (compatibilityMode) {
        getFrameLagging(target, time, image, info, error);
        return;
    }
    const PrecisionTimeStamp start = frameTime;
    PrecisionTimeStamp end = start + currentInfo.interval;
    if (start <= target && target < end) {
        handOut(workingImage, currentInfo, image, info, error);
        return;
    }
    if (target < start) {
        seekToTime(time);
        handOut(workingImage, currentInfo, image, info, error);
        return;
    }
    if ((target - end).toMicroseconds() > 2 * header.nominalInterval() && skipToKeyFrameNear(target, error))
        end = frameTime + currentInfo.interval;

    int steps = 0;
    while (end <= target) {
        const LookUpStep step = decodeForLookUp(time, error);
        if (step == LookUpStep::EndOfData)
            break;
        if (step == LookUpStep::Failed)
            return;
        end = frameTime + currentInfo.interval;
        ++steps;
    }
    if (steps > 1)
        trace(QStringLiteral("frame advance iterations needed: %1").arg(steps));
    if (error == ErrorCodes::NoFrame && target <= frameTime + nominalInterval())
        error = ErrorCodes::NoError; // the last frame still stands at the target
    handOut(workingImage, currentInfo, image, info, error);
}

// Version 2: the frame handed out is the one before the decoding position.
void VideoDecoderRleDiff::getFrameLagging(PrecisionTimeStamp target, const TimeUtils::TimeCode &time, QImage &image,
                                          FrameInfo &info, ErrorCodes::ErrorCode &error)
{
    PrecisionTimeStamp end = frameTime;
    const PrecisionTimeStamp start = end - currentInfo.interval;
    if (start <= target && target < end && !shownImage.isNull()) {
        handOut(shownImage, shownInfo, image, info, error);
        return;
    }
    // Also when the lagging frame is unknown (the last decode jumped to a key
    // frame): decoding up to the target makes it the current frame.
    if (target < end) {
        seekToTime(time);
        handOut(workingImage, currentInfo, image, info, error);
        return;
    }
    if ((target - end).toMicroseconds() > 2 * header.nominalInterval() && skipToKeyFrameNear(target, error))
        end = frameTime;

    while (target >= end) {
        const LookUpStep step = decodeForLookUp(time, error);
        if (step == LookUpStep::EndOfData)
            break;
        if (step == LookUpStep::Failed)
            return;
        end = frameTime;
    }
    if (error == ErrorCodes::NoFrame) {
        if (target <= frameTime + nominalInterval())
            error = ErrorCodes::NoError;
        handOut(workingImage, currentInfo, image, info, error);
        return;
    }
    handOut(shownImage, shownInfo, image, info, error);
}

void VideoDecoderRleDiff::seekToTime(const TimeUtils::TimeCode &time)
{
    ProbeTimer timer(findSeekPointProbe);
    trace(QStringLiteral("decoder seeking to time %1").arg(time.toString()));
    if (!file)
        return;
    const PrecisionTimeStamp target = time.toPrecisionTimeStamp();
    const qsizetype key = findKeyFrameByTime(target);
    PrecisionTimeStamp remaining;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    if (key >= 0) {
        seekToKeyFrame(key);
        remaining = target - keyFrames[key].syncTime;
    } else {
        rewind();
        decodeNextFrame(error);
        remaining = target;
    }
    while (remaining >= currentInfo.interval) {
        remaining -= currentInfo.interval;
        error = ErrorCodes::NoError;
        decodeNextFrame(error);
        if (error == ErrorCodes::NoFrame)
            break;
    }
}

void VideoDecoderRleDiff::seekToFrame(qint64 frame)
{
    ProbeTimer timer(findSeekPointProbe);
    if (!file)
        return;
    const qsizetype key = findKeyFrameByIndex(frame);
    qint64 remaining = frame;
    if (key >= 0) {
        seekDevice(keyFrames[key].filePosition);
        remaining = frame - keyFrames[key].frameIndex;
    } else {
        rewind();
    }
    for (; remaining > 0; --remaining) {
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decodeNextFrame(error);
        if (error == ErrorCodes::NoFrame)
            break;
    }
}

void VideoDecoderRleDiff::savePosition(DecoderPosition &position) const
{
    position.filePosition = file ? file->pos() : 0;
    position.workingImage = workingImage;
    position.frameTime = frameTime;
    position.frameIndex = frameIndex;
    position.interval = currentInfo.interval;
}

void VideoDecoderRleDiff::restorePosition(const DecoderPosition &position)
{
    seekDevice(position.filePosition);
    workingImage = position.workingImage;
    workingKeyPosition = -1;
    frameTime = position.frameTime;
    frameIndex = position.frameIndex;
    currentInfo.interval = position.interval;
    // Difference frames after the saved position apply to its image.
    if (!workingImage.isNull())
        lastKeyRecord.imageWidth = workingImage.width();
    differenceChainBroken = false;
}

TimeUtils::TimeCode VideoDecoderRleDiff::durationTimeCode() const
{
    if (!file)
        return TimeUtils::TimeCode();
    return TimeUtils::TimeCode(PrecisionTimeStamp(header.duration()), header.fps());
}

bool VideoDecoderRleDiff::isOk() const
{
    return file && file->isOpen() && stream.status() == QDataStream::Ok;
}

double VideoDecoderRleDiff::frameRate() const
{
    return header.fps();
}

QSize VideoDecoderRleDiff::frameSize() const
{
    return isOk() ? QSize(header.largestWidth(), header.largestHeight()) : QSize(-1, -1);
}

double VideoDecoderRleDiff::duration() const
{
    return isOk() ? double(header.frameCount()) / header.fps() : -1.0;
}

qint64 VideoDecoderRleDiff::frameCount() const
{
    return isOk() ? header.frameCount() : 0;
}

QString VideoDecoderRleDiff::fileName() const
{
    return file ? file->fileName() : QString();
}

bool VideoDecoderRleDiff::atEnd() const
{
    return stream.atEnd();
}

// One step of a look-up by time: reads and decodes the next frame. The end of
// the data stops the walk quietly; any other failure is reported and ends it.
VideoDecoderRleDiff::LookUpStep VideoDecoderRleDiff::decodeForLookUp(const TimeUtils::TimeCode &time,
                                                                      ErrorCodes::ErrorCode &error)
{
    KeyFrameRecord record;
    bool isKey = false;
    qint64 endPosition = 0;
    ErrorCodes::ErrorCode headerError = ErrorCodes::NoError;
    if (!readFrameHeader(record, isKey, endPosition, headerError)) {
        error = headerError;
        if (headerError == ErrorCodes::NoFrame)
            return LookUpStep::EndOfData;
    }
    if (error != ErrorCodes::NoError) {
        reportError(QStringLiteral("unexpected error getting frame at time %1: %2")
                        .arg(time.toDisplayString(true))
                        .arg(error),
                    false);
        return LookUpStep::Failed;
    }
    decodeFramePayload(record, isKey, endPosition, error);
    return LookUpStep::Read;
}
