/*
 * Asks a question in a message box held at a given size and reports the button and the state of
 * the check box. ask sets the size before exec; SizedMessageBox stores it and puts it back at the
 * points where the base class may have refitted the box.
 */
#include "ui/dialogs/DontShowAgainQuestion.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>

void SizedMessageBox::setBoxSize(const QSize &size, bool exactly)
{
    boxSize = size;
    exactSize = exactly;
    applyBoxSize();
}

void SizedMessageBox::applyBoxSize()
{
    if (!boxSize.isValid())
        return;
    if (!exactSize) {
        // The larger value of each dimension wins: a box fitted to 420 × 150 with a least size of
        // 300 × 200 becomes 420 × 200.
        setFixedSize(size().expandedTo(boxSize));
        return;
    }
    // The box's own fitting turned wrapping off.
    if (auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setWordWrap(true);
    setFixedSize(boxSize);
}

bool SizedMessageBox::event(QEvent *event)
{
    // Of a box of an exact size only the layout follows a change; the box's
    // own fitting would undo the wrapping and the size.
    if (event->type() == QEvent::LayoutRequest && exactSize && boxSize.isValid())
        return QDialog::event(event);
    const bool handled = QMessageBox::event(event);
    if (event->type() == QEvent::LayoutRequest)
        applyBoxSize();
    return handled;
}

void SizedMessageBox::showEvent(QShowEvent *event)
{
    // The base class fits the box first; applying the size before this call would let that fit
    // win.
    QMessageBox::showEvent(event);
    applyBoxSize();
}

void SizedMessageBox::changeEvent(QEvent *event)
{
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        applyBoxSize();
}

DontShowAgainQuestion::Answer DontShowAgainQuestion::ask(QWidget *parent, QMessageBox::Icon icon,
                                                         const QString &title, const QString &text,
                                                         QMessageBox::StandardButtons buttons)
{
    SizedMessageBox box(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto *dontShow = new QCheckBox(tr("Don't show this again"));
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    dontShow->blockSignals(true);
    box.setCheckBox(dontShow);
    box.setBoxSize(QSize(300, 200), true);
    box.exec();
    // The check box belongs to the message box, which is destroyed on return, so its state is
    // copied out here.
    Answer answer;
    answer.button = box.standardButton(box.clickedButton());
    answer.dontShowAgain = dontShow->isChecked();
    return answer;
}
