#pragma once

#include <QProcess>

// The openbox window manager on the test display for one test, as on a
// user's desktop. Tests on one desktop run one after another, and a manager
// that has ended leaves its root-window properties behind (its supporting
// window, the active window). They are removed before this one starts, so
// that it counts as ready only once it has announced itself, and again after
// it has ended. Once it has, a window mapped waits for the manager, which
// handles it only after its own start-up (where it puts the focus on a window
// of its own).
class WindowManagerProcess
{
public:
    WindowManagerProcess() = default;
    WindowManagerProcess(const WindowManagerProcess &) = delete;
    WindowManagerProcess &operator=(const WindowManagerProcess &) = delete;
    ~WindowManagerProcess();

    // False when it did not start or did not announce itself in 30 s.
    bool start();
    // Stops and continues the manager, as a machine too busy to run it
    // would.
    void pause();
    void resume();

private:
    QProcess process;
};
