#include "ui/DontShowAgainQuestion.h"

#include <QAbstractButton>
#include <QCheckBox>

DontShowAgainQuestion::Answer DontShowAgainQuestion::ask(QWidget *parent, QMessageBox::Icon icon,
                                                         const QString &title, const QString &text,
                                                         QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *dontShow = new QCheckBox(tr("Don't show this again"), &box);
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    dontShow->blockSignals(true);
    box.addButton(dontShow, QMessageBox::ResetRole);
    box.setFixedSize(300, 200);
    box.exec();
    Answer answer;
    answer.button = box.standardButton(box.clickedButton());
    answer.dontShowAgain = dontShow->isChecked();
    return answer;
}
