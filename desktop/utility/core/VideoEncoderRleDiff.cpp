/*
 * Turns captured frames into a chunked file: a header, then key chunks holding a whole image and
 * difference chunks holding the change against the frame before. appendFrame picks the kind, the
 * two write methods code the pixels into payloadBuffer and write chunk header, record and payload
 * in that order, and noteFrameWritten makes the frame the base of the next difference. The header
 * is written on opening to take up its place and again by finish, when counts, sizes and times are
 * known. A null file means closed, whether opening failed or finish has run.
 */
#include "core/VideoEncoderRleDiff.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"
#include "core/RleCodec.h"

#include <QBuffer>
#include <QtEndian>

using TimeUtils::PrecisionTimeStamp;

VideoEncoderRleDiff::VideoEncoderRleDiff(const QString &fileName, int fps)
{
    open(fileName, fps);
}

VideoEncoderRleDiff::~VideoEncoderRleDiff()
{
    // After an explicit finish this finds no file and writes nothing. Finishing by hand first is
    // the way to learn the result.
    finish();
}

void VideoEncoderRleDiff::open(const QString &fileName, int fps)
{
    file = std::make_unique<QFile>(fileName);
    if (!UserOnlyFiles::open(*file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        reportError(QStringLiteral("Unable to create raw video file %1: %2").arg(fileName, file->errorString()),
                    false);
        // Without a file the object stays callable but inert: isOk and finish return false and
        // frames are dropped.
        release();
        return;
    }
    stream.setDevice(file.get());

    // A null previous frame makes the first appended frame a key frame, and position 0 means that
    // there is no key chunk to link yet.
    previousFrame = QImage();
    lastKeyChunkPosition = 0;
    lastKeySyncTime = timeSinceKeyFrame = pausedTime = PrecisionTimeStamp();
    sessionBytes = windowBytes = 0;
    sessionSeconds = windowSeconds = 0;
    currentBitRate = keyFrameCount = 0;

    const quint32 rate = quint32(qMax(fps, 1));
    header = RawVideoHeader();
    header.setFormatId(RawVideoHeader::FormatId);
    header.setFormatVersion(RawVideoHeader::FormatVersion);
    header.setCounter(1);
    header.setFps(rate);
    // Whole microseconds: 30 fps gives 33333. Frame records store their interval as the deviation
    // from this value, so it must stay the same once frames are written.
    header.setNominalInterval(1000000u / rate);
    header.setPixelFormat(RawVideoHeader::NoPixelFormat);
    header.setDurationTimeCode(TimeUtils::TimeCode(rate));
    // Leaves the file position just behind the header, where the first chunk goes.
    updateHeader();
}

void VideoEncoderRleDiff::release()
{
    // The stream holds a plain pointer to the file, so it is detached before the file is
    // destroyed.
    stream.setDevice(nullptr);
    if (file)
        file->close();
    file.reset();
}

void VideoEncoderRleDiff::updateHeader()
{
    file->seek(0);
    // The start of the last key frame plus all intervals since, its own included. With a key frame
    // at 6 s, 1.5 s since and 2 s paused, the duration is 7.5 s and the time code stands for 5.5
    // s.
    const PrecisionTimeStamp total = lastKeySyncTime + timeSinceKeyFrame;
    header.setDuration(total.toMicroseconds());
    header.setDurationTimeCode(TimeUtils::TimeCode(total - pausedTime, header.fps()));
    stream.writeRawData(header.data().constData(), header.size());
}

void VideoEncoderRleDiff::appendFrame(const QImage &image, const FrameInfo &info)
{
    if (image.isNull()) {
        reportError(QStringLiteral("Attempt to add null frame to video ignored"), false);
        return;
    }
    if (!file)
        return;
    QImage frame = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    // Frames are stored as width x height words: rows with padding (an image
    // over a foreign buffer) are packed first.
    if (frame.bytesPerLine() != qsizetype(frame.width()) * 4)
        frame = frame.copy();
    // At intervals of 100000 us a key frame and 29 differences reach exactly 3000000 us. The next
    // frame would make 3100000, so it becomes a key frame that starts 3 s after the last one. A
    // new size also needs a key frame, since the word by word difference takes two images of equal
    // size.
    if (previousFrame.isNull()) {
        writeKeyFrame(frame, info, PrecisionTimeStamp());
    } else if (frame.size() == previousFrame.size() && !info.forceKey
               && (timeSinceKeyFrame + info.interval).toMicroseconds() <= keyFrameMaxInterval) {
        writeDifferenceFrame(frame, info);
    } else {
        writeKeyFrame(frame, info, lastKeySyncTime + timeSinceKeyFrame);
    }
}

FrameRecord VideoEncoderRleDiff::buildFrameRecord(const FrameInfo &info, quint16 tag) const
{
    // Stored as 16 and 32 bits; screens and intervals stay far inside that.
    FrameRecord record;
    // At 10 fps a frame lasting 120000 us is stored as 20000, a shorter one than nominal as a
    // negative number. The payload size is left to the caller, who knows it only after coding.
    record.intervalDelta = qint32(info.interval.toMicroseconds() - header.nominalInterval());
    record.cursorX = qint16(info.cursorX);
    record.cursorY = qint16(info.cursorY);
    record.regionLeft = qint16(info.region.left());
    record.regionTop = qint16(info.region.top());
    record.regionWidth = qint16(info.region.width());
    record.regionHeight = qint16(info.region.height());
    record.forceKey = info.forceKey ? 1 : 0;
    record.tag = tag;
    return record;
}

// The coded bytes replace those of the last call, so a caller writes them out before the next
// frame is coded.
qint64 VideoEncoderRleDiff::compressToPayload(const uchar *data, qsizetype size, const uchar *previous)
{
    payloadBuffer.resize(0); // keeps the capacity of earlier frames
    QBuffer buffer(&payloadBuffer);
    buffer.open(QIODevice::WriteOnly);
    QDataStream payloadStream(&buffer);
    // Frames may come straight from a grab, whose fourth byte is undefined:
    // it is read as set, as RGB32 has it.
    constexpr quint32 opaque = 0xff000000u;
    if (previous)
        return RLEImageCompressor::compressDifference(reinterpret_cast<const quint32 *>(previous),
                                                      reinterpret_cast<const quint32 *>(data), int(size),
                                                      &payloadStream, opaque);
    return RLEImageCompressor::compressWords(reinterpret_cast<const quint32 *>(data), int(size), &payloadStream,
                                             opaque);
}

void VideoEncoderRleDiff::writeDifferenceFrame(const QImage &image, const FrameInfo &info)
{
    trace(QStringLiteral("  writing frame %1, with interval %2 us")
              .arg(header.frameCount())
              .arg(info.interval.toMicroseconds()));
    FrameRecord record = buildFrameRecord(info, ChunkHeader::DifferenceTag);
    // The word difference to the previous frame, made and coded in one pass.
    record.payloadSize =
        quint32(compressToPayload(image.constBits(), image.sizeInBytes(), previousFrame.constBits()));

    uchar chunk[ChunkHeader::Size + FrameRecord::Size];
    // The chunk's size field counts the record and the payload, but not the chunk header itself.
    ChunkHeader{ChunkHeader::DifferenceTag, record.payloadSize + FrameRecord::Size}.write(chunk);
    record.write(chunk + ChunkHeader::Size);
    // writeRawData returns -1 on failure; qMax keeps that from lowering the byte count.
    qint64 written = qMax(stream.writeRawData(reinterpret_cast<const char *>(chunk), ChunkHeader::Size), 0);
    written += qMax(stream.writeRawData(reinterpret_cast<const char *>(chunk) + ChunkHeader::Size,
                                        FrameRecord::Size),
                    0);
    written += qMax(stream.writeRawData(payloadBuffer.constData(), int(record.payloadSize)), 0);
    updateBitRate(quint64(written), info.interval);

    noteFrameWritten(image);
    // This sum tells appendFrame when the next key frame is due and gives that key frame its sync
    // time.
    timeSinceKeyFrame += info.interval;
}

void VideoEncoderRleDiff::writeKeyFrame(const QImage &image, const FrameInfo &info, PrecisionTimeStamp syncTime)
{
    trace(QStringLiteral("  writing frame %1 (key), with interval %2 us, synch time %3 us")
              .arg(header.frameCount())
              .arg(info.interval.toMicroseconds())
              .arg(syncTime.toMicroseconds()));
    if (header.pixelFormat() == RawVideoHeader::NoPixelFormat)
        header.setPixelFormat(RawVideoHeader::PixelFormatRgb32);

    KeyFrameRecord record;
    static_cast<FrameRecord &>(record) = buildFrameRecord(info, ChunkHeader::KeyTag);
    record.syncTime = syncTime.toMicroseconds();
    // Both times mark the start of this frame. The second leaves out the pauses reported so far,
    // so a pause added after this frame first shows in the next key frame.
    record.syncTimeLessPauses = (syncTime - pausedTime).toMicroseconds();
    record.frameIndex = header.frameCount();
    record.imageWidth = image.width();
    record.payloadSize = quint32(compressToPayload(image.constBits(), image.sizeInBytes()));

    // Comes before the chunk is written: it needs the position where this chunk will start, and
    // puts the file back there after patching the older one.
    linkPreviousKeyFrame(file->pos());

    uchar chunk[ChunkHeader::Size + KeyFrameRecord::Size];
    ChunkHeader{ChunkHeader::KeyTag, record.payloadSize + KeyFrameRecord::Size}.write(chunk);
    record.write(chunk + ChunkHeader::Size);
    stream.writeRawData(reinterpret_cast<const char *>(chunk), ChunkHeader::Size);
    stream.writeRawData(reinterpret_cast<const char *>(chunk) + ChunkHeader::Size, KeyFrameRecord::Size);
    stream.writeRawData(payloadBuffer.constData(), int(record.payloadSize));

    noteFrameWritten(image);
    // Restarts the sum with this frame's own interval; the caller has already worked out syncTime
    // from the old sum.
    timeSinceKeyFrame = info.interval;
    ++keyFrameCount;
    lastKeySyncTime = syncTime;
}

void VideoEncoderRleDiff::linkPreviousKeyFrame(qint64 position)
{
    if (lastKeyChunkPosition >= RawVideoHeader::Size) {
        uchar distance[4];
        // With key chunks at 1000 and 5000, the distance 4000 goes into the record of the one at
        // 1000.
        qToLittleEndian<quint32>(quint32(position - lastKeyChunkPosition), distance);
        file->seek(lastKeyChunkPosition + KeyFrameRecord::NextKeyDistanceOffset);
        stream.writeRawData(reinterpret_cast<const char *>(distance), sizeof distance);
        file->seek(position);
    }
    lastKeyChunkPosition = position;
}

void VideoEncoderRleDiff::noteFrameWritten(const QImage &image)
{
    previousFrame = image; // shared, not copied
    // Raised after the record is built, so a key record's frameIndex is the number of frames
    // before it.
    header.setFrameCount(header.frameCount() + 1);
    header.setLargestWidth(qMax(header.largestWidth(), qint32(image.width())));
    header.setLargestHeight(qMax(header.largestHeight(), qint32(image.height())));
}

void VideoEncoderRleDiff::updateBitRate(quint64 bytes, PrecisionTimeStamp interval)
{
    const float seconds = float(interval.toSeconds());
    sessionBytes += bytes;
    sessionSeconds += seconds;
    // In the first ten seconds the rate is the average since the start: 1000000 bytes in 4 s give
    // 2000000 bits per second. Zero seconds are left out to avoid dividing by zero.
    if (sessionSeconds > 0 && sessionSeconds < 10)
        currentBitRate = int(double(sessionBytes) * 8 / sessionSeconds);
    windowBytes += bytes;
    windowSeconds += seconds;
    // Later the rate changes only when a window of more than ten seconds is full: 2500000 bytes in
    // 12.5 s give 1600000.
    if (windowSeconds > 10) {
        currentBitRate = int(double(windowBytes) * 8 / windowSeconds);
        windowBytes = 0;
        windowSeconds = 0;
    }
}

void VideoEncoderRleDiff::addPausedTime(const PrecisionTimeStamp &paused)
{
    pausedTime += paused;
}

TimeUtils::TimeCode VideoEncoderRleDiff::duration() const
{
    // Reads the stored time code, which updateHeader refreshes; appending frames does not move it.
    return header.durationTimeCode();
}

TimeUtils::TimeCode VideoEncoderRleDiff::syncDuration() const
{
    return TimeUtils::TimeCode(PrecisionTimeStamp(header.duration()), header.fps());
}

bool VideoEncoderRleDiff::finish()
{
    const bool wasOpen = file != nullptr;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    if (file) {
        // The last key chunk has no successor, so its distance leads to the end of the file.
        linkPreviousKeyFrame(file->size());
        updateHeader();
        if (stream.device())
            writeBinaryFileHeader(header, stream.device(), error);
        else
            error = ErrorCodes::FileWriteFailed;
        // QFile buffers what it writes, so a full disk may show only here.
        if (error == ErrorCodes::NoError && !file->flush())
            error = ErrorCodes::FileWriteFailed;
        if (error != ErrorCodes::NoError)
            reportError(QStringLiteral("Unable to finalize raw video file, error code %1").arg(error), false);
    }
    release();
    trace(QStringLiteral("Finalized video, %1 key frames").arg(keyFrameCount));
    return wasOpen && error == ErrorCodes::NoError;
}

bool VideoEncoderRleDiff::isOk() const
{
    // The stream keeps its first error, so a write that failed in an earlier frame still shows
    // here.
    return file && file->isOpen() && stream.status() == QDataStream::Ok;
}

QString VideoEncoderRleDiff::fileName() const
{
    // Empty once finished, unlike the frame count and size, which come from the header kept in
    // memory.
    return file ? file->fileName() : QString();
}

int VideoEncoderRleDiff::frameCount() const
{
    return int(header.frameCount());
}

QSize VideoEncoderRleDiff::frameSize() const
{
    return QSize(header.largestWidth(), header.largestHeight());
}

void VideoEncoderRleDiff::sessionStats(quint64 &bytes, float &seconds) const
{
    bytes = sessionBytes;
    seconds = sessionSeconds;
}

int VideoEncoderRleDiff::bitRate() const
{
    return currentBitRate;
}
