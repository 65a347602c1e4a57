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
        cursor = WindowSystemResources::cursorPosition();
        painter.setClipRect(destination);
        WindowSystemResources::drawCursor(painter, source.topLeft(), cursor, scale,
                                          destination.topLeft());
    }
    painter.end();
    return bitmap;
}
