#pragma once

#include <QList>
#include <QSize>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers the modal message boxes that open while it lives (polling for them
// from the event loop) by clicking the button with the given text, mnemonic
// marks aside, or the given standard button; a box without that button is
// accepted. Keeps what each box showed. Lets a test drive code that runs a box
// with exec. GUI thread of the test.
class MessageBoxAnswerer
{
public:
    enum Option {
        EveryBox = 0x0,
        Once = 0x1,             // answers only the next box, then stops
        TickDontShowAgain = 0x2 // ticks the box's check box before answering
    };
    Q_DECLARE_FLAGS(Options, Option)

    explicit MessageBoxAnswerer(const QString &buttonText, Options options = EveryBox);
    explicit MessageBoxAnswerer(QMessageBox::StandardButton standardButton, Options options = EveryBox);

    // Answers from now on with another button.
    void setButtonText(const QString &buttonText)
    {
        button = buttonText;
        standard = QMessageBox::NoButton;
    }

    // The boxes answered so far: their titles, texts and text formats, their
    // sizes as shown, and for each the parts whose contents its size cuts
    // (the text, the check box, a button; empty when everything fits).
    QStringList titles;
    QStringList texts;
    QList<Qt::TextFormat> formats;
    QList<QSize> sizes;
    QList<QStringList> cutParts;

private:
    void start();
    void answer(QMessageBox *box);

    QString button;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
    Options options;
    QTimer timer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MessageBoxAnswerer::Options)
