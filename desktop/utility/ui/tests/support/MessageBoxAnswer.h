#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

// Answers the next message box that opens (polling for it from the event
// loop): optionally ticks its "Don't show this again" box, then presses the
// button. Records the box's title and text. GUI thread of the test.
class MessageBoxAnswer
{
public:
    MessageBoxAnswer(QMessageBox::StandardButton button, bool tickDontShowAgain);

    bool answered() const { return m_answered; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }

private:
    void poll();

    QMessageBox::StandardButton m_button;
    bool m_tick;
    bool m_answered = false;
    QString m_title;
    QString m_text;
    QObject m_context; // ends the polling with this object
};
