#pragma once

#include "capture/CaptureGrabber.h"
#include "core/GdiScreenGrabber.h"

// The capture worker's grabber on the real screen: the X11 screen grabber
// with its letterbox and cursor. Created and used on the capture thread.
class GdiCaptureGrabber : public CaptureGrabber
{
public:
    explicit GdiCaptureGrabber(const QSize &outputSize);

    QImage grabImage(const QRect &region, int &cursorX, int &cursorY) override;
    void requestClear() override;

    // Makes one per session, for the session's output size.
    static CaptureGrabberFactory factory();

private:
    GdiScreenGrabber grabber;
};
