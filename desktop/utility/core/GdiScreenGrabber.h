#pragma once

#include "core/PerformanceProbe.h"
#include "platform/X11ScreenCapture.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// Turns a rectangle of the screen into a frame of the recording's fixed size:
// the source is scaled down (never up) into the frame keeping its aspect
// ratio, centred between black bars, and the mouse cursor is drawn in at its
// scaled position and natural size. The frame persists between grabs: bars
// keep what earlier, larger sources left there until requestClear.
// Owned and used by the capture thread only (hence images, never pixmaps).
class GdiScreenGrabber
{
public:
    explicit GdiScreenGrabber(const QSize &targetSize);

    // The frame for the source rectangle (screen coordinates); the cursor's
    // screen position goes to cursor. Without a frame (empty target size) a
    // null image; when the screen cannot be read the previous frame and the
    // cursor variable is left unchanged. The pixels' fourth byte may be
    // other than 0xff (see X11ScreenCapture::grabInto): readers set it.
    QImage grabImage(const QRect &source, QPoint &cursor);

    // The next grab first paints the whole frame black.
    void requestClear() { clearNext = true; }

private:
    PerformanceProbe stretchProbe;
    PerformanceProbe otherProbe;
    // A frame buffer that no earlier frame still handed out shares.
    QImage &freeBuffer();

    X11ScreenCapture capture;
    QImage bitmap;
    // Frames grabbed straight from the screen at the target size, reused
    // once the frames handed out from them are let go: three in turn while
    // recording (the one grabbed, the one waiting to be written, the one the
    // writer codes the next difference against).
    std::vector<QImage> buffers;
    QSize targetSize;
    bool clearNext = true;
};
