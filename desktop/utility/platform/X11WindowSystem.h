#pragma once

#include "platform/WindowSystem.h"

// The window system on X11: EWMH properties where a window manager publishes
// them, the plain X protocol where none runs (as under a bare Xvfb). Private
// messages are ClientMessage events of the type "VIDORRA_WINDOW_MESSAGE"
// carrying message, wParam and lParam. Every request runs under an
// X11ErrorTrap on the calling thread's own connection.
class X11WindowSystem : public WindowSystem
{
public:
    QList<WindowId> topLevelWindows() override;
    bool windowExists(WindowId window) override;
    QString title(WindowId window) override;
    QString windowClass(WindowId window) override;
    ProcessId processId(WindowId window) override;
    WindowId owner(WindowId window) override;
    bool isVisible(WindowId window) override;
    bool isMinimized(WindowId window) override;
    bool isMaximized(WindowId window) override;
    bool isToolWindow(WindowId window) override;
    bool isResizable(WindowId window) override;
    bool geometry(WindowId window, QRect *rect) override;
    QList<QImage> icons(WindowId window) override;
    bool isHung(WindowId window, int timeoutMs) override;
    WindowId activeWindow() override;

    bool activate(WindowId window) override;
    bool raise(WindowId window) override;
    bool show(WindowId window, bool restore) override;
    bool minimize(WindowId window) override;
    bool waitUntilOffScreen(WindowId window, int timeoutMs) override;
    bool waitUntilMinimized(WindowId window, int timeoutMs) override;
    bool placeBehind(WindowId window, WindowId sibling) override;
    bool setGeometry(WindowId window, const QRect &rect) override;
    bool showDesktop() override;

    bool postMessage(WindowId window, const WindowMessage &message) override;

    bool cursorPosition(QPoint *position) override;
    bool isCompositionEnabled() override;
    // Events on a connection of its own: the root window's properties, focus
    // and children, and each watched window's structure, properties and focus.
    std::unique_ptr<WindowChangeMonitor> createChangeMonitor() override;

    // Reads a private message out of a native event of the toolkit's
    // connection (event type "xcb_generic_event_t"); false for any other event.
    static bool decodeMessage(const QByteArray &eventType, const void *event,
                              WindowId *target, WindowMessage *message);
    // Whether a native event of the toolkit's connection says that a window
    // was mapped (its taskbar button is then made anew); fills the window.
    static bool decodeMapped(const QByteArray &eventType, const void *event, WindowId *window);
};
