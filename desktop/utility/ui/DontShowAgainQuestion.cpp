/*
 * Asks a modal question with a check box among its buttons. The box lives on the stack while exec
 * runs it, and the pressed button and the tick are copied into the answer before it is destroyed.
 */
#include "ui/DontShowAgainQuestion.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QShowEvent>

namespace {

// A message box sizes itself to its contents each time it is shown, over
// any size given before: this one takes its fixed size after that.
class FixedSizeMessageBox : public QMessageBox
{
public:
    FixedSizeMessageBox(Icon icon, const QString &title, const QString &text, StandardButtons buttons,
                        QWidget *parent, const QSize &size)
        : QMessageBox(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
          fixedSize(size)
    {
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        setFixedSize(fixedSize);
    }

private:
    QSize fixedSize;
};

} // namespace

DontShowAgainQuestion::Answer DontShowAgainQuestion::ask(QWidget *parent, QMessageBox::Icon icon,
                                                         const QString &title, const QString &text,
                                                         QMessageBox::StandardButtons buttons)
{
    FixedSizeMessageBox box(icon, title, text, buttons, parent, QSize(300, 200));
    auto *dontShow = new QCheckBox(tr("Don't show this again"), &box);
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    dontShow->blockSignals(true);
    box.addButton(dontShow, QMessageBox::ResetRole);
    box.setFixedSize(300, 200);
    box.exec();
    Answer answer;
    // standardButton gives NoButton for a null button or one that is not standard, so the caller
    // sees the same value as in a fresh Answer.
    answer.button = box.standardButton(box.clickedButton());
    // The tick is returned whichever button was pressed; the caller decides whether it counts.
    answer.dontShowAgain = dontShow->isChecked();
    return answer;
}
