#include "platform/X11OverlayWindow.h"

#include "platform/X11Connection.h"
#include "platform/X11ErrorTrap.h"
#include "platform/X11WindowTree.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace X11OverlayWindow {

// Windows the toolkit has just created must exist before our own connection
// names them.
void syncWithToolkit()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

namespace {

struct Call
{
    Call() { syncWithToolkit(); }
    Display *display = X11Connection::display();
    X11ErrorTrap trap{display};
    explicit operator bool() const { return display != nullptr; }
};

bool hasShape(Display *display)
{
    int event = 0, error = 0;
    return XShapeQueryExtension(display, &event, &error);
}

std::vector<XRectangle> toX(const QList<QRect> &rects)
{
    std::vector<XRectangle> result;
    result.reserve(size_t(rects.size()));
    for (const QRect &r : rects) {
        if (r.isEmpty())
            continue;
        result.push_back(XRectangle{short(r.x()), short(r.y()), (unsigned short)(r.width()),
                                    (unsigned short)(r.height())});
    }
    return result;
}

void collectDescendants(Display *display, Window window, QList<ChildWindow> &out, int depth)
{
    if (depth > 32)
        return;
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return;
    // XQueryTree lists bottom to top.
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)
            || attributes.map_state != IsViewable || attributes.c_class != InputOutput)
            continue;
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(display, children[i], attributes.root, 0, 0, &x, &y, &child))
            continue;
        out.append(ChildWindow{WindowId(children[i]), QRect(x, y, attributes.width, attributes.height)});
        collectDescendants(display, children[i], out, depth + 1);
    }
    if (children)
        XFree(children);
}

} // namespace

bool setWindowClass(WindowId window, const QByteArray &instanceName, const QByteArray &className)
{
    Call call;
    if (!call || !window)
        return false;
    QByteArray instance = instanceName, klass = className; // XClassHint wants mutable strings
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(call.display, window, &hint);
    return !call.trap.failed();
}

QByteArray windowClass(WindowId window)
{
    Call call;
    if (!call || !window)
        return QByteArray();
    XClassHint hint{nullptr, nullptr};
    QByteArray result;
    if (XGetClassHint(call.display, window, &hint)) {
        if (hint.res_class)
            result = hint.res_class;
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

bool setShapes(WindowId window, const QList<QRect> &bounding, const QList<QRect> &input)
{
    Call call;
    if (!call || !window || !hasShape(call.display))
        return false;
    std::vector<XRectangle> b = toX(bounding), i = toX(input);
    XShapeCombineRectangles(call.display, window, ShapeBounding, 0, 0, b.data(), int(b.size()),
                            ShapeSet, Unsorted);
    XShapeCombineRectangles(call.display, window, ShapeInput, 0, 0, i.data(), int(i.size()),
                            ShapeSet, Unsorted);
    return !call.trap.failed();
}

bool shapeRectangles(WindowId window, bool input, QList<QRect> *rectangles)
{
    Call call;
    if (!call || !window || !hasShape(call.display))
        return false;
    int count = 0, ordering = 0;
    XRectangle *rects =
        XShapeGetRectangles(call.display, window, input ? ShapeInput : ShapeBounding, &count, &ordering);
    rectangles->clear();
    for (int k = 0; k < count; ++k)
        rectangles->append(QRect(rects[k].x, rects[k].y, rects[k].width, rects[k].height));
    if (rects)
        XFree(rects);
    return !call.trap.failed();
}

namespace {

bool stackNextTo(WindowId window, WindowId target, int mode)
{
    Call call;
    if (!call || !window || !target)
        return false;
    const Window sibling = topLevelAncestor(call.display, target);
    if (!sibling || sibling == window)
        return false;
    XWindowChanges changes{};
    changes.sibling = sibling;
    changes.stack_mode = mode;
    XConfigureWindow(call.display, window, CWSibling | CWStackMode, &changes);
    return !call.trap.failed();
}

} // namespace

bool stackAbove(WindowId window, WindowId target)
{
    return stackNextTo(window, target, Above);
}

bool stackBelow(WindowId window, WindowId target)
{
    return stackNextTo(window, target, Below);
}

bool raiseToTop(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XRaiseWindow(call.display, window);
    return !call.trap.failed();
}

bool isAbove(WindowId window, WindowId other)
{
    Call call;
    if (!call || !window || !other)
        return false;
    const Window sibling = topLevelAncestor(call.display, other);
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!sibling || !XQueryTree(call.display, DefaultRootWindow(call.display), &rootReturn, &parent, &children, &count))
        return false;
    // Bottom-most first.
    int windowIndex = -1, siblingIndex = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == window)
            windowIndex = int(i);
        else if (children[i] == sibling)
            siblingIndex = int(i);
    }
    if (children)
        XFree(children);
    return windowIndex >= 0 && siblingIndex >= 0 && windowIndex > siblingIndex;
}

WindowId inputFocus()
{
    Call call;
    if (!call)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(call.display, &focus, &revert);
    if (call.trap.failed() || focus == None || focus == PointerRoot || focus == DefaultRootWindow(call.display))
        return 0;
    return WindowId(focus);
}

bool setInputFocus(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(call.display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XSetInputFocus(call.display, window, RevertToParent, CurrentTime);
    return !call.trap.failed();
}

WindowId windowManagerWindow()
{
    Call call;
    if (!call)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    WindowId window = 0;
    if (XGetWindowProperty(call.display, DefaultRootWindow(call.display),
                           XInternAtom(call.display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data)
            == Success
        && data && type == XA_WINDOW && format == 32 && count == 1)
        window = WindowId(*reinterpret_cast<const unsigned long *>(data));
    if (data)
        XFree(data);
    return call.trap.failed() ? 0 : window;
}

QList<ChildWindow> visibleDescendants(WindowId window)
{
    QList<ChildWindow> result;
    Call call;
    if (!call || !window)
        return result;
    // A child that vanishes meanwhile is skipped; the others stay.
    collectDescendants(call.display, window, result, 0);
    return result;
}

} // namespace X11OverlayWindow
