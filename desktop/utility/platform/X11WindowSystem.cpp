#include "platform/X11WindowSystem.h"

#include "platform/X11Connection.h"
#include "platform/X11ErrorTrap.h"
#include "platform/X11WindowTree.h"

#include <QHash>
#include <atomic>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int maxTitleLength = 260;
constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
// How long a frame that was already hidden must stay off the screen after its
// window was marked minimised before a minimise animation is ruled out.
constexpr int hiddenFrameSettleMs = 250;

Atom atom(Display *display, const char *name)
{
    // Atoms are server-wide; the cache is per thread like the connection.
    thread_local QHash<QByteArray, Atom> cache;
    const QByteArray key(name);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    const Atom value = XInternAtom(display, name, False);
    cache.insert(key, value);
    return value;
}

// The 32-bit items of a property (as longs, the way Xlib returns them).
QList<unsigned long> cardinals(Display *display, Window window, Atom property, Atom type)
{
    QList<unsigned long> result;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 22, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success
        && data && actualFormat == 32 && (type == AnyPropertyType || actualType == type)) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        result = QList<unsigned long>(items, items + count);
    }
    if (data)
        XFree(data);
    return result;
}

QByteArray bytes(Display *display, Window window, Atom property, Atom type)
{
    QByteArray result;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success
        && data && actualFormat == 8 && actualType == type)
        result = QByteArray(reinterpret_cast<const char *>(data), int(count));
    if (data)
        XFree(data);
    return result;
}

bool hasAtom(const QList<unsigned long> &list, Atom value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

QList<unsigned long> netWmState(Display *display, Window window)
{
    return cardinals(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM);
}

// The window manager's EWMH support, when one runs and says so.
bool windowManagerSupports(Display *display, const char *name)
{
    const Window root = DefaultRootWindow(display);
    const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    const QList<unsigned long> wm = cardinals(display, root, check, XA_WINDOW);
    if (wm.isEmpty())
        return false;
    QList<unsigned long> self;
    {
        // The property may name the window of a window manager that has gone
        // (killed, it leaves the root's properties behind): asking a window
        // that no longer exists is no failure of the caller's call.
        X11ErrorTrap gone(display);
        self = cardinals(display, Window(wm.first()), check, XA_WINDOW);
    }
    if (self.isEmpty() || self.first() != wm.first())
        return false; // stale property of a window manager that has gone
    return hasAtom(cardinals(display, root, atom(display, "_NET_SUPPORTED"), XA_ATOM),
                   atom(display, name));
}

bool sendToRoot(Display *display, Window window, const char *type, const long (&data)[5])
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, type);
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    return XSendEvent(display, DefaultRootWindow(display), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
}

bool isIconic(Display *display, Window window)
{
    const Atom wmState = atom(display, "WM_STATE");
    const QList<unsigned long> state = cardinals(display, window, wmState, wmState);
    if (!state.isEmpty() && state.first() == IconicState)
        return true;
    return hasAtom(netWmState(display, window), atom(display, "_NET_WM_STATE_HIDDEN"));
}

void changeState(Display *display, Window window, long action, const char *first, const char *second)
{
    sendToRoot(display, window, "_NET_WM_STATE",
               {action, long(atom(display, first)), second ? long(atom(display, second)) : 0, 1, 0});
}

// Holds the thread's connection and a trap for the length of one call.
struct Call
{
    Display *display = X11Connection::display();
    X11ErrorTrap trap{display};
    explicit operator bool() const { return display != nullptr; }
};

// Waits until nothing of the window shows on the screen, and with
// untilIconic also until the window manager has taken it as minimised; at
// most timeoutMs. True also when the window has gone.
bool waitUntilGone(WindowSystem::WindowId window, int timeoutMs, bool untilIconic)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    // Nobody would take the window away.
    if (!windowManagerSupports(display, "_NET_WM_STATE"))
        return false;
    // What shows on the screen is the window's top-level ancestor, the
    // window manager's frame: it stays mapped, title bar and all, while the
    // window manager animates the minimise, after the window itself has been
    // unmapped.
    const Window topLevel = topLevelAncestor(display, Window(window));
    if (!topLevel)
        return true; // gone
    // A frame that is not on the screen before the window manager has taken
    // the minimise may be one that it hid otherwise (with the desktop): it
    // maps the frame again to animate the minimise, and it may do so a moment
    // after it has marked the window minimised. Such a frame counts as gone
    // once it has stayed off the screen for a while after that mark.
    bool seenOnScreen = false;
    auto goneSince = std::chrono::steady_clock::time_point::min();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, topLevel, &attributes))
            return true;
        const bool onScreen = attributes.map_state == IsViewable;
        if (onScreen) {
            seenOnScreen = true;
            goneSince = std::chrono::steady_clock::time_point::min();
        } else if (!untilIconic) {
            return true;
        } else if (isIconic(display, Window(window))) {
            if (seenOnScreen)
                return true;
            if (goneSince == std::chrono::steady_clock::time_point::min())
                goneSince = now;
            else if (now - goneSince >= std::chrono::milliseconds(hiddenFrameSettleMs))
                return true;
        }
        if (now >= deadline && goneSince == std::chrono::steady_clock::time_point::min())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

QList<WindowSystem::WindowId> X11WindowSystem::topLevelWindows()
{
    QList<WindowId> result;
    Call call;
    if (!call)
        return result;
    Display *display = call.display;
    const Window root = DefaultRootWindow(display);
    const QList<unsigned long> stacking =
        cardinals(display, root, atom(display, "_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!stacking.isEmpty() && windowManagerSupports(display, "_NET_CLIENT_LIST_STACKING")) {
        for (auto it = stacking.crbegin(); it != stacking.crend(); ++it)
            result.append(WindowId(*it));
        return result;
    }
    // No window manager: the clients are the root's own children.
    Window rootReturn = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return result;
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && !attributes.override_redirect
            && attributes.c_class == InputOutput)
            result.append(WindowId(children[i]));
    }
    if (children)
        XFree(children);
    return result;
}

bool X11WindowSystem::windowExists(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(call.display, window, &attributes) != 0 && !call.trap.failed();
}

QString X11WindowSystem::title(WindowId window)
{
    Call call;
    if (!call || !window)
        return QString();
    Display *display = call.display;
    QString text = QString::fromUtf8(
        bytes(display, window, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING")));
    if (text.isEmpty()) {
        XTextProperty property{};
        if (XGetWMName(display, window, &property) && property.value) {
            char **list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list) {
                if (count > 0)
                    text = QString::fromUtf8(list[0]);
                XFreeStringList(list);
            }
            XFree(property.value);
        }
    }
    return text.left(maxTitleLength);
}

QString X11WindowSystem::windowClass(WindowId window)
{
    Call call;
    if (!call || !window)
        return QString();
    XClassHint hint{};
    if (!XGetClassHint(call.display, window, &hint))
        return QString();
    const QString result = hint.res_class ? QString::fromLocal8Bit(hint.res_class) : QString();
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return call.trap.failed() ? QString() : result.left(maxTitleLength);
}

WindowSystem::ProcessId X11WindowSystem::processId(WindowId window)
{
    Call call;
    if (!call || !window)
        return 0;
    const QList<unsigned long> pid =
        cardinals(call.display, window, atom(call.display, "_NET_WM_PID"), XA_CARDINAL);
    return pid.isEmpty() ? 0 : ProcessId(pid.first());
}

WindowSystem::WindowId X11WindowSystem::owner(WindowId window)
{
    Call call;
    if (!call || !window)
        return 0;
    Window transientFor = 0;
    if (!XGetTransientForHint(call.display, window, &transientFor))
        return 0;
    // Some clients mark group dialogs as transient for the root window.
    return transientFor == DefaultRootWindow(call.display) ? 0 : WindowId(transientFor);
}

bool X11WindowSystem::isVisible(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(call.display, window, &attributes))
        return false;
    // A minimised window is unmapped but still counts as shown.
    return attributes.map_state == IsViewable || isIconic(call.display, window);
}

bool X11WindowSystem::isMinimized(WindowId window)
{
    Call call;
    return call && window && isIconic(call.display, window);
}

bool X11WindowSystem::isMaximized(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    const QList<unsigned long> state = netWmState(call.display, window);
    return hasAtom(state, atom(call.display, "_NET_WM_STATE_MAXIMIZED_VERT"))
        && hasAtom(state, atom(call.display, "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

bool X11WindowSystem::isToolWindow(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    static const char *const toolTypes[] = {
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"};
    const QList<unsigned long> types =
        cardinals(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    for (const char *type : toolTypes) {
        if (hasAtom(types, atom(display, type)))
            return true;
    }
    if (hasAtom(netWmState(display, window), atom(display, "_NET_WM_STATE_SKIP_TASKBAR")))
        return true;
    // A window that refuses the input focus (and does not take it itself) is
    // the X11 form of a no-activate window.
    bool refusesFocus = false;
    if (XWMHints *hints = XGetWMHints(display, window)) {
        refusesFocus = (hints->flags & InputHint) && !hints->input;
        XFree(hints);
    }
    if (refusesFocus) {
        Atom *protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, window, &protocols, &count) && protocols) {
            const Atom takeFocus = atom(display, "WM_TAKE_FOCUS");
            refusesFocus = std::find(protocols, protocols + count, takeFocus) == protocols + count;
            XFree(protocols);
        }
    }
    return refusesFocus;
}

bool X11WindowSystem::isResizable(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(call.display, window, &hints, &supplied))
        return !call.trap.failed();
    const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize)
        && hints.min_width == hints.max_width && hints.min_height == hints.max_height;
    return !fixed;
}

bool X11WindowSystem::geometry(WindowId window, QRect *rect)
{
    Call call;
    if (!call || !window)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(call.display, window, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(call.display, window, attributes.root, 0, 0, &x, &y, &child))
        return false;
    if (call.trap.failed())
        return false;
    *rect = QRect(x, y, attributes.width, attributes.height);
    return true;
}

QList<QImage> X11WindowSystem::icons(WindowId window)
{
    QList<QImage> result;
    Call call;
    if (!call || !window)
        return result;
    const QList<unsigned long> data =
        cardinals(call.display, window, atom(call.display, "_NET_WM_ICON"), XA_CARDINAL);
    // Width, height and ARGB pixels, one icon after another.
    qsizetype at = 0;
    while (at + 2 <= data.size()) {
        const unsigned long width = data[at], height = data[at + 1];
        if (width == 0 || height == 0 || width > 1024 || height > 1024
            || qsizetype(width * height) > data.size() - at - 2)
            break;
        QImage image(int(width), int(height), QImage::Format_ARGB32);
        for (unsigned long y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(int(y)));
            for (unsigned long x = 0; x < width; ++x)
                line[x] = quint32(data[at + 2 + y * width + x]);
        }
        result.append(image);
        at += 2 + qsizetype(width * height);
    }
    std::stable_sort(result.begin(), result.end(), [](const QImage &a, const QImage &b) {
        return a.width() * a.height() > b.width() * b.height();
    });
    return result;
}

bool X11WindowSystem::isHung(WindowId window, int timeoutMs)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    const Atom ping = atom(display, "_NET_WM_PING");
    Atom *protocols = nullptr;
    int count = 0;
    bool answersPing = false;
    if (XGetWMProtocols(display, window, &protocols, &count) && protocols) {
        answersPing = std::find(protocols, protocols + count, ping) != protocols + count;
        XFree(protocols);
    }
    if (!answersPing || call.trap.failed())
        return false; // a window that cannot be asked is taken as alive

    // The client answers by sending the ping back to the root window; some
    // toolkits address it to StructureNotify selections, others to
    // SubstructureNotify ones, so both are selected while waiting.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    XSelectInput(display, root, rootAttributes.your_event_mask | SubstructureNotifyMask | StructureNotifyMask);
    static std::atomic<long> serial{1};
    const long token = serial.fetch_add(1);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = token;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!answered) {
        while (XPending(display)) {
            XEvent reply;
            XNextEvent(display, &reply);
            if (reply.type == ClientMessage && reply.xclient.window == root
                && Atom(reply.xclient.data.l[0]) == ping && reply.xclient.data.l[1] == token)
                answered = true;
        }
        if (answered || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XSelectInput(display, root, rootAttributes.your_event_mask);
    XSync(display, True); // drop what the selection brought in
    return !answered;
}

WindowSystem::WindowId X11WindowSystem::activeWindow()
{
    Call call;
    if (!call)
        return 0;
    Display *display = call.display;
    const Window root = DefaultRootWindow(display);
    if (windowManagerSupports(display, "_NET_ACTIVE_WINDOW")) {
        const QList<unsigned long> active =
            cardinals(display, root, atom(display, "_NET_ACTIVE_WINDOW"), XA_WINDOW);
        return active.isEmpty() ? 0 : WindowId(active.first());
    }
    // No window manager: the top-level ancestor of the focus window.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return 0;
    return WindowId(topLevelAncestor(display, focus));
}

bool X11WindowSystem::activate(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    if (windowManagerSupports(display, "_NET_ACTIVE_WINDOW")) {
        // Source 2: a request on the user's behalf, which window managers honour.
        sendToRoot(display, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0, 0});
        return !call.trap.failed();
    }
    XRaiseWindow(display, window);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    return !call.trap.failed();
}

bool X11WindowSystem::raise(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    if (isIconic(display, window)) {
        changeState(display, window, netWmStateRemove, "_NET_WM_STATE_HIDDEN", nullptr);
        XMapWindow(display, window);
    }
    XRaiseWindow(display, window);
    return !call.trap.failed();
}

bool X11WindowSystem::show(WindowId window, bool restore)
{
    Call call;
    if (!call || !window)
        return false;
    Display *display = call.display;
    if (restore) {
        changeState(display, window, netWmStateRemove, "_NET_WM_STATE_HIDDEN", nullptr);
        changeState(display, window, netWmStateRemove, "_NET_WM_STATE_MAXIMIZED_VERT",
                    "_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    XMapWindow(display, window);
    return !call.trap.failed();
}

bool X11WindowSystem::minimize(WindowId window)
{
    Call call;
    if (!call || !window)
        return false;
    XWindowAttributes attributes; // the request goes to the root: check the window first
    if (!XGetWindowAttributes(call.display, window, &attributes))
        return false;
    XIconifyWindow(call.display, window, DefaultScreen(call.display));
    return !call.trap.failed();
}

bool X11WindowSystem::waitUntilOffScreen(WindowId window, int timeoutMs)
{
    return waitUntilGone(window, timeoutMs, false);
}

bool X11WindowSystem::waitUntilMinimized(WindowId window, int timeoutMs)
{
    return waitUntilGone(window, timeoutMs, true);
}

bool X11WindowSystem::placeBehind(WindowId window, WindowId sibling)
{
    Call call;
    if (!call || !window || !sibling)
        return false;
    XWindowChanges changes{};
    changes.sibling = sibling;
    changes.stack_mode = Below;
    // The reconfigure form goes through the window manager when it reparents.
    XReconfigureWMWindow(call.display, window, DefaultScreen(call.display), CWSibling | CWStackMode,
                         &changes);
    return !call.trap.failed();
}

bool X11WindowSystem::setGeometry(WindowId window, const QRect &rect)
{
    Call call;
    if (!call || !window || rect.width() <= 0 || rect.height() <= 0)
        return false;
    Display *display = call.display;
    changeState(display, window, netWmStateRemove, "_NET_WM_STATE_MAXIMIZED_VERT",
                "_NET_WM_STATE_MAXIMIZED_HORZ");
    if (windowManagerSupports(display, "_NET_MOVERESIZE_WINDOW")) {
        // A window manager reads a plain request's position as that of the
        // top-left corner of its frame (for most windows): the window's own
        // rectangle, as geometry reads it, moved down and right by its
        // decorations at every call. The frame's corner is asked for, by
        // the extents the window manager gives the frame. (North-west
        // gravity; position and size given; from a program acting for the
        // user.)
        const QList<unsigned long> extents =
            cardinals(display, window, atom(display, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
        const long left = extents.size() == 4 ? long(extents[0]) : 0;
        const long top = extents.size() == 4 ? long(extents[2]) : 0;
        constexpr long northWestGravity = 1;
        constexpr long allGiven = 0xf << 8;
        constexpr long fromUser = 2 << 12;
        sendToRoot(display, window, "_NET_MOVERESIZE_WINDOW",
                   {northWestGravity | allGiven | fromUser, rect.x() - left, rect.y() - top, rect.width(),
                    rect.height()});
    } else {
        XMoveResizeWindow(display, window, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
    }
    return !call.trap.failed();
}

bool X11WindowSystem::showDesktop()
{
    Call call;
    if (!call || !windowManagerSupports(call.display, "_NET_SHOWING_DESKTOP"))
        return false;
    sendToRoot(call.display, DefaultRootWindow(call.display), "_NET_SHOWING_DESKTOP",
               {1, 0, 0, 0, 0});
    return !call.trap.failed();
}

bool X11WindowSystem::postMessage(WindowId window, const WindowMessage &message)
{
    Call call;
    if (!call || !window)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(call.display, "VIDORRA_WINDOW_MESSAGE");
    event.xclient.format = 32;
    // 32 bits per item on the wire: low halves first, then the high halves.
    event.xclient.data.l[0] = long(message.message);
    event.xclient.data.l[1] = long(quint32(message.wParam));
    event.xclient.data.l[2] = long(quint32(quint64(message.lParam)));
    event.xclient.data.l[3] = long(quint32(message.wParam >> 32));
    event.xclient.data.l[4] = long(quint32(quint64(message.lParam) >> 32));
    // No event mask: delivered to the client that created the window.
    if (!XSendEvent(call.display, window, False, NoEventMask, &event))
        return false;
    return !call.trap.failed();
}

bool X11WindowSystem::decodeMessage(const QByteArray &eventType, const void *event, WindowId *target,
                                    WindowMessage *message)
{
    if (eventType != "xcb_generic_event_t" || !event)
        return false;
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(event);
    Display *display = X11Connection::display();
    if (!display || client->format != 32)
        return false;
    Atom type = 0;
    {
        X11ErrorTrap trap(display);
        type = atom(display, "VIDORRA_WINDOW_MESSAGE");
    }
    if (client->type != type)
        return false;
    const uint32_t *items = client->data.data32;
    *target = client->window;
    message->message = items[0];
    message->wParam = quint64(items[1]) | (quint64(items[3]) << 32);
    message->lParam = qint64(quint64(items[2]) | (quint64(items[4]) << 32));
    return true;
}

bool X11WindowSystem::decodeMapped(const QByteArray &eventType, const void *event, WindowId *window)
{
    if (eventType != "xcb_generic_event_t" || !event)
        return false;
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    if ((generic->response_type & 0x7f) != XCB_MAP_NOTIFY)
        return false;
    *window = static_cast<const xcb_map_notify_event_t *>(event)->window;
    return true;
}

bool X11WindowSystem::cursorPosition(QPoint *position)
{
    Call call;
    if (!call)
        return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(call.display, DefaultRootWindow(call.display), &root, &child, &rootX, &rootY,
                       &x, &y, &mask))
        return false;
    *position = QPoint(rootX, rootY);
    return true;
}

bool X11WindowSystem::isCompositionEnabled()
{
    Call call;
    if (!call)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(call.display));
    return XGetSelectionOwner(call.display, atom(call.display, name.constData())) != None;
}

namespace {

// Owns a connection of its own that makes no request with a reply after its
// set-up, so that everything arriving on it is an event about the windows
// watched: a check is one non-blocking read. Without a window manager the
// window in front is the focused one, whose change reaches the root only when
// the focus leaves or enters it: the watched windows report their focus too. Errors (a watched window gone)
// go to the process's recording handler, which drops them.
class X11WindowChangeMonitor : public WindowChangeMonitor
{
public:
    X11WindowChangeMonitor()
    {
        X11ErrorTrap::installHandler();
        display = XOpenDisplay(nullptr);
        if (display)
            XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask | PropertyChangeMask | FocusChangeMask);
    }
    ~X11WindowChangeMonitor() override
    {
        if (display)
            XCloseDisplay(display);
    }

    bool changed(const QList<WindowSystem::WindowId> &watched) override
    {
        if (!display)
            return true;
        bool result = false;
        QList<Window> wanted;
        for (const WindowSystem::WindowId window : watched) {
            if (window && !wanted.contains(Window(window)))
                wanted.append(Window(window));
        }
        if (wanted != selected) {
            for (const Window window : selected) {
                if (!wanted.contains(window))
                    XSelectInput(display, window, NoEventMask);
            }
            for (const Window window : wanted) {
                if (!selected.contains(window)) {
                    XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask | FocusChangeMask);
                    result = true;
                }
            }
            selected = wanted;
            // In effect before the caller looks at the windows: a change
            // between its look and the server's taking the selection would
            // otherwise go unheard. One round trip, only when the set changes.
            XSync(display, False);
        }
        // Reads what has arrived without waiting; every event means a change.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            result = true;
        }
        return result;
    }
    // Everything that arrives on the connection is an event, and changed()
    // reads all of them: readable means a change to report.
    int wakeDescriptor() const override { return display ? ConnectionNumber(display) : -1; }

private:
    Display *display = nullptr;
    QList<Window> selected;
};

} // namespace

std::unique_ptr<WindowChangeMonitor> X11WindowSystem::createChangeMonitor()
{
    return std::make_unique<X11WindowChangeMonitor>();
}
