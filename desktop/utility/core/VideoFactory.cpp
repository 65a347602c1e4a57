/*
 * Maps a format number or a file extension to a new writer or reader. The raw format is built in;
 * others are looked up in two tables that the register functions fill, so registration must come
 * before the first request for such a format. One mutex guards both tables.
 */
#include "core/VideoFactory.h"

#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderRleDiff.h"

#include <QMutex>

#include <map>
#include <new>

namespace {

QMutex registryMutex;
std::map<int, VideoEncoderCreator> encoderCreators;
std::map<QString, VideoDecoderCreator> decoderCreators;

} // namespace

VideoEncoderEx *createVideoEncoder(const QString &fileName, int fps, const QImage &firstFrame, int format)
{
    if (format == VideoFormat::RawRle)
        return new (std::nothrow) VideoEncoderRleDiff(fileName, fps);
    VideoEncoderCreator creator;
    {
        QMutexLocker lock(&registryMutex);
        const auto it = encoderCreators.find(format);
        if (it == encoderCreators.end())
            return nullptr;
        // Copied so that the creator runs after the lock is released: a slow one does not hold up
        // other threads, and one that registers something does not deadlock on the non-recursive
        // mutex.
        creator = it->second;
    }
    return creator(fileName, fps, firstFrame);
}

QString videoFileExtension(int format)
{
    switch (format) {
    case VideoFormat::PngArchive:
        return QStringLiteral("par");
    case VideoFormat::RawRle:
        return QStringLiteral("rle");
    case VideoFormat::Vpx:
        return QStringLiteral("webm");
    default:
        return QStringLiteral("avi");
    }
}

QImage::Format imageFormatForVideoFormat(int format)
{
    return format == VideoFormat::Vpx ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
}

VideoDecoder *createVideoDecoder(const QString &fileName)
{
    const QString lower = fileName.toLower();
    // Without a dot lastIndexOf gives -1, so mid starts at 0 and takes the whole name; "Clip.RLE"
    // gives "rle".
    const QString extension = lower.mid(lower.lastIndexOf(QLatin1Char('.')) + 1);
    if (extension == QLatin1String("rle"))
        return new (std::nothrow) VideoDecoderRleDiff(fileName);
    VideoDecoderCreator creator;
    {
        QMutexLocker lock(&registryMutex);
        const auto it = decoderCreators.find(extension);
        if (it == decoderCreators.end())
            return nullptr;
        creator = it->second;
    }
    return creator(fileName);
}

void registerVideoEncoder(int format, VideoEncoderCreator creator)
{
    QMutexLocker lock(&registryMutex);
    encoderCreators[format] = std::move(creator);
}

void registerVideoDecoder(const QString &extension, VideoDecoderCreator creator)
{
    QMutexLocker lock(&registryMutex);
    // Stored in lower case because createVideoDecoder looks up a lower-cased extension.
    decoderCreators[extension.toLower()] = std::move(creator);
}
