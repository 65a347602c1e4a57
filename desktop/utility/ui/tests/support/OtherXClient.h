#pragma once

#include <memory>

#include <xcb/xcb.h>

class X11GlobalHotkeys;

// Another client of the test display, holding global key grabs of its own, as
// another program on the desktop would. Its grabs end with it.
class OtherXClient
{
public:
    OtherXClient();
    ~OtherXClient();
    OtherXClient(const OtherXClient &) = delete;
    OtherXClient &operator=(const OtherXClient &) = delete;

    // Null when the display could not be opened.
    X11GlobalHotkeys *grabs() { return holder.get(); }

private:
    xcb_connection_t *connection;
    std::unique_ptr<X11GlobalHotkeys> holder;
};
