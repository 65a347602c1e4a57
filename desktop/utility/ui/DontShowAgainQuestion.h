#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QString>

class QWidget;

// A question with a "Don't show this again" check box: a fixed-size (300 ×
// 200) message box whose check box sits in the button row (reset role) with
// its signals blocked, so that ticking it does not close the box. GUI thread.
class DontShowAgainQuestion
{
    Q_DECLARE_TR_FUNCTIONS(DontShowAgainQuestion)

public:
    struct Answer
    {
        QMessageBox::StandardButton button = QMessageBox::NoButton; // NoButton: closed otherwise
        bool dontShowAgain = false;
    };

    // Runs the box modally and returns the button pressed and the check box.
    static Answer ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                      QMessageBox::StandardButtons buttons);
};
