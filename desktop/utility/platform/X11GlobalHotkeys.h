#pragma once

#include "platform/GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QList>

struct xcb_connection_t;

// Hot keys on X11: each combination is grabbed on the root window of the
// application's own X connection, once plainly and once with each of Num Lock
// and Caps Lock (and both), so that the lock keys do not disable it. The key
// presses reach the application's native event filter. GUI thread only.
class X11GlobalHotkeys : public GlobalHotkeys, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    X11GlobalHotkeys(xcb_connection_t *connection, quint32 rootWindow, QObject *parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, int qtKey) override;
    void unregisterHotkey(int id) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The X key symbol of a Qt key, or 0 for keys without one here.
    static quint32 keysymForQtKey(int qtKey);

private:
    struct Grab
    {
        int id;
        quint8 keycode;
        quint16 modifiers; // without the lock modifiers
    };

    void ungrab(const Grab &grab);
    quint16 lockVariant(int index) const;

    xcb_connection_t *connection;
    quint32 root;
    quint16 numLockMask = 0;
    QList<Grab> grabs;
};
