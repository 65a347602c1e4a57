#include "testsupport/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MessageBoxAnswerer::MessageBoxAnswerer(const QString &buttonText) : button(buttonText)
{
    start();
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton standardButton) : standard(standardButton)
{
    start();
}

void MessageBoxAnswerer::start()
{
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts.append(box->text());
        formats.append(box->textFormat());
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
    });
    timer.start(20);
}
