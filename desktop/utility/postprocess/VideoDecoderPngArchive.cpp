/*
 * Plays back a PNG archive one record after another. The constructor reads the fixed header and
 * sets ok only when it was complete. readFrame() then consumes one length-prefixed record per
 * call, so the file position alone tells which frame comes next. A record whose length does not
 * fit the file clears ok for good, because the start of the next one is then unknown.
 */
#include "postprocess/VideoDecoderPngArchive.h"

#include "core/VideoFactory.h"
#include "postprocess/VideoEncoderPngArchive.h"

#include <QImage>
#include <QtEndian>

#include <new>

VideoDecoderPngArchive::VideoDecoderPngArchive(const QString &fileName)
    : file(std::make_unique<QFile>(fileName))
{
    if (!file->open(QIODevice::ReadOnly))
        return;
    const QByteArray header = file->read(VideoEncoderPngArchive::HeaderSize);
    if (header.size() != VideoEncoderPngArchive::HeaderSize)
        return;
    // The height is stored before the width, as the encoder's writeHeader() lays them out.
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    fps = qFromLittleEndian<quint32>(bytes);
    frames = qFromLittleEndian<quint32>(bytes + 4);
    maxHeight = qFromLittleEndian<quint32>(bytes + 8);
    maxWidth = qFromLittleEndian<quint32>(bytes + 12);
    ok = true;
}

VideoDecoderPngArchive::~VideoDecoderPngArchive()
{
    close();
}

void VideoDecoderPngArchive::registerFormat()
{
    registerVideoDecoder(QStringLiteral("par"), [](const QString &fileName) {
        return static_cast<VideoDecoder *>(new (std::nothrow) VideoDecoderPngArchive(fileName));
    });
}

void VideoDecoderPngArchive::close()
{
    if (file)
        file->close();
    file.reset();
}

double VideoDecoderPngArchive::duration() const
{
    return fps == 0 ? 0.0 : double(frames) / double(fps);
}

void VideoDecoderPngArchive::readFrame(QImage &image, ErrorCodes::ErrorCode *error)
{
    // Cleared first, so each failure below leaves the caller a null image.
    image = QImage();
    if (!ok || !file) {
        if (error)
            *error = ErrorCodes::ReaderNotOpen;
        return;
    }
    uchar field[4];
    if (file->read(reinterpret_cast<char *>(field), 4) != 4) {
        ok = false;
        if (error)
            *error = ErrorCodes::FrameReadFailed;
        return;
    }
    const quint32 length = qFromLittleEndian<quint32>(field);
    // The length counts its own four bytes; anything else, or more than the
    // file still holds, is a damaged or truncated record.
    if (length < 4 || qint64(length - 4) > file->size() - file->pos()) {
        ok = false;
        if (error)
            *error = ErrorCodes::FrameReadFailed;
        return;
    }
    // A length of 1004 means 1000 bytes of PNG. If they do not decode, ok stays set: the record is
    // consumed and the file stands at the next one.
    const QByteArray png = file->read(qint64(length - 4));
    image = QImage::fromData(png, "PNG");
    if (image.isNull() && error)
        *error = ErrorCodes::FrameReadFailed;
}

void VideoDecoderPngArchive::seekToFrame(qint64)
{
    // Records vary in length and have no index, so only the first one's position is known without
    // walking the file.
    if (file && file->isOpen())
        file->seek(VideoEncoderPngArchive::HeaderSize);
}

QString VideoDecoderPngArchive::fileName() const
{
    return file ? file->fileName() : QString();
}

bool VideoDecoderPngArchive::atEnd() const
{
    return !file || file->atEnd();
}
