#pragma once

#include "DialogMessage.h"

#include <QObject>
#include <QPointer>

#include <functional>

#include <QDialog>

// Watches one dialog in place of a replaced window procedure: its close and
// hide (closing) and its destruction. What the dialog was is kept, since a
// destroyed dialog can no longer be asked. Owned by the DialogHook; host's
// user-interface thread.
class DialogSubclassFilter : public QObject
{
    Q_OBJECT

public:
    using Report = std::function<void(const DialogMessage &)>;

    DialogSubclassFilter(QDialog *dialog, Report report, QObject *parent);
    ~DialogSubclassFilter() override;

    // The watched dialog as a widget: while it is destroyed, only its
    // widget part is left to ask.
    QWidget *dialog() const { return watched; }

    // What the dialog shows now (the last known state once it is gone).
    DialogMessage describe(DialogMessage::Kind kind);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QPointer<QWidget> watched;
    Report report;
    DialogMessage last;
};
