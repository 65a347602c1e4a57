#pragma once

#include <QPlainTextEdit>

// The description field of the save dialog: a plain text edit that reports
// when it gains or loses the keyboard focus. GUI thread.
class DescriptionTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit DescriptionTextEdit(QWidget *parent = nullptr);

signals:
    void focusIn(bool in);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
