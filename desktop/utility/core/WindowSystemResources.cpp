/*
 * Answers questions about windows, processes, screens and the cursor, and carries out window
 * changes, mostly by passing them to the one WindowSystem instance after filtering out null
 * handles. On top of that it decides which windows count as application windows, keeps a table of
 * global hot keys whose presses are posted to the registering window, and does the rectangle
 * arithmetic for fitting and scaling. The hot-key table is the main shared state and has no lock,
 * so its functions belong on one thread.
 */
#include "core/WindowSystemResources.h"

#include "platform/GlobalHotkeys.h"
#include "platform/ProcessTable.h"
#include "platform/WindowSystem.h"
#include "platform/X11ScreenCapture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <climits>

#include <unistd.h>

namespace WindowSystemResources {

namespace {

// Stays 0 until registerMetaTypes has run; atomic, so that it can be read from other threads.
std::atomic<int> handleTypeId{0};

// The instance must exist before a function that comes through here is called, as the pointer is
// dereferenced at once.
WindowSystem &system()
{
    return *WindowSystem::instance();
}

// The screen the rectangle overlaps most, null when it overlaps none.
QScreen *screenOf(const QRect &rect)
{
    QScreen *best = nullptr;
    qint64 bestArea = 0;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        // Screens that do not touch the rectangle give an empty overlap of area 0, which never
        // beats the initial 0. A window with 300 columns on the left screen and 700 on the right,
        // at equal height, belongs to the right one; on a tie the first in the list stays.
        const QRect overlap = screen->geometry().intersected(rect);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// The screen nearest to the rectangle's centre.
QScreen *nearestScreen(const QRect &rect)
{
    // Overlap comes first. Distance between centres matters only for a rectangle lying off all
    // screens, so the result is null only when there is no screen.
    if (QScreen *screen = screenOf(rect))
        return screen;
    QScreen *best = nullptr;
    qint64 bestDistance = LLONG_MAX;
    const QPoint centre = rect.center();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QPoint delta = screen->geometry().center() - centre;
        // The squared distance orders the screens as the distance would, without a root; 64 bits
        // hold the squares.
        const qint64 distance = qint64(delta.x()) * delta.x() + qint64(delta.y()) * delta.y();
        if (distance < bestDistance) {
            best = screen;
            bestDistance = distance;
        }
    }
    return best;
}

WindowHandle rootOwner(WindowHandle window)
{
    // Owner chains are short; the bound only guards against a cycle.
    for (int depth = 0; depth < 64; ++depth) {
        const WindowHandle owner = system().owner(window);
        if (!owner)
            break;
        window = owner;
    }
    return window;
}

} // namespace

int registerMetaTypes()
{
    const int id = qRegisterMetaType<WindowHandle>("WindowSystemResources::WindowHandle");
    qRegisterMetaType<PID>("WindowSystemResources::PID");
    handleTypeId.store(id);
    return id;
}

int windowHandleMetaTypeId()
{
    return handleTypeId.load();
}

// A window counts when it is visible, not a tool window, and either minimized or of a readable,
// non-empty size. An owned window counts only if its owner has no visible area and is not a tool
// window: a dialog over a normal main window is left out, one owned by a zero-sized helper window
// is kept.
bool isApplicationWindow(WindowHandle window)
{
    if (!window || !system().isVisible(window))
        return false;
    if (!system().isMinimized(window)) {
        QRect rect;
        if (!system().geometry(window, &rect) || rect.isEmpty())
            return false;
    }
    if (const WindowHandle owner = system().owner(window)) {
        if (!hasNoVisibleArea(owner) || system().isToolWindow(owner))
            return false;
    }
    return !system().isToolWindow(window);
}

bool hasNoVisibleArea(WindowHandle window)
{
    // A minimized window is taken to have an area, so dialogs of a minimized main window are still
    // not listed by themselves. A size that cannot be read counts as no area.
    if (system().isMinimized(window))
        return false;
    QRect rect;
    return !system().geometry(window, &rect) || rect.isEmpty();
}

WindowHandle findMainWindow(PID pid)
{
    const QList<WindowSystem::WindowId> windows = system().topLevelWindows();
    // The list runs from the topmost window down, so of several matches the topmost one is
    // returned.
    for (WindowHandle window : windows) {
        if (system().processId(window) == pid && isApplicationWindow(window))
            return window;
    }
    return 0;
}

// Appends without clearing the list, and leaves out the windows of this process.
void listApplicationWindows(QList<ApplicationWindowInfo> &list)
{
    const PID self = PID(getpid());
    const QList<WindowSystem::WindowId> windows = system().topLevelWindows();
    for (WindowHandle window : windows) {
        const PID pid = system().processId(window);
        if (pid != self && isApplicationWindow(window))
            list.append(ApplicationWindowInfo(system().title(window), pid, window));
    }
}

WindowHandle rootApplicationWindow(WindowHandle window)
{
    if (!window)
        return 0;
    // Every window we are handed is a top-level one, so the root owner is
    // the answer.
    const WindowHandle root = rootOwner(window);
    // The root owner itself must pass the test; if it does not, the answer is 0, not a window
    // further down the chain.
    return isApplicationWindow(root) ? root : 0;
}

void windowInfoForProcess(PID pid, ApplicationWindowInfo &info)
{
    info.pid = pid;
    // A process without an application window gets window 0 and an empty title, while its pid
    // stays set.
    info.window = findMainWindow(pid);
    info.title = windowTitle(info.window);
}

void windowInfoForWindow(WindowHandle window, ApplicationWindowInfo &info)
{
    info.pid = windowProcessId(window);
    info.window = window;
    info.title = windowTitle(window);
}

PID windowProcessId(WindowHandle window)
{
    return window ? system().processId(window) : 0;
}

PID parentProcessId(PID pid)
{
    return ProcessTable::parentProcessId(pid);
}

PID processIdForLocalPort(quint16 port, quint16 remotePort)
{
    return ProcessTable::ownerOfTcpConnection(port, remotePort, quint32(getuid()));
}

bool supportsApplicationCapture()
{
    return true;
}

bool isLiveWindow(WindowHandle window)
{
    return window && system().windowExists(window);
}

bool makeForegroundWindow(WindowHandle window)
{
    return window && system().activate(window);
}

WindowHandle foregroundWindow()
{
    return system().activeWindow();
}

namespace {

// The window and id are the caller's name for the key. The grab has its own number, since two
// windows may use the same id.
struct HotkeyRegistration
{
    qint64 window = 0;
    int id = 0;
    Qt::KeyboardModifiers modifiers;
    int key = 0;
};

// The registered hot keys by the id of their grab. The grabs exist only while
// some key is registered, so that none outlives the application's display
// connection when the owner unregisters its keys before the end.
struct HotkeyTable
{
    GlobalHotkeys *grabs = nullptr;
    QHash<int, HotkeyRegistration> registrations;
    int nextGrabId = 1;
};

HotkeyTable &hotkeyTable()
{
    static HotkeyTable table;
    return table;
}

// A hot-key message to the window the key was registered on, as the window
// system delivers one.
void relayHotkey(int grabId)
{
    // A press that arrives after its key was unregistered finds no entry and is dropped.
    const auto found = hotkeyTable().registrations.constFind(grabId);
    if (found == hotkeyTable().registrations.cend())
        return;
    system().postMessage(WindowSystem::WindowId(found->window),
                         WindowMessage{WindowMessage::Hotkey, quint64(found->id), 0});
}

bool isRegistrableKey(int key)
{
    // Relies on Qt numbering F1 to F12 and A to Z consecutively.
    return (key >= Qt::Key_F1 && key <= Qt::Key_F12) || (key >= Qt::Key_A && key <= Qt::Key_Z);
}

} // namespace

bool registerHotkey(qint64 window, int id, const QKeySequence &keys)
{
    if (keys.count() != 1 || window == 0)
        return false;
    const int key = keys[0].key();
    // Other modifiers are dropped before comparing and grabbing, so Meta+Ctrl+A is treated as
    // Ctrl+A.
    const Qt::KeyboardModifiers modifiers =
        keys[0].keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (!isRegistrableKey(key))
        return false;
    HotkeyTable &table = hotkeyTable();
    for (const HotkeyRegistration &other : std::as_const(table.registrations)) {
        // Refuses a second key under the same window and id, and the same combination a second
        // time, whichever window holds it.
        if ((other.window == window && other.id == id) || (other.modifiers == modifiers && other.key == key))
            return false;
    }
    if (!table.grabs) {
        // No parent: the application must not delete it after its display
        // connection has gone.
        table.grabs = GlobalHotkeys::create().release();
        if (!table.grabs)
            return false;
        // With the grabs object as the context too, deleting it also ends the connection.
        QObject::connect(table.grabs, &GlobalHotkeys::hotkeyPressed, table.grabs, relayHotkey);
    }
    // Numbers only count up and a failed attempt uses one as well, so a late press cannot be taken
    // for a newer key.
    const int grabId = table.nextGrabId++;
    if (!table.grabs->registerHotkey(grabId, modifiers, key)) {
        // Keeps the rule that the grabs object exists only while the table has entries; a first
        // key that fails must not leave it behind.
        if (table.registrations.isEmpty()) {
            delete table.grabs;
            table.grabs = nullptr;
        }
        return false;
    }
    table.registrations.insert(grabId, HotkeyRegistration{window, id, modifiers, key});
    return true;
}

bool unregisterHotkey(qint64 window, int id)
{
    HotkeyTable &table = hotkeyTable();
    for (auto it = table.registrations.begin(); it != table.registrations.end(); ++it) {
        if (it->window == window && it->id == id) {
            // The grab is released while the iterator is still valid, as its key is the grab
            // number. The loop ends right after the erase, so the old iterator is not advanced.
            table.grabs->unregisterHotkey(it.key());
            table.registrations.erase(it);
            if (table.registrations.isEmpty()) {
                delete table.grabs;
                table.grabs = nullptr;
            }
            return true;
        }
    }
    return false;
}

bool isHotkeyAvailable(qint64 window, const QKeySequence &keys)
{
    // Tries the key for real under id 0 and gives it back. The answer is therefore also false when
    // the window is 0 or already has a key registered under id 0.
    if (!registerHotkey(window, 0, keys))
        return false;
    unregisterHotkey(window, 0);
    return true;
}

qint64 windowHandle(const QWidget *widget)
{
    // winId() creates the native window when there is none yet.
    return widget ? qint64(qint32(widget->winId())) : 0;
}

QString windowTitle(WindowHandle window)
{
    return window ? system().title(window) : QString();
}

QString windowClass(WindowHandle window)
{
    return window ? system().windowClass(window) : QString();
}

QIcon windowIcon(WindowHandle window)
{
    QIcon icon;
    if (!window)
        return icon;
    const QList<QImage> images = system().icons(window);
    // Each image is added as its own pixmap, so the icon can pick the best size when drawn.
    // QPixmap ties this to the GUI thread.
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

// Leaves rect as it was when the geometry cannot be read; windowFillsMonitor depends on this to
// recognise failure by a null rectangle.
void windowRect(WindowHandle window, QRect &rect)
{
    QRect read;
    if (window && system().geometry(window, &read))
        rect = read;
}

WindowHandle windowAbove(WindowHandle window)
{
    const QList<WindowSystem::WindowId> windows = system().topLevelWindows(); // topmost first
    const qsizetype at = windows.indexOf(window);
    // Position 0 has nothing above it and an unlisted window gives -1; both return 0.
    return at > 0 ? windows[at - 1] : 0;
}

bool isVisible(WindowHandle window)
{
    return system().isVisible(window);
}

bool isIconic(WindowHandle window)
{
    return system().isMinimized(window);
}

bool isMinimized(WindowHandle window)
{
    return window && system().isMinimized(window);
}

bool isMaximized(WindowHandle window)
{
    return window && system().isMaximized(window);
}

bool isToolWindow(WindowHandle window)
{
    return window && system().isToolWindow(window);
}

bool isWindowHung(WindowHandle window, int timeoutMs)
{
    return window && system().isHung(window, timeoutMs);
}

bool isResizable(WindowHandle window)
{
    // A window found hung within the 5000 ms limit is reported as not resizable instead of being
    // asked.
    if (!window || !system().windowExists(window) || isWindowHung(window, 5000))
        return false;
    return system().isResizable(window);
}

bool fillsMonitor(const QRect &rect)
{
    QScreen *screen = screenOf(rect);
    // The match is exact and a window filling just the work area counts as well; one pixel of
    // difference makes it false.
    return screen && (rect == screen->geometry() || rect == screen->availableGeometry());
}

bool fillsWorkArea(const QRect &rect)
{
    QScreen *screen = screenOf(rect);
    return screen && rect == screen->availableGeometry();
}

bool frameFitsScreenAt(const QWidget *widget, const QPoint &position)
{
    QScreen *screen = QGuiApplication::screenAt(position);
    if (!widget || !screen)
        return false;
    const QRect available = screen->availableGeometry();
    // Takes the frame with its decorations, moved to the position. It must lie wholly in the work
    // area of the screen containing that point, so a corner on one screen and the rest on another
    // gives false.
    QRect frame = widget->frameGeometry();
    frame.moveTopLeft(position);
    return available.isValid() && available.contains(frame);
}

bool windowFillsMonitor(WindowHandle window)
{
    QRect rect;
    windowRect(window, rect);
    return !rect.isNull() && fillsMonitor(rect);
}

bool isCompositionDisabled()
{
    return false;
}

bool isCompositionEnabled()
{
    return system().isCompositionEnabled();
}

QRect toQRect(const SystemRect &rect)
{
    // SystemRect has exclusive right and bottom edges, QRect inclusive ones: 0, 0, 1920, 1080
    // becomes a QRect whose right is 1919 and bottom 1079. toWinRect is the exact inverse.
    return QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
}

SystemRect toWinRect(const QRect &rect)
{
    return SystemRect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
}

bool raiseWindow(WindowHandle window)
{
    return window && system().raise(window);
}

bool showWindow(WindowHandle window, bool restore)
{
    return window && system().show(window, restore);
}

bool minimizeWindow(WindowHandle window)
{
    return window && system().minimize(window);
}

bool placeWindowBehind(WindowHandle window, WindowHandle above)
{
    return window && above && system().placeBehind(window, above);
}

bool switchToDesktop()
{
    return system().showDesktop();
}

bool setWindowRect(WindowHandle window, const QRect &rect)
{
    QRect current;
    // The geometry is read only to see that the window answers; its value is not used.
    if (!window || !system().geometry(window, &current) || !system().isResizable(window))
        return false;
    QScreen *screen = nearestScreen(rect);
    if (!screen)
        return false;
    SystemRect fitted = toWinRect(rect);
    // The request is shrunk and moved into the work area first, so the window may end up with
    // another rectangle than the one asked for.
    fitRectIntoArea(fitted, toWinRect(screen->availableGeometry()));
    return system().setGeometry(window, toQRect(fitted));
}

bool waitForWindowRectChange(WindowHandle window, const QRect &from, int timeoutMs, QRect &rect)
{
    rect = from;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QRect now;
        // Reads before looking at the clock, so even a timeout of 0 checks once. On return rect
        // holds the last geometry read, or from if none was. The calling thread is blocked,
        // polling every 5 ms.
        if (!window || !system().geometry(window, &now))
            return false;
        rect = now;
        if (now != from)
            return true;
        if (clock.hasExpired(timeoutMs))
            return false;
        QThread::msleep(5);
    }
}

QPoint cursorPosition()
{
    QPoint position;
    // INT_MIN in both coordinates marks a position that could not be read, since 0 and negative
    // values can be real ones.
    if (!system().cursorPosition(&position))
        return QPoint(INT_MIN, INT_MIN);
    return position;
}

namespace {

void drawCursorImage(QPainter &painter, const X11ScreenCapture::Cursor &image, const QPoint &sourceOrigin,
                     const QPoint &cursor, float scale, const QPoint &destinationOrigin)
{
    // Only the position is scaled; the cursor keeps its natural size.
    const int x = int(float(cursor.x() - image.hotSpot.x() - sourceOrigin.x()) * scale)
        + destinationOrigin.x();
    const int y = int(float(cursor.y() - image.hotSpot.y() - sourceOrigin.y()) * scale)
        + destinationOrigin.y();
    // Blending reads the pixels under the cursor: a grab may have left their
    // fourth byte other than 0xff.
    if (auto *frame = dynamic_cast<QImage *>(painter.device()); frame && frame->format() == QImage::Format_RGB32) {
        // Clipping to the frame keeps the writes below inside the image when the cursor hangs over
        // an edge; without overlap the loop does not run.
        const QRect under = QRect(QPoint(x, y), image.image.size()).intersected(frame->rect());
        for (int row = under.top(); row <= under.bottom(); ++row) {
            auto *pixel = reinterpret_cast<quint32 *>(frame->scanLine(row)) + under.left();
            for (int column = 0; column < under.width(); ++column)
                pixel[column] |= 0xff000000u;
        }
    }
    painter.drawImage(QPoint(x, y), image.image);
}

} // namespace

QPoint drawCurrentCursor(QPainter &painter, const QPoint &sourceOrigin, float scale, const QPoint &destinationOrigin)
{
    X11ScreenCapture capture;
    X11ScreenCapture::Cursor image;
    // Without a cursor image nothing is drawn, but the position is still asked for separately.
    if (!capture.cursor(&image))
        return cursorPosition();
    drawCursorImage(painter, image, sourceOrigin, image.position, scale, destinationOrigin);
    return image.position;
}

QRect letterboxRect(const QSize &content, const QSize &frame, bool allowEnlarge)
{
    if (content.isEmpty() || frame.isEmpty())
        return QRect();
    const double sx = double(frame.width()) / content.width();
    const double sy = double(frame.height()) / content.height();
    double scale = 1.0;
    if (sx < 1.0 || sy < 1.0) {
        // Takes the width factor if the scaled height then fits, otherwise the height factor.
        // Content of 2000 x 1000 in a frame of 1000 x 1000 has factors 0.5 and 1; 500 rows fit, so
        // the result is 1000 x 500 at top 250.
        scale = frame.height() >= content.height() * sx ? sx : sy;
    } else if (allowEnlarge) {
        constexpr double widescreen = 16.0 / 9.0;
        const double smaller = std::min(sx, sy);
        // Enlarging stops at 16/9 and is skipped below 1.1: 640 x 480 in 1280 x 960 could double
        // but becomes 1137 x 853, and a possible factor of 1.05 leaves the content at its own
        // size.
        scale = std::min(widescreen, smaller);
        if (smaller < widescreen && smaller < 1.1)
            scale = 1.0;
    }
    const double w = content.width() * scale;
    const double h = content.height() * scale;
    const int left = int((frame.width() - w) * 0.5);
    const int top = int((frame.height() - h) * 0.5);
    return QRect(left, top, int(w), int(h));
}

// Only grows the rectangle, with its top left corner fixed: too wide a shape gets more height, too
// narrow a one more width. The result tells whether the ratio differed, so it is true even when
// the missing part is below the tolerance and nothing changes.
bool expandToAspectRatio(QRect &rect, float ratio, int tolerance)
{
    const float w = float(rect.width());
    const float h = float(rect.height());
    const float current = w / h;
    if (current > ratio) {
        const float wantedHeight = w / ratio;
        if (int(wantedHeight - h) >= tolerance)
            rect.setBottom(int(float(rect.top()) + wantedHeight + 1.0f));
        return true;
    }
    if (ratio > current) {
        const float wantedWidth = h * ratio;
        if (int(wantedWidth - w) >= tolerance)
            rect.setRight(int(float(rect.left()) + wantedWidth + 1.0f));
        return true;
    }
    return false;
}

void fitRectIntoArea(SystemRect &rect, const SystemRect &area)
{
    int w = rect.right - rect.left;
    int h = rect.bottom - rect.top;
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return;
    // Taken before either side is cut, so both cuts keep the original shape. In an area of 1000 x
    // 600 at the origin, a rectangle from 500, 100 to 1700, 700 has aspect 2 and shrinks to 1000 x
    // 500, then moves left to end as 0, 100, 1000, 600.
    const float aspect = float(w) / float(h);
    if (w > areaWidth) {
        w = areaWidth;
        h = int(float(areaWidth) / aspect);
    }
    // Works on the height left by the first cut. Lowering it narrows the width again, so the width
    // limit still holds.
    if (h > areaHeight) {
        h = areaHeight;
        w = int(float(areaHeight) * aspect);
    }
    if (rect.left < area.left)
        rect.left = area.left;
    if (rect.left + w > area.right)
        rect.left = std::max(area.right - w, area.left);
    rect.right = rect.left + w;
    if (rect.top < area.top)
        rect.top = area.top;
    if (rect.top + h > area.bottom)
        rect.top = std::max(area.bottom - h, area.top);
    rect.bottom = rect.top + h;
}

QImage grabScreen(const QRect &rect, bool withCursor)
{
    X11ScreenCapture capture;
    QImage image = capture.grab(rect);
    if (image.isNull() || !withCursor)
        return image;
    X11ScreenCapture::Cursor cursor;
    // The cursor is drawn only if its position lies inside the grabbed rectangle. Subtracting the
    // rectangle's corner turns the screen position into an image position, and the hot spot puts
    // the pointing pixel there.
    if (capture.cursor(&cursor) && rect.contains(cursor.position)) {
        QPainter painter(&image);
        painter.drawImage(cursor.position - rect.topLeft() - cursor.hotSpot, cursor.image);
    }
    return image;
}

} // namespace WindowSystemResources
