#pragma once

#include "DialogSubclassFilter.h"

#include <QObject>

// Sees every dialog of the host open, in place of a window-creation hook:
// an application-wide event filter for the first showing of each QDialog,
// which then gets its own DialogSubclassFilter for closing and destruction.
// Removing the hook (destroying it) removes every filter it installed.
// Host's user-interface thread.
class DialogHook : public QObject
{
    Q_OBJECT

public:
    explicit DialogHook(DialogSubclassFilter::Report report);
    ~DialogHook() override;

    // Filters installed on dialogs and not yet gone.
    int watchedDialogs() const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    DialogSubclassFilter::Report report;
};
