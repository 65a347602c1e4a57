/*
 * Asks the X window manager to activate a window, with libX11 loaded through dlopen instead of
 * being linked. activate takes its function table from x11, opens a display connection of its own,
 * sends one client message to the root window and closes the connection again. It returns false
 * before opening a display when the library, the handle or DISPLAY is missing.
 */
#include "WindowActivation.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <ctime>

namespace Tessaline {

namespace {

struct X11 {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
    bool ok = false;
};

const X11 &x11()
{
    // The initialiser of a local static runs once, even with concurrent first callers. A failed
    // load is kept too, so later calls do not try again.
    static const X11 functions = [] {
        X11 f;
        void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return f;
        f.openDisplay = reinterpret_cast<decltype(f.openDisplay)>(dlsym(library, "XOpenDisplay"));
        f.closeDisplay = reinterpret_cast<decltype(f.closeDisplay)>(dlsym(library, "XCloseDisplay"));
        f.internAtom = reinterpret_cast<decltype(f.internAtom)>(dlsym(library, "XInternAtom"));
        f.sendEvent = reinterpret_cast<decltype(f.sendEvent)>(dlsym(library, "XSendEvent"));
        f.flush = reinterpret_cast<decltype(f.flush)>(dlsym(library, "XFlush"));
        f.ok = f.openDisplay && f.closeDisplay && f.internAtom && f.sendEvent && f.flush;
        return f;
    }();
    return functions;
}

} // namespace

bool WindowActivation::activate(unsigned long windowHandle)
{
    const X11 &x = x11();
    if (!x.ok || windowHandle == 0 || !std::getenv("DISPLAY"))
        return false;
    Display *display = x.openDisplay(nullptr);
    if (!display)
        return false;
    // The window manager's activation request; source 2 says a pager-like
    // tool asks on the user's behalf, which focus-stealing rules honour.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowHandle;
    event.xclient.message_type = x.internAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    const Window root = DefaultRootWindow(display);
    // The window manager receives root window messages through these two masks. True means the
    // event was sent, not that the window became active.
    const bool sent = x.sendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    x.flush(display);
    x.closeDisplay(display);
    return sent;
}

} // namespace Tessaline
