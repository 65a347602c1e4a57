#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>

// Drives the preview dialog that the main window opens for a kept recording,
// as a user inside the program would: while it lives it looks among the
// top-level widgets for a visible preview dialog and clicks its buttons
// (queued, so that the dialogs they open run from the event loop), answers
// the deletion question and, on saving, fills in the save dialog.
// GUI thread.
class PreviewDialogDriver
{
public:
    enum Action {
        Save,    // "Save and Upload", then a title and a sharing choice in the save dialog, "Upload"
        Discard, // "Discard Recording", then Yes to the deletion question
    };

    explicit PreviewDialogDriver(Action action, const QString &title = QStringLiteral("Driven recording"));

    // How many preview dialogs were answered.
    int dialogsHandled() const { return handled; }
    // The texts of the message boxes that were answered.
    QStringList messages;

private:
    void step();

    Action action;
    QString title;
    int handled = 0;
    QTimer timer;
};
