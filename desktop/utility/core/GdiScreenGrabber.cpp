#include "core/GdiScreenGrabber.h"

#include "core/ErrorLog.h"
#include "core/TimeUtils.h"
#include "core/WindowSystemResources.h"

#include <QPainter>

GdiScreenGrabber::GdiScreenGrabber(const QSize &targetSize)
    : stretchProbe(QStringLiteral("StretchBlt")),
      otherProbe(QStringLiteral("Other performance probe")),
      targetSize(targetSize)
{
    if (!targetSize.isEmpty()) {
        bitmap = QImage(targetSize, QImage::Format_RGB32);
        trace(QStringLiteral("allocated bmp: %1x%2").arg(targetSize.width()).arg(targetSize.height()));
    }
}

QImage GdiScreenGrabber::grabImage(const QRect &source, QPoint &cursor)
{
    trace(QStringLiteral("Warning: temporary implementation of QImage conversion routine used."));
    if (bitmap.isNull() || source.isEmpty())
        return bitmap;

    const QRect destination = WindowSystemResources::letterboxRect(source.size(), targetSize, false);
    const float scale = float(destination.width()) / float(source.width());
    const int64_t started = TimeUtils::performanceCounter();

    if (destination == bitmap.rect() && source.size() == targetSize) {
        // The source fills the frame one to one: grabbed straight into a
        // free buffer (by the server itself where it shares the buffer's
        // memory), without a copy through the painter, and the cursor drawn
        // there before it becomes the frame.
        QImage &buffer = freeBuffer();
        if (!capture.grabInto(source, buffer))
            return bitmap;
        clearNext = false;
        stretchProbe.addSample(TimeUtils::elapsedTicks(started, TimeUtils::performanceCounter()));
        QPainter painter(&buffer);
        cursor = WindowSystemResources::drawCurrentCursor(painter, source.topLeft(), 1.0f, QPoint());
        painter.end();
        bitmap = buffer;
        return bitmap;
    }

    if (clearNext) {
        bitmap.fill(Qt::black);
        clearNext = false;
    }

    QImage screen = capture.grab(source);
    if (!screen.isNull() && destination.size() != screen.size()) {
        // Smooth scaling averages the source pixels, as halftone stretching did.
        screen = screen.scaled(destination.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter painter(&bitmap);
    if (!screen.isNull())
        painter.drawImage(destination.topLeft(), screen);
    stretchProbe.addSample(TimeUtils::elapsedTicks(started, TimeUtils::performanceCounter()));

    if (!screen.isNull()) {
        painter.setClipRect(destination);
        cursor = WindowSystemResources::drawCurrentCursor(painter, source.topLeft(), scale, destination.topLeft());
    }
    painter.end();
    return bitmap;
}

QImage &GdiScreenGrabber::freeBuffer()
{
    for (QImage &buffer : buffers) {
        if (buffer.isDetached())
            return buffer;
    }
    // All are still held (the writer keeps the last frames): one more, up
    // to a few; beyond that the oldest is replaced, its holders keep theirs.
    constexpr std::size_t MaxBuffers = 4;
    if (buffers.size() >= MaxBuffers)
        buffers.erase(buffers.begin());
    // Memory the server grabs into directly where it can share it.
    QImage buffer = capture.createSharedImage(targetSize);
    buffers.push_back(buffer.isNull() ? QImage(targetSize, QImage::Format_RGB32) : std::move(buffer));
    return buffers.back();
}
