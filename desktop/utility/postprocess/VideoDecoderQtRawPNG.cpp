/*
 * Plays numbered PNG files from one folder, loading each from disk when it is asked for. The
 * constructor scans the folder once for the frame count; after that, position holds the last frame
 * tried. Frame 0 stays in memory for its size, and its pointer doubles as the open flag that
 * close() clears.
 */
#include "postprocess/VideoDecoderQtRawPNG.h"

#include "core/ErrorLog.h"
#include "core/VideoFactory.h"

#include <QFileInfo>

#include <new>

const QString VideoDecoderQtRawPNG::FramePattern = QStringLiteral("tessaline_capture_%1.png");

VideoDecoderQtRawPNG::VideoDecoderQtRawPNG(const QString &fileName) : folder(QFileInfo(fileName).path())
{
    trace(QStringLiteral("frame dir %1").arg(folder.absolutePath()));
    firstFrame = std::make_unique<QImage>(framePath(0));

    qint64 highest = -1;
    const QStringList names =
        folder.entryList({FramePattern.arg(QLatin1Char('*'))}, QDir::AllEntries | QDir::CaseSensitive);
    for (const QString &name : names) {
        bool isNumber = false;
        // The name "tessaline_capture_12.png" gives 12; a matching name without a number counts as
        // 0.
        const qint64 number = QFileInfo(name).baseName().split(QLatin1Char('_')).last().toLongLong(&isNumber);
        highest = qMax(highest, isNumber ? number : 0);
    }
    // Files 0, 1 and 7 give 8 frames; a folder with no match still gives 1.
    frames = highest + 1 > 0 ? highest + 1 : 1;
    trace(QStringLiteral("num frames detected %1").arg(frames));
}

VideoDecoderQtRawPNG::~VideoDecoderQtRawPNG() = default;

void VideoDecoderQtRawPNG::registerFormat()
{
    registerVideoDecoder(QStringLiteral("png"), [](const QString &fileName) {
        return static_cast<VideoDecoder *>(new (std::nothrow) VideoDecoderQtRawPNG(fileName));
    });
}

void VideoDecoderQtRawPNG::close()
{
    firstFrame.reset();
    frames = 0;
}

QSize VideoDecoderQtRawPNG::frameSize() const
{
    return isOk() ? firstFrame->size() : QSize(-1, -1);
}

void VideoDecoderQtRawPNG::readFrame(QImage &image, ErrorCodes::ErrorCode *error)
{
    if (!isOk()) {
        if (error)
            *error = ErrorCodes::ReaderNotOpen;
        return;
    }
    // Stepped before the load, so a frame that fails is passed over and the next call tries the
    // one after it.
    ++position;
    const QImage frame(framePath(position));
    if (error)
        *error = frame.isNull() ? ErrorCodes::FrameIncomplete : ErrorCodes::NoError;
    if (!frame.isNull())
        image = frame;
}

void VideoDecoderQtRawPNG::seekToFrame(qint64 frame)
{
    // -1 stands before frame 0, so a negative index rewinds to the start.
    position = qMax<qint64>(-1, qMin(frame, frames - 1));
}

QString VideoDecoderQtRawPNG::fileName() const
{
    return folder.filePath(FramePattern);
}

bool VideoDecoderQtRawPNG::atEnd() const
{
    // Asks the disk, not the frame count, so a gap in the numbers also counts as the end.
    return !QFileInfo::exists(framePath(position + 1));
}

QString VideoDecoderQtRawPNG::framePath(qint64 index) const
{
    return folder.filePath(FramePattern.arg(index));
}
