#include "testsupport/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>

namespace {

// The parts of the box whose contents do not fit the room they have: a
// label shorter than its text needs at its width (or, without wrapping,
// narrower than its text), a check box or button smaller than its text and
// indicator, or a part outside the box.
QStringList cutParts(QMessageBox *box)
{
    QStringList cut;
    const auto outside = [box](QWidget *part) {
        return !box->rect().contains(QRect(part->mapTo(box, QPoint(0, 0)), part->size()));
    };
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        const bool tooSmall = label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                              : label->sizeHint().width() > label->width()
                                                    || label->sizeHint().height() > label->height();
        if (tooSmall || outside(label))
            cut << QStringLiteral("text");
    }
    QList<QAbstractButton *> parts = box->buttons();
    if (auto *check = box->findChild<QCheckBox *>())
        parts.prepend(check);
    for (QAbstractButton *part : parts) {
        const QSize needed = part->minimumSizeHint();
        if (part->isVisible() && (part->width() < needed.width() || part->height() < needed.height() || outside(part)))
            cut << part->text().remove(QLatin1Char('&'));
    }
    return cut;
}

} // namespace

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
    sizes.append(box->size());
    cutParts.append(::cutParts(box));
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
