#pragma once

#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;
class QWidget;

// Window-system helpers for the rest of the recorder: which top-level windows
// are application windows, which process owns a window or a local TCP
// connection, window state and geometry, window actions, and the geometry
// helpers shared by the screen grabber and the overlays. The platform calls go
// through WindowSystem (platform/), so no handle is ever trusted: a window that
// has gone only makes a call fail through its result.
//
// Thread use: the GUI thread; the drawing and geometry helpers and
// cursorPosition also from the capture thread. Functions that read monitors
// (fillsMonitor, fillsWorkArea, windowFillsMonitor, setWindowRect) use QScreen
// and belong to the GUI thread.
namespace WindowSystemResources {

// An X11 window id (4 bytes); 0 means none.
typedef quint32 WindowHandle;
// A process id; 0 means none.
typedef quint32 PID;
typedef qint64 TimeStamp;

// A rectangle with exclusive right and bottom edges, as the window system
// reports them.
struct SystemRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const SystemRect &) const = default;
};

struct ApplicationWindowInfo
{
    QString title;
    PID pid = 0;
    WindowHandle window = 0;

    ApplicationWindowInfo() = default;
    ApplicationWindowInfo(const QString &title, PID pid, WindowHandle window)
        : title(title), pid(pid), window(window)
    {
    }
};

// Registers "WindowSystemResources::WindowHandle" and
// "WindowSystemResources::PID" for queued signals; returns the handle's type id.
int registerMetaTypes();
// The handle's type id from registerMetaTypes (0 before it ran).
int windowHandleMetaTypeId();

// Classification and discovery.
bool isApplicationWindow(WindowHandle window);
bool hasNoVisibleArea(WindowHandle window);
WindowHandle findMainWindow(PID pid);
void listApplicationWindows(QList<ApplicationWindowInfo> &list);
WindowHandle rootApplicationWindow(WindowHandle window);
void windowInfoForProcess(PID pid, ApplicationWindowInfo &info);
void windowInfoForWindow(WindowHandle window, ApplicationWindowInfo &info);
PID windowProcessId(WindowHandle window);
PID parentProcessId(PID pid);
// The process of this user that owns the local end of a TCP connection (IPv4
// or IPv6) whose local port is port and, when remotePort is not 0, whose
// remote port is remotePort. 0 when none does.
PID processIdForLocalPort(quint16 port, quint16 remotePort = 0);
bool supportsApplicationCapture();

// Whether the handle names an existing window (false for 0).
bool isLiveWindow(WindowHandle window);
// Asks the window manager to bring the window to the front with the focus.
bool makeForegroundWindow(WindowHandle window);
// The focused top-level window, 0 when none.
WindowHandle foregroundWindow();

// State and geometry.
qint64 windowHandle(const QWidget *widget);
QString windowTitle(WindowHandle window);
// The class name of the window's class hint; empty when none.
QString windowClass(WindowHandle window);
QIcon windowIcon(WindowHandle window);
// Leaves rect unchanged when the window's rectangle cannot be read.
void windowRect(WindowHandle window, QRect &rect);
WindowHandle windowAbove(WindowHandle window);
bool isVisible(WindowHandle window);
bool isIconic(WindowHandle window);
bool isMinimized(WindowHandle window);
bool isMaximized(WindowHandle window);
bool isToolWindow(WindowHandle window);
bool isWindowHung(WindowHandle window, int timeoutMs);
bool isResizable(WindowHandle window);
bool fillsMonitor(const QRect &rect);
bool fillsWorkArea(const QRect &rect);
bool windowFillsMonitor(WindowHandle window);
// Whether the widget's frame, moved to position, lies wholly inside the
// available area of the screen that contains position. A saved window
// position is restored only then (a screen may have gone since).
bool frameFitsScreenAt(const QWidget *widget, const QPoint &position);
bool isCompositionEnabled();
// Whether recording may suffer because desktop composition is off: never on
// this window system, where nothing needs a compositor to be captured.
bool isCompositionDisabled();
QRect toQRect(const SystemRect &rect);
SystemRect toWinRect(const QRect &rect);

// Actions.
bool raiseWindow(WindowHandle window);
bool showWindow(WindowHandle window, bool restore);
bool minimizeWindow(WindowHandle window);
bool placeWindowBehind(WindowHandle window, WindowHandle above);
bool switchToDesktop();
bool setWindowRect(WindowHandle window, const QRect &rect);
// After a move or resize asked of the window manager, which applies it when
// it gets to it: waits until the window's rectangle is no longer from, at
// most timeoutMs, and gives the rectangle then. False when it never changed.
bool waitForWindowRectChange(WindowHandle window, const QRect &from, int timeoutMs, QRect &rect);

// Global hot keys. Only one key of F1 to F12 or A to Z with any of Ctrl, Shift
// and Alt can be registered; a combination registered anywhere (this program
// included) cannot be registered again. While registered, pressing it posts
// the hot-key message with the id to the window. GUI thread.
bool registerHotkey(qint64 window, int id, const QKeySequence &keys);
bool unregisterHotkey(qint64 window, int id);
// Whether the combination could be registered now: a probe under id 0 on the
// window, undone at once. False while any program holds it, this one included
// (the X server would grant this client a second grab of its own key, so the
// probe also consults the registrations made here).
bool isHotkeyAvailable(qint64 window, const QKeySequence &keys);

// Drawing and geometry helpers.
// Both coordinates are INT_MIN when the position cannot be read.
QPoint cursorPosition();
// Draws the current cursor image at its position scaled into an image that
// shows sourceRect at scale with its top-left at destinationOrigin; painting
// is clipped by the painter. Nothing is drawn for a hidden or unreadable
// cursor. Returns the position (as cursorPosition gives it), read with the
// image in one request: a grab per frame would otherwise wait for the server
// twice.
QPoint drawCurrentCursor(QPainter &painter, const QPoint &sourceOrigin, float scale,
                         const QPoint &destinationOrigin);
QRect letterboxRect(const QSize &content, const QSize &frame, bool allowEnlarge);
bool expandToAspectRatio(QRect &rect, float ratio, int tolerance);
void fitRectIntoArea(SystemRect &rect, const SystemRect &area);
// A copy of the screen rectangle (inclusive edges); with withCursor the cursor
// is drawn in at its natural size. A null image when the grab fails.
QImage grabScreen(const QRect &rect, bool withCursor);

} // namespace WindowSystemResources
