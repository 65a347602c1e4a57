#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Answers every message box that opens while it lives, with one standard
// button or with the button of the given text, and keeps the boxes' texts.
// A box without the wanted button is accepted. GUI thread.
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer);
    explicit MessageBoxAnswerer(const QString &buttonText);

    QStringList texts;

private:
    void answerOpenBox();

    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QString buttonText;
    QTimer timer;
};
