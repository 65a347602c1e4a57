#pragma once

#include <QObject>

// The process-wide hot-key object: the main window's native-message hook
// hands it every hot-key message, and whoever cares listens to hotkeyEvent.
// Lives on the GUI thread.
class Hotkeys : public QObject
{
    Q_OBJECT

public:
    // Hot-key identifiers.
    enum : int { RecordOrPause = 1, Stop = 2, Screenshot = 3 };

    static Hotkeys *instance();

    void emitHotkeyEvent(int id);

signals:
    void hotkeyEvent(int id);

private:
    Hotkeys() = default;
};
