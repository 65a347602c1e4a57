#pragma once

#include <QCoreApplication>
#include <QMessageBox>
#include <QSize>
#include <QString>

class QWidget;

// A question with a "Don't show this again" check box: a fixed-size (300 ×
// 200) message box whose check box has its signals blocked, so that ticking
// it does not close the box. The check box has a row of its own above the
// buttons: in the button row, beside two buttons, 300 pixels cut its text.
// GUI thread.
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

// A message box of a given size. A plain message box fits itself to its text
// whenever it is shown or its layout changes, over any size set on it; this
// one keeps the size given: exactly (its text then wraps where a line is
// longer than the box is wide), or as its least size.
class SizedMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    void setBoxSize(const QSize &size, bool exactly);

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyBoxSize();

    QSize boxSize;
    bool exactSize = true;
};
