#include "platform/X11ScreenCapture.h"

#include "platform/X11Connection.h"
#include "platform/X11ErrorTrap.h"

#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

struct X11ScreenCapture::SharedImage
{
    Display *display = nullptr; // null once the server has let go of it
    XImage *image = nullptr;
    XShmSegmentInfo segment{};
    X11ScreenCapture *owner = nullptr; // of a handed-out image, while it lives
};

namespace {

bool isPlainRgb32(const XImage *image)
{
    return image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff && image->byte_order == LSBFirst;
}

// Copies an XImage into target at (x, y).
void copyInto(XImage *image, QImage &target, const QPoint &at)
{
    if (isPlainRgb32(image)) {
        // One pass per row, the opaque alpha set while copying (a plain
        // loop the compiler vectorises).
        for (int y = 0; y < image->height; ++y) {
            const auto *__restrict in =
                reinterpret_cast<const quint32 *>(image->data + qsizetype(y) * image->bytes_per_line);
            auto *__restrict out = reinterpret_cast<quint32 *>(target.scanLine(at.y() + y)) + at.x();
            for (int x = 0; x < image->width; ++x)
                out[x] = in[x] | 0xff000000u;
        }
        return;
    }
    for (int y = 0; y < image->height; ++y) {
        auto *out = reinterpret_cast<quint32 *>(target.scanLine(at.y() + y)) + at.x();
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            auto channel = [pixel](unsigned long mask) {
                if (!mask)
                    return 0u;
                const int shift = __builtin_ctzl(mask);
                const unsigned long max = mask >> shift;
                return unsigned(((pixel & mask) >> shift) * 255 / max);
            };
            out[x] = qRgb(int(channel(image->red_mask)), int(channel(image->green_mask)),
                          int(channel(image->blue_mask)));
        }
    }
}

// A segment for images of size, attached on both sides; null where the
// server cannot share memory with this process.
X11ScreenCapture::SharedImage *attachSegment(Display *display, const QSize &size)
{
    if (!XShmQueryExtension(display))
        return nullptr;
    const int screen = DefaultScreen(display);
    auto *created = new X11ScreenCapture::SharedImage;
    created->display = display;
    created->image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                     ZPixmap, nullptr, &created->segment, unsigned(size.width()),
                                     unsigned(size.height()));
    if (!created->image) {
        delete created;
        return nullptr;
    }
    created->segment.shmid =
        shmget(IPC_PRIVATE, size_t(created->image->bytes_per_line) * size_t(size.height()), IPC_CREAT | 0600);
    if (created->segment.shmid < 0) {
        XDestroyImage(created->image);
        delete created;
        return nullptr;
    }
    created->segment.shmaddr = created->image->data = static_cast<char *>(shmat(created->segment.shmid, nullptr, 0));
    created->segment.readOnly = False;
    bool attached = false;
    {
        X11ErrorTrap trap(display);
        attached = created->segment.shmaddr != reinterpret_cast<char *>(-1)
            && XShmAttach(display, &created->segment) && !trap.failed();
    }
    // Marked for removal now: it goes away once both sides have detached.
    shmctl(created->segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (created->segment.shmaddr != reinterpret_cast<char *>(-1))
            shmdt(created->segment.shmaddr);
        created->image->data = nullptr;
        XDestroyImage(created->image);
        delete created;
        return nullptr; // a remote server, or no shared memory here
    }
    return created;
}

// The server lets go of the segment; this process still has it.
void detachServer(X11ScreenCapture::SharedImage *segment)
{
    if (!segment->display)
        return;
    X11ErrorTrap trap(segment->display);
    XShmDetach(segment->display, &segment->segment);
    segment->display = nullptr;
}

void freeSegment(X11ScreenCapture::SharedImage *segment)
{
    detachServer(segment);
    segment->image->data = nullptr;
    XDestroyImage(segment->image); // frees the XImage, not the segment
    shmdt(segment->segment.shmaddr);
    delete segment;
}

} // namespace

X11ScreenCapture::X11ScreenCapture() = default;

X11ScreenCapture::~X11ScreenCapture()
{
    releaseShared();
    // Images still held keep their memory; the server no longer writes it.
    for (SharedImage *segment : handedOut) {
        detachServer(segment);
        segment->owner = nullptr;
    }
}

void X11ScreenCapture::releaseShared()
{
    if (!shared)
        return;
    freeSegment(shared);
    shared = nullptr;
}

void X11ScreenCapture::releaseHandedOut(void *info)
{
    auto *segment = static_cast<SharedImage *>(info);
    if (X11ScreenCapture *owner = segment->owner)
        owner->handedOut.erase(std::find(owner->handedOut.begin(), owner->handedOut.end(), segment));
    freeSegment(segment);
}

QImage X11ScreenCapture::createSharedImage(const QSize &size)
{
    Display *display = X11Connection::display();
    if (!display || size.isEmpty() || sharedUnavailable)
        return QImage();
    SharedImage *created = attachSegment(display, size);
    if (!created) {
        sharedUnavailable = true;
        return QImage();
    }
    // The words are used as RGB32 pixels in place: rows packed, no padding.
    if (!isPlainRgb32(created->image) || created->image->bytes_per_line != size.width() * 4) {
        freeSegment(created);
        return QImage();
    }
    created->owner = this;
    handedOut.push_back(created);
    return QImage(reinterpret_cast<uchar *>(created->image->data), size.width(), size.height(),
                  created->image->bytes_per_line, QImage::Format_RGB32, &X11ScreenCapture::releaseHandedOut, created);
}

bool X11ScreenCapture::grabStraightInto(Display *display, const QRect &area, QImage &target)
{
    if (target.size() != area.size() || target.format() != QImage::Format_RGB32 || !target.isDetached())
        return false;
    const auto held = std::find_if(handedOut.begin(), handedOut.end(), [&](const SharedImage *segment) {
        return segment->image->data == reinterpret_cast<const char *>(target.constBits());
    });
    if (held == handedOut.end() || (*held)->display != display)
        return false;
    X11ErrorTrap trap(display);
    return XShmGetImage(display, DefaultRootWindow(display), (*held)->image, area.x(), area.y(), AllPlanes)
        && !trap.failed();
}

bool X11ScreenCapture::grabShared(Display *display, const QRect &area, QImage &target, const QPoint &at)
{
    if (sharedUnavailable)
        return false;
    if (shared && (shared->display != display || shared->image->width != area.width()
                   || shared->image->height != area.height()))
        releaseShared();
    if (!shared) {
        shared = attachSegment(display, area.size());
        if (!shared) {
            sharedUnavailable = true;
            return false;
        }
    }
    // The segment is made for one size (the server packs rows for the
    // image's width), so a new size gets a new segment above.
    X11ErrorTrap trap(display);
    if (!XShmGetImage(display, DefaultRootWindow(display), shared->image, area.x(), area.y(),
                      AllPlanes)
        || trap.failed())
        return false;
    copyInto(shared->image, target, at);
    return true;
}

QImage X11ScreenCapture::grab(const QRect &rect)
{
    QImage target;
    return grabInto(rect, target) ? target : QImage();
}

bool X11ScreenCapture::grabInto(const QRect &rect, QImage &target)
{
    Display *display = X11Connection::display();
    if (!display || rect.isEmpty())
        return false;
    const int screen = DefaultScreen(display);
    const QRect screenRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    const QRect area = rect.intersected(screenRect);
    if (area == rect && grabStraightInto(display, area, target))
        return true;
    // An image of this size that nobody else holds is written in place.
    if (target.size() != rect.size() || target.format() != QImage::Format_RGB32 || !target.isDetached())
        target = QImage(rect.size(), QImage::Format_RGB32);
    if (area != rect)
        target.fill(Qt::black);
    if (area.isEmpty())
        return true;
    const QPoint at = area.topLeft() - rect.topLeft();
    if (grabShared(display, area, target, at))
        return true;
    X11ErrorTrap trap(display);
    XImage *image = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
                              unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image || trap.failed()) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    copyInto(image, target, at);
    XDestroyImage(image);
    return true;
}

bool X11ScreenCapture::cursor(Cursor *cursor)
{
    Display *display = X11Connection::display();
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return false;
    X11ErrorTrap trap(display);
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (!image)
        return false;
    bool ok = image->width > 0 && image->height > 0;
    if (ok) {
        QImage picture(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
        // Xlib hands the 32-bit pixels out as longs.
        for (int y = 0; y < image->height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
            for (int x = 0; x < image->width; ++x)
                line[x] = quint32(image->pixels[y * image->width + x]);
        }
        cursor->image = picture;
        cursor->hotSpot = QPoint(image->xhot, image->yhot);
        cursor->position = QPoint(image->x, image->y);
    }
    XFree(image);
    return ok;
}
