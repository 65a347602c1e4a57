/*
 * A 50 ms timer looks at the active modal widget and takes the step that suits it: a message box
 * is answered, a save dialog is filled in and uploaded, a preview gets its save or discard button
 * clicked. Each step returns to the event loop, and the dialog that a click opens is met by a
 * later tick.
 */
#include "ui/tests/support/PreviewDialogDriver.h"

#include "ui/preview/PreviewDialog.h"
#include "ui/preview/SaveRecordingDialogue.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

namespace {

// A direct click could hold step() until the dialog it opens has closed.
void clickQueued(QAbstractButton *button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

} // namespace

PreviewDialogDriver::PreviewDialogDriver(Action action, const QString &title)
    : action(action)
    , title(title)
{
    QObject::connect(&timer, &QTimer::timeout, [this] { step(); });
    timer.start(50);
}

void PreviewDialogDriver::step()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
        // The deletion question of a discard; anything else is acknowledged.
        messages << box->text();
        // Yes comes first and Ok is the fallback; a box with neither is accepted.
        QAbstractButton *answer = box->button(QMessageBox::Yes);
        if (!answer)
            answer = box->button(QMessageBox::Ok);
        if (answer)
            clickQueued(answer);
        else
            QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
        return;
    }
    if (auto *details = qobject_cast<SaveRecordingDialogue *>(modal); details && details->isVisible()) {
        if (details->property("driven").toBool())
            return;
        // Marked before the typing, so that later ticks do not enter the title again while the
        // dialog is open.
        details->setProperty("driven", true);
        // A title and the first sharing choice are all that Upload needs.
        auto *titleEdit = details->findChild<QLineEdit *>(QStringLiteral("titleEdit"));
        QTest::keyClicks(titleEdit, title);
        details->findChild<QComboBox *>(QStringLiteral("sharingCombo"))->setCurrentIndex(0);
        clickQueued(details->findChild<QPushButton *>(QStringLiteral("uploadButton")));
        return;
    }
    auto *preview = qobject_cast<PreviewDialog *>(modal);
    if (!preview || !preview->isVisible() || preview->property("driven").toBool())
        return;
    // The preview can be the modal widget again on later ticks; the mark keeps it from being
    // clicked or counted twice.
    preview->setProperty("driven", true);
    ++handled;
    QToolButton *button =
        preview->button(action == Save ? QStringLiteral("saveAndUpload") : QStringLiteral("discardRecording"));
    if (button)
        clickQueued(button);
}
