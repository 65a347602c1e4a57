#pragma once

#include "platform/WindowMessage.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class WindowChangeMonitor;

// What the recorder asks of the window system: top-level windows and their
// properties, window actions and private messages between instances. Every
// call takes window ids that may name nothing (any more); such calls fail
// quietly through their result. One implementation per platform (X11 here);
// tests install a fake through setInstance.
//
// Thread use: the queries may run on any thread (the X11 implementation keeps a
// connection per thread); the instance pointer is set once at start-up or by a
// test before other threads run.
class WindowSystem
{
public:
    using WindowId = quint32;
    using ProcessId = quint32;

    virtual ~WindowSystem() = default;

    // The implementation in use: the X11 one unless a test installed another.
    static WindowSystem *instance();
    // Installs an implementation (not owned); null restores the X11 one.
    static void setInstance(WindowSystem *windowSystem);

    // Top-level application windows, topmost first (the stacking order).
    virtual QList<WindowId> topLevelWindows() = 0;
    // Whether the id names an existing window.
    virtual bool windowExists(WindowId window) = 0;
    virtual QString title(WindowId window) = 0;
    // The class part of the window's class hint (WM_CLASS), empty when none.
    virtual QString windowClass(WindowId) { return QString(); }
    // 0 when the window does not say.
    virtual ProcessId processId(WindowId window) = 0;
    // The window this one is a transient of (its owner); 0 when none.
    virtual WindowId owner(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    virtual bool isMinimized(WindowId window) = 0;
    virtual bool isMaximized(WindowId window) = 0;
    // A utility, tool bar, dock, menu or similar window that no user picks as
    // an application window, or one that never takes the focus.
    virtual bool isToolWindow(WindowId window) = 0;
    // Whether the user can resize it (its size hints leave room).
    virtual bool isResizable(WindowId window) = 0;
    // The window's rectangle on the screen (frame excluded); false when it
    // cannot be read.
    virtual bool geometry(WindowId window, QRect *rect) = 0;
    // The window's icons, largest first.
    virtual QList<QImage> icons(WindowId window) = 0;
    // True when the window stopped answering within timeoutMs.
    virtual bool isHung(WindowId window, int timeoutMs) = 0;
    // The focused top-level window, 0 when none.
    virtual WindowId activeWindow() = 0;

    // Brings the window to the front and gives it the focus.
    virtual bool activate(WindowId window) = 0;
    virtual bool raise(WindowId window) = 0;
    // Maps a hidden window; with restore also takes it out of the minimised
    // and maximised states.
    virtual bool show(WindowId window, bool restore) = 0;
    virtual bool minimize(WindowId window) = 0;
    // After a minimise: waits until nothing of the window shows on the screen
    // any more (the window manager's frame and any animation of it gone), at
    // most timeoutMs. False when it still shows then, or when no window
    // manager runs that would take it away.
    virtual bool waitUntilOffScreen(WindowId, int /*timeoutMs*/) { return false; }
    // The same after a minimise asked for: the window counts as gone only
    // once the window manager has taken it as minimised. A window that it
    // had hidden otherwise (showing the desktop) is off the screen before
    // that, and its frame comes back while the window manager animates the
    // minimise.
    virtual bool waitUntilMinimized(WindowId, int /*timeoutMs*/) { return false; }
    // Moves the window directly below sibling in the stacking order.
    virtual bool placeBehind(WindowId window, WindowId sibling) = 0;
    // Moves and resizes the window without raising or focusing it; a maximised
    // window leaves that state first.
    virtual bool setGeometry(WindowId window, const QRect &rect) = 0;
    virtual bool showDesktop() = 0;

    // Posts the message to the window; false when it names no window.
    virtual bool postMessage(WindowId window, const WindowMessage &message) = 0;

    // The pointer position on the screen; false when it cannot be read.
    virtual bool cursorPosition(QPoint *position) = 0;
    // Whether a compositing manager runs on the default screen.
    virtual bool isCompositionEnabled() = 0;

    // A monitor of window changes for the calling thread, so that a poll can
    // skip its queries while nothing changed; null when the window system
    // cannot tell (such a poll always queries).
    virtual std::unique_ptr<WindowChangeMonitor> createChangeMonitor() { return nullptr; }
};

// Tells a poller whether its answers may be stale: whether the window in
// front, the set, stacking or placement of top-level windows, or the
// geometry, mapping, state or title of a watched window may have changed
// since the previous call. Used by the thread that made it.
class WindowChangeMonitor
{
public:
    virtual ~WindowChangeMonitor() = default;
    // Also true on the first call that watches a window: what happened to it
    // before was not seen.
    virtual bool changed(const QList<WindowSystem::WindowId> &watched) = 0;
    // A descriptor that turns readable when changed() may have a change to
    // report, until changed() is called; a caller may wait on it instead of
    // asking on a timer. -1 when there is none and the caller must ask.
    virtual int wakeDescriptor() const { return -1; }
};
