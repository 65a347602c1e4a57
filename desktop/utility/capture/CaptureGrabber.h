#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

// What the capture worker needs of a screen grabber: a region of the screen
// scaled and letterboxed into the grabber's fixed output size, with the
// cursor position at the grab. Created and used on the capture thread.
class CaptureGrabber
{
public:
    virtual ~CaptureGrabber() = default;
    virtual QImage grabImage(const QRect &region, int &cursorX, int &cursorY) = 0;
    // Clears the whole output to black before the next grab.
    virtual void requestClear() = 0;
};

// Makes the grabber of a session for its output size.
using CaptureGrabberFactory = std::function<std::unique_ptr<CaptureGrabber>(const QSize &outputSize)>;
