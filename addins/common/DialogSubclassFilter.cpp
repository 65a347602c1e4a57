/*
 * Turns one dialog's events into reports and keeps its latest state in last. Each describe call
 * refreshes that snapshot while the dialog exists, and the destruction report is made from it.
 */
#include "DialogSubclassFilter.h"

#include <QDialog>
#include <QEvent>

DialogSubclassFilter::DialogSubclassFilter(QDialog *dialog, Report report, QObject *parent)
    : QObject(parent),
      watched(dialog),
      report(std::move(report))
{
    // Filled at once, so a dialog destroyed without closing still has a state to report.
    last = describe(DialogMessage::Opened);
    dialog->installEventFilter(this);
    connect(dialog, &QObject::destroyed, this, [this] {
        DialogMessage message = last;
        message.kind = DialogMessage::Destroyed;
        this->report(message);
        // Deferred, because this lambda still runs on the filter's behalf.
        deleteLater();
    });
}

DialogSubclassFilter::~DialogSubclassFilter()
{
    if (watched)
        watched->removeEventFilter(this);
}

DialogMessage DialogSubclassFilter::describe(DialogMessage::Kind kind)
{
    if (watched) {
        last.title = watched->windowTitle();
        last.clientRect = watched->rect();
        last.windowRect = watched->frameGeometry();
        last.screenRect = QRect(watched->mapToGlobal(QPoint(0, 0)), watched->size());
        last.child = !watched->isWindow();
        // An application-modal dialog without a parent therefore gives false.
        last.modal = watched->parentWidget() != nullptr && watched->windowModality() != Qt::NonModal;
    }
    DialogMessage message = last;
    message.kind = kind;
    return message;
}

bool DialogSubclassFilter::eventFilter(QObject *object, QEvent *event)
{
    // A dialog ends with its close box (Close) or with accept/reject (Hide);
    // usually both come, and destruction follows.
    if ((event->type() == QEvent::Close || event->type() == QEvent::Hide) && !event->spontaneous()
        && object == watched.get())
        report(describe(DialogMessage::Closing));
    // Returning false lets the dialog handle the event itself.
    return false;
}
