#include "platform/X11KeyNameSource.h"

#include <QChar>
#include <QMutexLocker>

#include <xcb/xcb.h>
// The XKB protocol header names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

X11KeyNameSource::X11KeyNameSource() = default;

X11KeyNameSource::~X11KeyNameSource()
{
    disconnect();
}

QString X11KeyNameSource::characterKeyName(uint32_t scanCode)
{
    QMutexLocker lock(&mutex);
    // A connection the server dropped is opened once more.
    if (connection && xcb_connection_has_error(connection))
        disconnect();
    if (!connect())
        return QString();
    // The group query is a round trip, so every XKB event sent before it
    // (a layout switch by setxkbmap, say) has arrived when it returns.
    const uint32_t group = activeGroup();
    takePendingEvents();
    if (keymapStale && !refreshKeymap())
        return QString();

    const xkb_keycode_t keycode = scanCode + 8;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
    if (layouts == 0)
        return QString();
    const xkb_layout_index_t layout = group < layouts ? group : 0;
    const xkb_keysym_t *symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &symbols) < 1)
        return QString();
    // Upper case by Qt's simple mapping: one character stays one (ß stays ß).
    const char32_t character = QChar::toUpper(char32_t(xkb_keysym_to_utf32(symbols[0])));
    if (character == 0 || !QChar::isPrint(character) || QChar::isSpace(character))
        return QString();
    return QString::fromUcs4(&character, 1);
}

bool X11KeyNameSource::connect()
{
    if (connection)
        return true;
    if (connectFailed)
        return false;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        connectFailed = true;
        return false;
    }
    connection = xcb_connect(nullptr, nullptr);
    uint8_t eventBase = 0;
    if (xcb_connection_has_error(connection)
        || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr)) {
        disconnect();
        connectFailed = true;
        return false;
    }
    xkbEventBase = eventBase;
    deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (deviceId < 0 || !context) {
        disconnect();
        connectFailed = true;
        return false;
    }
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t mapParts = 0xFFFF;
    xcb_xkb_select_events(connection, uint16_t(deviceId), events, 0, events, mapParts, mapParts, nullptr);
    xcb_flush(connection);
    keymapStale = true;
    return true;
}

void X11KeyNameSource::disconnect()
{
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = nullptr;
    if (context)
        xkb_context_unref(context);
    context = nullptr;
    if (connection)
        xcb_disconnect(connection);
    connection = nullptr;
}

bool X11KeyNameSource::refreshKeymap()
{
    xkb_keymap *fresh = xkb_x11_keymap_new_from_device(context, connection, deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!fresh)
        return false;
    if (keymap)
        xkb_keymap_unref(keymap);
    keymap = fresh;
    keymapStale = false;
    return true;
}

uint32_t X11KeyNameSource::activeGroup()
{
    const auto cookie = xcb_xkb_get_state(connection, uint16_t(deviceId));
    xcb_xkb_get_state_reply_t *reply = xcb_xkb_get_state_reply(connection, cookie, nullptr);
    if (!reply)
        return 0;
    const uint32_t group = reply->group;
    std::free(reply);
    return group;
}

void X11KeyNameSource::takePendingEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7F) == xkbEventBase)
            keymapStale = true;
        std::free(event);
    }
}
