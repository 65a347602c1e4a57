#pragma once

#include <QFile>
#include <QObject>
#include <QStringList>

namespace HostKit {

class HostWindow;

// The host's own record of what the user did, for comparing the add-in's
// reports with it: one line per action, flushed at once.
//
// Format (UTF-8, fields separated by a tab):
//   TICK  ACTION  NAME  [DETAILS...]
// TICK is the monotonic clock in milliseconds (the clock the capture-event
// library stamps its waypoints with) when the action happened, taken before
// the add-in hears of it (HostWindow::actionTime). Actions: document-new TITLE,
// document-open TITLE PATH, document-save TITLE PATH, document-close TITLE
// PATH, document-activate TITLE, view VIEW DOCUMENT, command-start NAME,
// command-end NAME ended|cancelled|failed, setting NAME VALUE manual|script,
// dialog-open TITLE X,Y,WIDTH,HEIGHT modal|modeless, dialog-close TITLE
// X,Y,WIDTH,HEIGHT (the dialog's client area on the screen).
// Host's main thread.
class EventJournal : public QObject
{
    Q_OBJECT

public:
    EventJournal(HostWindow &window, const QString &path);

    bool isOpen() const { return file.isOpen(); }
    QString errorString() const { return file.errorString(); }

private:
    void write(const QStringList &fields);

    const HostWindow &window;
    QFile file;
};

// Milliseconds of the monotonic clock: the times the journal and the host's
// own events are stamped with.
qint64 monotonicMs();

} // namespace HostKit
