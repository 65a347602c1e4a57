#pragma once

#include <QKeySequence>
#include <QMap>
#include <QObject>

class QWidget;

// The process-wide registry of the recorder's global hot keys. The main
// window registers them on itself, its native-message hook hands every
// hot-key message to emitHotkeyEvent, and whoever cares listens to
// hotkeyEvent. Lives on the GUI thread.
class Hotkeys : public QObject
{
    Q_OBJECT

public:
    // Hot-key identifiers; 0 is kept for availability probes.
    enum : int { RecordOrPause = 1, Stop = 2, Screenshot = 3 };

    static Hotkeys *instance();

    // False, with nothing changed, for id 0, an id already registered, a
    // window without a native handle or a combination that cannot be had.
    bool registerHotkey(int id, const QKeySequence &keys, QWidget *window);
    bool unregisterHotkey(int id);
    void unregisterAll();
    // Empty when the id is not registered.
    QKeySequence hotkey(int id) const;
    bool isRegistered(int id) const;
    // Whether the combination could be registered on the widget's window now;
    // false for a widget without a native window.
    static bool isHotkeyAvailable(const QKeySequence &keys, QWidget *widget);

    void emitHotkeyEvent(int id);

signals:
    void hotkeyEvent(int id);

private:
    Hotkeys() = default;

    QMap<int, QKeySequence> keySequences;
    QMap<int, qint64> windowHandles;
};
