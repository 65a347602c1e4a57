/*
 * Passes each focus event to the base class first, then emits the signal, so the edit has already
 * handled it.
 */
#include "ui/preview/DescriptionTextEdit.h"

DescriptionTextEdit::DescriptionTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

void DescriptionTextEdit::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    emit focusIn(true);
}

void DescriptionTextEdit::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    emit focusIn(false);
}
