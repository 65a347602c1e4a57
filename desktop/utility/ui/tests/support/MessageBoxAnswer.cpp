/*
 * Polls with 50 ms single-shot timers until a visible modal message box is found, then records and
 * answers it and sets no further timer.
 */
#include "MessageBoxAnswer.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

MessageBoxAnswer::MessageBoxAnswer(QMessageBox::StandardButton button, bool tickDontShowAgain)
    : m_button(button)
    , m_tick(tickDontShowAgain)
{
    QTimer::singleShot(50, &m_context, [this] { poll(); });
}

void MessageBoxAnswer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
        QTimer::singleShot(50, &m_context, [this] { poll(); });
        return;
    }
    // Copied before the click, since the box may be gone once it is answered.
    m_title = box->windowTitle();
    m_text = box->text();
    if (m_tick)
        if (auto *check = box->findChild<QCheckBox *>(QStringLiteral("dontShowAgain")))
            check->click(); // signals blocked: the box stays open
    m_answered = true;
    // A box without the wanted button is rejected, so that it does not stay open.
    if (QAbstractButton *button = box->button(m_button))
        button->click();
    else
        box->reject();
}
