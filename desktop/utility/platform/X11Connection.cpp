#include "platform/X11Connection.h"

#include "platform/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>

namespace {

struct ThreadConnection
{
    Display *display = nullptr;
    bool opened = false;
    bool lost = false;

    ~ThreadConnection()
    {
        // Closing a lost connection sends nothing; it only frees it.
        if (display)
            XCloseDisplay(display);
    }
};

thread_local ThreadConnection connection;

// The handler that was in place before ours (the toolkit's); it still decides
// for every connection that is not one of ours.
std::atomic<XIOErrorHandler> chainedIOErrorHandler{nullptr};

// Xlib ends the process when a connection breaks. For our own connections the
// display going away (a private server stopping with the program it served)
// only makes this thread's calls fail from then on: both handlers return.
int ioErrorHandler(Display *display)
{
    if (display == connection.display)
        return 0;
    if (XIOErrorHandler chained = chainedIOErrorHandler.load())
        return chained(display);
    return 0;
}

void markConnectionLost(Display *, void *data)
{
    static_cast<ThreadConnection *>(data)->lost = true;
}

void installIOErrorHandler()
{
    const XIOErrorHandler previous = XSetIOErrorHandler(ioErrorHandler);
    if (previous != ioErrorHandler)
        chainedIOErrorHandler.store(previous);
}

} // namespace

Display *X11Connection::display()
{
    if (!connection.opened) {
        connection.opened = true;
        X11ErrorTrap::installHandler();
        connection.display = XOpenDisplay(nullptr);
        if (connection.display)
            XSetIOErrorExitHandler(connection.display, markConnectionLost, &connection);
    }
    if (connection.lost)
        return nullptr;
    // Again on every use: the toolkit may put its own handler in place later.
    installIOErrorHandler();
    return connection.display;
}
