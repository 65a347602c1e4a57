#include "platform/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace {
thread_local X11ErrorTrap *innermostTrap = nullptr;

int recordError(Display *display, XErrorEvent *event)
{
    // Errors of a trapped connection are recorded by the trap; all others
    // (including Qt's own connection) are dropped, never fatal.
    return X11ErrorTrap::handleErrorForThread(display, event->error_code);
}
} // namespace

int X11ErrorTrap::handleErrorForThread(Display *display, int code)
{
    for (X11ErrorTrap *trap = innermostTrap; trap; trap = trap->outer) {
        if (trap->display == display) {
            if (!trap->firstError)
                trap->firstError = code;
            break;
        }
    }
    return 0;
}

X11ErrorTrap::X11ErrorTrap(Display *display)
    : display(display), outer(innermostTrap)
{
    installHandler();
    if (display)
        XSync(display, False); // errors of earlier requests are not ours
    firstError = 0;
    innermostTrap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (display)
        XSync(display, False);
    innermostTrap = outer;
}

bool X11ErrorTrap::failed()
{
    if (!display)
        return true;
    XSync(display, False);
    return firstError != 0;
}

void X11ErrorTrap::installHandler()
{
    // Installed again by every trap: the toolkit may have put its own handler
    // in place after us, and ours must see the errors of trapped calls.
    XSetErrorHandler(recordError);
}
