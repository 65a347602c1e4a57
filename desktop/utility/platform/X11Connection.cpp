#include "platform/X11Connection.h"

#include "platform/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace {

struct ThreadConnection
{
    Display *display = nullptr;
    bool opened = false;

    ~ThreadConnection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

thread_local ThreadConnection connection;

} // namespace

Display *X11Connection::display()
{
    if (!connection.opened) {
        connection.opened = true;
        X11ErrorTrap::installHandler();
        connection.display = XOpenDisplay(nullptr);
    }
    return connection.display;
}
