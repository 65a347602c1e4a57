/*
 * Stands in for the desktop's window system with plain containers that a test fills and inspects.
 * Queries answer from the stored windows, while requests such as activate, setGeometry and
 * postMessage record their effect in the same public members. Change reporting goes through a
 * monitor that shares the pending flag, and optionally a pipe, with the object that created it.
 * ScopedFakeWindowSystem makes such an object the process-wide instance until it goes out of
 * scope.
 */
#pragma once

#include "platform/WindowSystem.h"

#include <QHash>

#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// A window system held in memory: tests describe windows and read back what
// the code under test asked for.
class FakeWindowSystem : public WindowSystem
{
public:
    // The defaults describe an ordinary visible, resizable window. Tests fill this by position, as
    // in {"title", 100, 7}, so title, pid and owner must stay the first three members in this
    // order.
    struct Window
    {
        QString title;
        ProcessId pid = 0;
        WindowId owner = 0;
        bool visible = true;
        bool minimized = false;
        bool maximized = false;
        bool tool = false;
        bool resizable = true;
        QRect rect{0, 0, 100, 100};
        // When false, geometry() fails although the window exists.
        bool rectReadable = true;
    };

    QList<WindowId> stacking; // topmost first
    QHash<WindowId, Window> windows;
    QList<QPair<WindowId, WindowMessage>> posted;
    QHash<WindowId, QString> windowClasses;
    WindowId active = 0;
    // Lets a test see how often the code under test asked for the active window.
    int activeWindowQueries = 0;
    // With reportsChanges, createChangeMonitor gives a monitor that reports a
    // change once each time changePending is set (and counts its questions in
    // changeQuestions); without, none (as a window system that cannot tell).
    bool reportsChanges = false;
    bool changePending = false;
    int changeQuestions = 0;
    // With wakes too, the monitor has a descriptor that reportChange() makes
    // readable, as a window system that wakes its pollers.
    bool wakes = false;
    // The write end of the pipe of the latest waking monitor, or -1. The monitor owns and closes
    // it.
    int wakeWriter = -1;
    // The windows the monitor was last asked about.
    QList<WindowId> watchedByMonitor;
    void reportChange()
    {
        // Set before the write, so that a poller woken by the byte finds the change already
        // pending.
        changePending = true;
        const char byte = 1;
        // A full pipe is readable already.
        if (wakeWriter >= 0) {
            // The result can be ignored because the news itself is in changePending. The byte only
            // serves to make the descriptor readable.
            [[maybe_unused]] const ssize_t written = ::write(wakeWriter, &byte, 1);
        }
    }

    // Each new window goes below those added before. An id should be added once: a second call
    // replaces the window but lists the id twice in the stacking order.
    void add(WindowId id, const Window &window)
    {
        windows.insert(id, window);
        stacking.append(id);
    }

    QList<WindowId> topLevelWindows() override { return stacking; }
    bool windowExists(WindowId window) override { return windows.contains(window); }
    // This and the getters below answer for an unknown id with a default Window, which is visible
    // and resizable. Code that must notice a missing window has to ask windowExists() or
    // geometry().
    QString title(WindowId window) override { return windows.value(window).title; }
    QString windowClass(WindowId window) override { return windowClasses.value(window); }
    ProcessId processId(WindowId window) override { return windows.value(window).pid; }
    WindowId owner(WindowId window) override { return windows.value(window).owner; }
    bool isVisible(WindowId window) override { return windows.value(window).visible; }
    bool isMinimized(WindowId window) override { return windows.value(window).minimized; }
    bool isMaximized(WindowId window) override { return windows.value(window).maximized; }
    bool isToolWindow(WindowId window) override { return windows.value(window).tool; }
    bool isResizable(WindowId window) override { return windows.value(window).resizable; }
    // Leaves *rect untouched on failure, which callers that keep their old rectangle rely on.
    bool geometry(WindowId window, QRect *rect) override
    {
        if (!windows.contains(window) || !windows[window].rectReadable)
            return false;
        *rect = windows[window].rect;
        return true;
    }
    QList<QImage> icons(WindowId) override { return {}; }
    bool isHung(WindowId, int) override { return false; }
    WindowId activeWindow() override
    {
        ++activeWindowQueries;
        return active;
    }
    // Changes the active window but not the stacking order.
    bool activate(WindowId window) override
    {
        if (!windows.contains(window))
            return false;
        active = window;
        return true;
    }
    // This and the next few requests only report whether the window exists and change nothing.
    bool raise(WindowId window) override { return windows.contains(window); }
    bool show(WindowId window, bool) override { return windows.contains(window); }
    bool minimize(WindowId window) override { return windows.contains(window); }
    bool placeBehind(WindowId window, WindowId sibling) override
    {
        return windows.contains(window) && windows.contains(sibling);
    }
    bool setGeometry(WindowId window, const QRect &rect) override
    {
        if (!windows.contains(window))
            return false;
        windows[window].rect = rect;
        // Placing a window ends its maximized state, which lets a test see that the request got
        // through.
        windows[window].maximized = false;
        return true;
    }
    bool showDesktop() override { return false; }
    bool postMessage(WindowId window, const WindowMessage &message) override
    {
        if (!windows.contains(window))
            return false;
        posted.append({window, message});
        return true;
    }
    bool cursorPosition(QPoint *) override { return false; }
    bool isCompositionEnabled() override { return false; }

    // The monitor keeps a plain pointer to this object and uses it in its destructor too, so it
    // must be destroyed before the fake.
    std::unique_ptr<WindowChangeMonitor> createChangeMonitor() override
    {
        struct Monitor : WindowChangeMonitor {
            FakeWindowSystem *system;
            int pipe[2] = {-1, -1};
            explicit Monitor(FakeWindowSystem *system) : system(system)
            {
                // Both ends are non-blocking: the drain in changed() ends once the pipe is empty,
                // and reportChange() cannot hang on a full one. If the pipe cannot be made, both
                // ends stay -1 and the monitor works without waking.
                if (system->wakes && ::pipe2(pipe, O_NONBLOCK | O_CLOEXEC) == 0)
                    system->wakeWriter = pipe[1];
            }
            ~Monitor() override
            {
                if (pipe[0] < 0)
                    return;
                // A later monitor may have put its own write end here, and that one must stay.
                if (system->wakeWriter == pipe[1])
                    system->wakeWriter = -1;
                ::close(pipe[0]);
                ::close(pipe[1]);
            }
            bool changed(const QList<WindowId> &watched) override
            {
                ++system->changeQuestions;
                system->watchedByMonitor = watched;
                char bytes[64];
                // Empties the pipe, since one leftover byte would keep the descriptor readable and
                // wake the poller again for nothing. After 100 reports the reads return 64 and 36
                // bytes, and the next one fails and ends the loop.
                while (pipe[0] >= 0 && ::read(pipe[0], bytes, sizeof bytes) > 0) {
                }
                // Reading and clearing in one step means that several changes since the last
                // question count as one.
                return std::exchange(system->changePending, false);
            }
            int wakeDescriptor() const override { return pipe[0]; }
        };
        if (!reportsChanges)
            return nullptr;
        return std::make_unique<Monitor>(this);
    }
};

// Installs a fake for the life of a test.
class ScopedFakeWindowSystem : public FakeWindowSystem
{
public:
    ScopedFakeWindowSystem() { WindowSystem::setInstance(this); }
    // Resets the instance to null and not to an earlier fake, so these objects must not be nested.
    // It runs before the members of the base class are destroyed.
    ~ScopedFakeWindowSystem() override { WindowSystem::setInstance(nullptr); }
};
