#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

// What the capture border and the region selection need of X11 beyond the
// toolkit: the window class of a toolkit window, its bounding and input
// shapes, stacking next to another client's window, the keyboard focus and
// the visible descendants of a window. Each call runs on the calling thread's own
// connection under an X11ErrorTrap, so a window that has gone only makes it
// fail. Called on the GUI thread (the toolkit's connection is synchronised
// first, so that windows it has just created exist on the server).
namespace X11OverlayWindow {

using WindowId = quint32;

// Waits until the server has handled every request the toolkit has made.
void syncWithToolkit();

// Sets WM_CLASS (instance and class name) of the window.
bool setWindowClass(WindowId window, const QByteArray &instanceName, const QByteArray &className);
// The window's WM_CLASS class name; empty when it has none.
QByteArray windowClass(WindowId window);

// Replaces the bounding shape (what is drawn) and the input shape (what takes
// the mouse) of the window; rectangles in window coordinates. An empty input
// list lets every click through to the windows below.
bool setShapes(WindowId window, const QList<QRect> &bounding, const QList<QRect> &input);
// The rectangles of the window's current bounding or input shape (window
// coordinates); false when they cannot be read or the server lacks SHAPE.
bool shapeRectangles(WindowId window, bool input, QList<QRect> *rectangles);

// Restacks a top-level override-redirect window directly above the top-level
// ancestor (the window manager's frame, when there is one) of target.
bool stackAbove(WindowId window, WindowId target);
// Restacks it directly below the top-level ancestor of target.
bool stackBelow(WindowId window, WindowId target);
// Raises the window above all its siblings.
bool raiseToTop(WindowId window);
// Whether the top-level window lies above the top-level ancestor of other in
// the stacking order; false when either is not found.
bool isAbove(WindowId window, WindowId other);

// The window that has the keyboard focus; 0 for none or the root.
WindowId inputFocus();
// Gives a mapped window the keyboard focus. An override-redirect window is
// never handed the focus by a window manager: it takes it this way.
bool setInputFocus(WindowId window);
// The window a window manager names as its own on the root window
// (_NET_SUPPORTING_WM_CHECK); 0 without one.
WindowId windowManagerWindow();

struct ChildWindow
{
    WindowId window = 0;
    QRect rect; // on the screen
};
// The mapped descendants of window, topmost first, each followed by its own
// descendants.
QList<ChildWindow> visibleDescendants(WindowId window);

} // namespace X11OverlayWindow
