#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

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
    bool grabInto(const QRect &rect, QImage &target);

    // The cursor as shown now; false when it cannot be read or is empty.
    bool cursor(Cursor *cursor);

private:
    bool grabShared(Display *display, const QRect &area, QImage &target, const QPoint &at);
    void releaseShared();

    struct SharedImage;
    SharedImage *shared = nullptr;
    bool sharedUnavailable = false;
};
