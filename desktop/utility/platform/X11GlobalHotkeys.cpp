#include "platform/X11GlobalHotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

constexpr quint16 RelevantModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

quint16 xModifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// The modifier bit that Num Lock sets, from the server's modifier map.
quint16 findNumLockMask(xcb_connection_t *connection, xcb_key_symbols_t *symbols)
{
    quint16 mask = 0;
    xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t *map =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (numLock && map) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8 && !mask; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                for (const xcb_keycode_t *k = numLock; *k != XCB_NO_SYMBOL; ++k)
                    if (codes[modifier * perModifier + i] == *k)
                        mask = quint16(1u << modifier);
    }
    std::free(map);
    std::free(numLock);
    return mask;
}

} // namespace

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::create(QObject *parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    xcb_connection_t *connection = x11->connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return std::make_unique<X11GlobalHotkeys>(connection, screen->root, parent);
}

X11GlobalHotkeys::X11GlobalHotkeys(xcb_connection_t *connection, quint32 rootWindow, QObject *parent)
    : GlobalHotkeys(parent), connection(connection), root(rootWindow)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab &grab : std::as_const(grabs))
        ungrab(grab);
    xcb_flush(connection);
}

quint32 X11GlobalHotkeys::keysymForQtKey(int qtKey)
{
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return XK_F1 + quint32(qtKey - Qt::Key_F1);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + quint32(qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + quint32(qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_ScrollLock: return XK_Scroll_Lock;
    case Qt::Key_Minus: return XK_minus;
    case Qt::Key_Equal: return XK_equal;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_Period: return XK_period;
    case Qt::Key_Slash: return XK_slash;
    case Qt::Key_Semicolon: return XK_semicolon;
    case Qt::Key_Apostrophe: return XK_apostrophe;
    case Qt::Key_BracketLeft: return XK_bracketleft;
    case Qt::Key_BracketRight: return XK_bracketright;
    case Qt::Key_Backslash: return XK_backslash;
    case Qt::Key_QuoteLeft: return XK_grave;
    default: return 0;
    }
}

quint16 X11GlobalHotkeys::lockVariant(int index) const
{
    return quint16((index & 1 ? XCB_MOD_MASK_LOCK : 0) | (index & 2 ? numLockMask : 0));
}

bool X11GlobalHotkeys::registerHotkey(int id, Qt::KeyboardModifiers modifiers, int qtKey)
{
    unregisterHotkey(id);
    const quint32 keysym = keysymForQtKey(qtKey);
    if (!keysym)
        return false;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return false;
    numLockMask = findNumLockMask(connection, symbols);
    xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_key_symbols_free(symbols);
    if (!keycodes || keycodes[0] == XCB_NO_SYMBOL) {
        std::free(keycodes);
        return false;
    }
    const Grab grab{id, keycodes[0], xModifiers(modifiers)};
    std::free(keycodes);

    // All variants are asked for before any answer is awaited; a refusal
    // (another client holds the combination) undoes the whole registration.
    xcb_void_cookie_t cookies[4];
    const int variants = numLockMask ? 4 : 2;
    for (int i = 0; i < variants; ++i)
        cookies[i] = xcb_grab_key_checked(connection, 1, root, grab.modifiers | lockVariant(i), grab.keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool granted = true;
    for (int i = 0; i < variants; ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
            granted = false;
            std::free(error);
        }
    }
    if (!granted) {
        ungrab(grab);
        xcb_flush(connection);
        return false;
    }
    grabs.append(grab);
    return true;
}

void X11GlobalHotkeys::unregisterHotkey(int id)
{
    for (qsizetype i = grabs.size() - 1; i >= 0; --i) {
        if (grabs[i].id == id) {
            ungrab(grabs[i]);
            grabs.removeAt(i);
        }
    }
    xcb_flush(connection);
}

void X11GlobalHotkeys::ungrab(const Grab &grab)
{
    for (int i = 0; i < 4; ++i)
        xcb_ungrab_key(connection, grab.keycode, root, grab.modifiers | lockVariant(i));
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = static_cast<const xcb_key_press_event_t *>(message);
    if (press->event != root)
        return false;
    const quint16 modifiers = press->state & RelevantModifiers;
    for (const Grab &grab : std::as_const(grabs)) {
        if (grab.keycode == press->detail && grab.modifiers == modifiers) {
            emit hotkeyPressed(grab.id);
            return true;
        }
    }
    return false;
}
