#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <vector>

typedef struct _XDisplay Display;

// Copies rectangles of the X screen into images and reads the cursor image,
// on the calling thread's own connection. Uses a shared-memory segment
// (MIT-SHM) kept between grabs where the server offers it, otherwise plain
// XGetImage. Owned by and used on one thread (the capture thread).
class X11ScreenCapture
{
public:
    struct Cursor
    {
        QImage image; // premultiplied ARGB, natural size
        QPoint hotSpot;
        QPoint position; // on the screen
    };

    X11ScreenCapture();
    ~X11ScreenCapture();

    X11ScreenCapture(const X11ScreenCapture &) = delete;
    X11ScreenCapture &operator=(const X11ScreenCapture &) = delete;

    // The screen rectangle as an RGB32 image of the rectangle's size; parts
    // outside the screen are black. A null image when nothing can be read.
    QImage grab(const QRect &rect);

    // The same into target, reusing its memory when it is an RGB32 image of
    // the rectangle's size that nothing else shares (else it is replaced).
    // False when nothing can be read; target may then hold part of a grab.
    // A target made by createSharedImage, with the rectangle all on the
    // screen, is written by the server itself, without a copy: its pixels'
    // fourth byte is then what the server has there, not always 0xff, and
    // readers set it (as the raw video writer does).
    bool grabInto(const QRect &rect, QImage &target);

    // An RGB32 image of size in memory shared with the server, for grabInto;
    // null where the server cannot share memory or keeps pixels otherwise.
    // Its memory stays valid while the image or a copy of it lives, also
    // after this object has gone; let go of it on this object's thread.
    QImage createSharedImage(const QSize &size);

    // The cursor as shown now; false when it cannot be read or is empty.
    bool cursor(Cursor *cursor);

    struct SharedImage;

private:
    bool grabShared(Display *display, const QRect &area, QImage &target, const QPoint &at);
    bool grabStraightInto(Display *display, const QRect &area, QImage &target);
    void releaseShared();
    static void releaseHandedOut(void *segment);

    // The segment grabs for other images go through (copied out of it).
    SharedImage *shared = nullptr;
    // The segments under images made by createSharedImage that still live.
    std::vector<SharedImage *> handedOut;
    bool sharedUnavailable = false;
};
