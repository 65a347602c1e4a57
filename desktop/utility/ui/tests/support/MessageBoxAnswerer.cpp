/*
 * A repeating 20 ms timer looks for an active modal message box, stores its text and answers it.
 * Each constructor sets one way to choose the button and leaves the other at its empty default,
 * which takes no part in the choice.
 */
#include "ui/tests/support/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer)
    : answer(answer)
{
    QObject::connect(&timer, &QTimer::timeout, [this] { answerOpenBox(); });
    timer.start(20);
}

MessageBoxAnswerer::MessageBoxAnswerer(const QString &buttonText)
    : buttonText(buttonText)
{
    QObject::connect(&timer, &QTimer::timeout, [this] { answerOpenBox(); });
    timer.start(20);
}

void MessageBoxAnswerer::answerOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    texts.push_back(box->text());
    QAbstractButton *button = answer != QMessageBox::NoButton ? box->button(answer) : nullptr;
    // The match is exact, so a mnemonic's & in the button's text counts too.
    for (QAbstractButton *candidate : box->buttons())
        if (!buttonText.isEmpty() && candidate->text() == buttonText)
            button = candidate;
    if (button)
        button->click();
    else
        box->accept();
}
