#pragma once

#include "platform/LowLevelInputHooks.h"

#include <QObject>

#include <bitset>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// Low-level hooks on X11: the RECORD extension intercepts the server's core
// key and button events of every client, on two connections of this object's
// own (control and data). The data connection is watched by a socket notifier,
// so the procedures run on the owning thread while it processes its events;
// nothing reaches other clients later because of the hooks.
// Owned by, and used only on, the thread that created it.
class X11LowLevelInputHooks : public QObject, public LowLevelInputHooks
{
    Q_OBJECT
public:
    X11LowLevelInputHooks();
    ~X11LowLevelInputHooks() override;

    bool installMouseHook(MouseProcedure procedure) override;
    bool installKeyboardHook(KeyboardProcedure procedure) override;
    void removeMouseHook() override;
    void removeKeyboardHook() override;
    QString keyboardLayoutName(int layoutGroup) override;
    QString lastErrorText() const override;

private:
    // A core device event as intercepted, in server order.
    struct RawEvent
    {
        quint8 type;
        quint8 detail;
        quint16 state;
        quint32 time;
        qint16 rootX;
        qint16 rootY;
    };

    bool restart();
    bool openControl();
    void stopRecording();
    void closeAll();
    void seedKeysDown();
    void readReplies();
    void deliver(const std::vector<RawEvent> &events);
    void deliverKey(const RawEvent &event);
    void deliverButton(const RawEvent &event);
    quint32 virtualKeyFor(quint8 keycode, quint16 state, int group);

    MouseProcedure mouseProcedure;
    KeyboardProcedure keyboardProcedure;
    xcb_connection_t *control = nullptr;
    xcb_connection_t *data = nullptr;
    quint32 context = 0;
    unsigned int enableSequence = 0;
    QSocketNotifier *notifier = nullptr;
    xkb_context *xkbContext = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *keyState = nullptr;
    QString errorText;
    // Keys down as far as the recorded events tell, seeded from the server
    // when recording starts; a press of a key that is down is an auto-repeat.
    std::bitset<256> keysDown;
};
