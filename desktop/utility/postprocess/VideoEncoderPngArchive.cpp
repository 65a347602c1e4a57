/*
 * Collects frames as PNG records in memory and writes them to the archive in large blocks. The
 * constructor writes a provisional header, addFrame() appends records and calls flush() when space
 * may run out, and finish() writes the rest and then the header with the real totals. A failed
 * write clears ok, which stops further writes and makes finish() return false.
 */
#include "postprocess/VideoEncoderPngArchive.h"

#include "core/UserOnlyFiles.h"
#include "core/ErrorLog.h"
#include "core/TimeUtils.h"
#include "core/VideoFactory.h"

#include <QImage>
#include <QtEndian>

#include <new>

VideoEncoderPngArchive::VideoEncoderPngArchive(const QString &fileName, int fps)
    : name(fileName)
    , fps(quint32(fps))
{
    resetBuffer();
    file = std::make_unique<QFile>(fileName);
    if (!UserOnlyFiles::open(*file, QIODevice::WriteOnly | QIODevice::Truncate)) {
        ok = false;
        return;
    }
    writeHeader();
}

VideoEncoderPngArchive::~VideoEncoderPngArchive()
{
    finish();
}

void VideoEncoderPngArchive::registerFormat()
{
    registerVideoEncoder(VideoFormat::PngArchive, [](const QString &fileName, int fps, const QImage &) {
        return static_cast<VideoEncoderEx *>(new (std::nothrow) VideoEncoderPngArchive(fileName, fps));
    });
}

void VideoEncoderPngArchive::resetBuffer()
{
    // QBuffer ignores setBuffer() while it is open, so it is closed first. clear() gives up the
    // memory, hence the new reserve.
    bufferDevice.close();
    frameBuffer.clear();
    frameBuffer.reserve(BufferCapacity);
    bufferDevice.setBuffer(&frameBuffer);
    bufferDevice.open(QIODevice::WriteOnly);
    framesInBuffer = 0;
}

bool VideoEncoderPngArchive::write(const char *data, qint64 size)
{
    if (!ok || !file || !file->isOpen())
        return false;
    if (file->write(data, size) != size)
        ok = false;
    return ok;
}

// Runs at creation with zero totals, to take up the first 16 bytes, and again from finish(). The
// last seek puts later writes behind the data already there.
void VideoEncoderPngArchive::writeHeader()
{
    uchar header[HeaderSize];
    qToLittleEndian<quint32>(fps, header);
    qToLittleEndian<quint32>(frames, header + 4);
    qToLittleEndian<quint32>(maxHeight, header + 8);
    qToLittleEndian<quint32>(maxWidth, header + 12);
    if (!file->seek(0))
        ok = false;
    write(reinterpret_cast<const char *>(header), HeaderSize);
    if (!file->seek(file->size()))
        ok = false;
}

void VideoEncoderPngArchive::flush()
{
    const int64_t t0 = TimeUtils::performanceCounter();
    write(frameBuffer.constData(), frameBuffer.size());
    const int written = framesInBuffer;
    resetBuffer();
    trace(QStringLiteral("Wrote %1 frames from buffer").arg(written));
    writeProbe.addSample(TimeUtils::performanceCounter() - t0);
}

void VideoEncoderPngArchive::addFrame(const QImage &image)
{
    if (finished) {
        // The buffer is gone with the file: a late frame would be lost silently.
        reportError(QStringLiteral("Frame added to the finished PNG archive %1 was refused").arg(name), false);
        return;
    }
    // The raw image size serves as the estimate for the PNG, whose size is not known yet. A
    // 1920x1080 frame of 32-bit pixels counts 8294400 bytes, so with a capacity of 10485760 the
    // flush comes once more than 2191356 bytes are waiting.
    if (frameBuffer.size() + 4 + image.sizeInBytes() > frameBuffer.capacity()) {
        trace(QStringLiteral("buffer size %1, capacity %2, frame size %3")
                  .arg(frameBuffer.size())
                  .arg(frameBuffer.capacity())
                  .arg(image.sizeInBytes()));
        flush();
    }
    const int64_t t0 = TimeUtils::performanceCounter();
    ++frames;
    maxWidth = std::max(maxWidth, quint32(std::max(0, image.width())));
    maxHeight = std::max(maxHeight, quint32(std::max(0, image.height())));

    const qint64 start = bufferDevice.pos();
    // Holds the place of the length, known only after compression. A PNG of 1000 bytes moves the
    // position by 1004, which is then written over these four bytes before the position returns to
    // the record's end.
    const char marker[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    bufferDevice.write(marker, 4);
    image.save(&bufferDevice, "PNG", 10);
    const qint64 length = bufferDevice.pos() - start;
    uchar field[4];
    qToLittleEndian<quint32>(quint32(length), field);
    bufferDevice.seek(start);
    bufferDevice.write(reinterpret_cast<const char *>(field), 4);
    bufferDevice.seek(start + length);
    ++framesInBuffer;
    bufferProbe.addSample(TimeUtils::performanceCounter() - t0);
}

bool VideoEncoderPngArchive::finish()
{
    // A repeated call, such as the destructor's after an explicit finish(), does nothing and
    // returns false.
    if (finished)
        return false;
    finished = true;
    const bool wasOpen = file && file->isOpen();
    if (wasOpen) {
        // The buffer must go out while the file is open; file->flush() then brings out write
        // errors that QFile's own buffering had held back.
        flush();
        writeHeader();
        if (!file->flush())
            ok = false;
        file->close();
    }
    file.reset();
    bufferDevice.close();
    frameBuffer = QByteArray();
    if (ErrorLog *log = ErrorLog::instance()) {
        log->write(bufferProbe.toString());
        log->write(writeProbe.toString());
    }
    return wasOpen && ok;
}

void VideoEncoderPngArchive::suspend()
{
    finish();
}
