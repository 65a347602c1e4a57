#pragma once

#include "platform/KeyNameSource.h"

#include <QMutex>

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;

// Key names from the X server's current keyboard layout through XKB. Opens
// its own connection to the display on first use, reloads the keymap when XKB
// announces a new one and asks for the active group at every look-up. Without a
// display every name is empty. Calls from several threads are serialised.
class X11KeyNameSource : public KeyNameSource
{
public:
    X11KeyNameSource();
    ~X11KeyNameSource() override;

    QString characterKeyName(uint32_t scanCode) override;

private:
    bool connect();
    void disconnect();
    bool refreshKeymap();
    uint32_t activeGroup();
    void takePendingEvents();

    QMutex mutex;
    xcb_connection_t *connection = nullptr;
    bool connectFailed = false;
    int32_t deviceId = -1;
    uint8_t xkbEventBase = 0;
    bool keymapStale = true;
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;
};
