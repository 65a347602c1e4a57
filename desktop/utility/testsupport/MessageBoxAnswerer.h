#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

// Answers every modal message box that opens while it lives by clicking the
// button with the given text, mnemonic marks aside (accepting the box when it
// has no such button), and keeps
// what each box showed. Lets a test drive code that runs a box with exec.
// GUI thread of the test.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(const QString &buttonText);
    // Answers with one standard button instead.
    explicit MessageBoxAnswerer(QMessageBox::StandardButton standardButton);

    // Answers from now on with another button.
    void setButtonText(const QString &buttonText)
    {
        button = buttonText;
        standard = QMessageBox::NoButton;
    }

    // The boxes answered so far: their texts and text formats.
    QStringList texts;
    QList<Qt::TextFormat> formats;

private:
    void start();

    QString button;
    QMessageBox::StandardButton standard = QMessageBox::NoButton;
    QTimer timer;
};
