#include "testsupport/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

MessageBoxAnswerer::MessageBoxAnswerer(const QString &buttonText, Options options)
    : button(buttonText)
    , options(options)
{
    start();
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton standardButton, Options options)
    : standard(standardButton)
    , options(options)
{
    start();
}

void MessageBoxAnswerer::start()
{
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (options.testFlag(Once))
            timer.stop();
        answer(box);
    });
    timer.start(20);
}

void MessageBoxAnswerer::answer(QMessageBox *box)
{
    titles.append(box->windowTitle());
    texts.append(box->text());
    formats.append(box->textFormat());
    if (options.testFlag(TickDontShowAgain))
        if (auto *check = box->findChild<QCheckBox *>())
            check->click(); // its signals are blocked: the box stays open
    if (QAbstractButton *chosen = standard != QMessageBox::NoButton ? box->button(standard) : nullptr) {
        chosen->click();
        return;
    }
    // Mnemonic marks aside: "&No" is answered by "No".
    const QString wanted = QString(button).remove(QLatin1Char('&'));
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text().remove(QLatin1Char('&')) == wanted) {
            candidate->click();
            return;
        }
    }
    box->accept();
}
