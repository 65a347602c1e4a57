#pragma once

#include <QObject>

#include <memory>

// System-wide hot keys: a registered key combination fires hotkeyPressed with
// its id whichever window has the focus. GUI thread only.
class GlobalHotkeys : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotkeys() override = default;

    // False when the combination cannot be had (taken by another program, or
    // no key produces it). Registering an id again replaces its combination.
    virtual bool registerHotkey(int id, Qt::KeyboardModifiers modifiers, int qtKey) = 0;
    virtual void unregisterHotkey(int id) = 0;

    // The hot keys of this session's window system (X11); null without one.
    static std::unique_ptr<GlobalHotkeys> create(QObject *parent = nullptr);

signals:
    void hotkeyPressed(int id);
};
