#include "OtherXClient.h"

#include "platform/X11GlobalHotkeys.h"

#include <cstdlib>

OtherXClient::OtherXClient() : connection(xcb_connect(nullptr, nullptr))
{
    if (!xcb_connection_has_error(connection))
        holder = std::make_unique<X11GlobalHotkeys>(connection,
                                                    xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
}

OtherXClient::~OtherXClient()
{
    holder.reset();
    // A round trip: the server has let go of the grabs before the caller goes on.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}
