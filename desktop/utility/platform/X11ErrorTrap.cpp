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
// Lets the server catch up with the requests made so far, when one of them
// is still unanswered. Once the reply to the newest request has been read,
// the errors of it and of every request before it have passed the handler
// already (the server answers in order): a round trip then only costs time,
// and the traps around every window-system call and every grab made two.
void syncIfUnanswered(Display *display)
{
    if (LastKnownRequestProcessed(display) != NextRequest(display) - 1)
        XSync(display, False);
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
        syncIfUnanswered(display); // errors of earlier requests are not ours
    firstError = 0;
    innermostTrap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (display)
        syncIfUnanswered(display);
    innermostTrap = outer;
}

bool X11ErrorTrap::failed()
{
    if (!display)
        return true;
    syncIfUnanswered(display);
    return firstError != 0;
}

void X11ErrorTrap::installHandler()
{
    // Installed again by every trap: the toolkit may have put its own handler
    // in place after us, and ours must see the errors of trapped calls.
    XSetErrorHandler(recordError);
}
