/*
 * Answers questions about windows from the X server's state instead of Qt's own records. The
 * direct queries first synchronise with the toolkit, then hold an error trap while they call Xlib,
 * because a window may vanish meanwhile and Xlib's default error handler ends the process.
 */
#include "X11TestQueries.h"

#include "core/WindowSystemResources.h"
#include "platform/X11Connection.h"
#include "platform/X11ErrorTrap.h"
#include "platform/X11OverlayWindow.h"
#include "platform/X11WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>

namespace X11TestQueries {

QList<quint32> stackingTopFirst()
{
    X11OverlayWindow::syncWithToolkit();
    QList<quint32> result;
    Display *display = X11Connection::display();
    if (!display)
        return result;
    X11ErrorTrap trap(display);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // XQueryTree lists children bottom to top, so this walks backwards; testing before the
        // decrement keeps the unsigned index from wrapping, also at count 0.
        for (unsigned int i = count; i-- > 0;)
            result.append(quint32(children[i]));
        XFree(children);
    }
    return result;
}

bool isMapped(quint32 window)
{
    X11OverlayWindow::syncWithToolkit();
    Display *display = X11Connection::display();
    if (!display)
        return false;
    X11ErrorTrap trap(display);
    XWindowAttributes attributes;
    // IsViewable also requires every ancestor to be mapped.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QRect geometry(quint32 window)
{
    X11OverlayWindow::syncWithToolkit();
    QRect rect;
    X11WindowSystem().geometry(window, &rect);
    return rect;
}

QRegion shape(quint32 window, bool input)
{
    QList<QRect> rects;
    X11OverlayWindow::shapeRectangles(window, input, &rects);
    QRegion region;
    for (const QRect &rect : rects)
        region += rect;
    return region;
}

void settle(int ms)
{
    // Events run first, then the synchronisation, then whatever that brought in.
    QTest::qWait(ms);
    X11OverlayWindow::syncWithToolkit();
    QCoreApplication::processEvents();
}

void saveScreenshot(const QString &name)
{
    const QByteArray prefix = qgetenv("VIDORRA_SCREENSHOT_PREFIX");
    if (prefix.isEmpty())
        return;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // The prefix is joined as plain text, so a directory needs its trailing slash.
    WindowSystemResources::grabScreen(desktop, true).save(QString::fromLocal8Bit(prefix) + name + ".png");
}

} // namespace X11TestQueries
