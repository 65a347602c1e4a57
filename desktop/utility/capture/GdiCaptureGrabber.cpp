#include "capture/GdiCaptureGrabber.h"

GdiCaptureGrabber::GdiCaptureGrabber(const QSize &outputSize) : grabber(outputSize)
{
}

QImage GdiCaptureGrabber::grabImage(const QRect &region, int &cursorX, int &cursorY)
{
    QPoint cursor(cursorX, cursorY);
    const QImage image = grabber.grabImage(region, cursor);
    cursorX = cursor.x();
    cursorY = cursor.y();
    return image;
}

void GdiCaptureGrabber::requestClear()
{
    grabber.requestClear();
}

CaptureGrabberFactory GdiCaptureGrabber::factory()
{
    return [](const QSize &outputSize) { return std::make_unique<GdiCaptureGrabber>(outputSize); };
}
