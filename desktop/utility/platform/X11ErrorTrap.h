#pragma once

typedef struct _XDisplay Display;

// Catches the X errors caused by requests made on one connection while the trap
// lives on the calling thread, so that a window that vanished in the meantime
// only makes a call fail. The process-wide Xlib error handler that it installs
// records errors and never ends the process. Traps nest.
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display *display);
    ~X11ErrorTrap();

    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;

    // Waits for the server to process every request made so far and tells
    // whether any of them failed.
    bool failed();

    // The first error code seen, 0 when none.
    int errorCode() const { return firstError; }

    // Makes the recording handler the process's Xlib error handler.
    static void installHandler();

    // Called by the handler: records the error in the calling thread's
    // innermost trap on that connection. Always returns 0.
    static int handleErrorForThread(Display *display, int code);

private:

    Display *display;
    X11ErrorTrap *outer;
    int firstError = 0;
};
