#include "testsupport/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

MessageBoxAnswerer::MessageBoxAnswerer(const QString &buttonText) : button(buttonText)
{
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts.append(box->text());
        formats.append(box->textFormat());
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
