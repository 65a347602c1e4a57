#include "DialogHook.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

DialogHook::DialogHook(DialogSubclassFilter::Report report)
    : report(std::move(report))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

DialogHook::~DialogHook()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    // The subclass filters are children: they go with the hook and take
    // themselves off their dialogs.
}

int DialogHook::watchedDialogs() const
{
    return int(findChildren<DialogSubclassFilter *>(QString(), Qt::FindDirectChildrenOnly).size());
}

bool DialogHook::eventFilter(QObject *object, QEvent *event)
{
    // After the showing, not at its Show event: a dialog places itself over
    // its parent in its own Show handler, which runs after this filter.
    if (event->type() != QEvent::ShowToParent || !object->isWidgetType())
        return false;
    auto *dialog = qobject_cast<QDialog *>(object);
    if (!dialog)
        return false;
    DialogSubclassFilter *filter = nullptr;
    for (DialogSubclassFilter *each : findChildren<DialogSubclassFilter *>(QString(), Qt::FindDirectChildrenOnly))
        if (each->dialog() == static_cast<QWidget *>(dialog))
            filter = each;
    // A dialog shown again after hiding opens again.
    if (!filter)
        filter = new DialogSubclassFilter(dialog, report, this);
    report(filter->describe(DialogMessage::Opened));
    return false;
}
