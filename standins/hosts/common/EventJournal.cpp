/*
 * Records the window's actions in a text file. The constructor connects the window's signals to
 * small lambdas that gather an action name and its details; write() then puts the time in front,
 * appends the line and flushes it. The window is the journal's QObject parent, so it deletes the
 * journal unless that is gone already.
 */
#include "EventJournal.h"

#include "HostDocument.h"
#include "HostWindow.h"

#include <ctime>

namespace HostKit {

// This clock does not jump when the wall clock is set. Nanoseconds are cut, not rounded: 5 s and
// 7900000 ns give 5007.
qint64 monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

namespace {

// The switch has no default; a value outside the three outcomes falls through to a null string,
// which is written as an empty field.
QString outcomeName(HostWindow::CommandOutcome outcome)
{
    switch (outcome) {
    case HostWindow::CommandOutcome::Ended:
        return QStringLiteral("ended");
    case HostWindow::CommandOutcome::Cancelled:
        return QStringLiteral("cancelled");
    case HostWindow::CommandOutcome::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

// Commas keep the four numbers within one tab-separated field: a 300 by 200 rectangle at 10, 20
// gives "10,20,300,200".
QString rectangleText(const QRect &rectangle)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rectangle.x()).arg(rectangle.y()).arg(rectangle.width()).arg(rectangle.height());
}

} // namespace

EventJournal::EventJournal(HostWindow &window, const QString &path)
    : QObject(&window),
      window(window),
      file(path)
{
    // Without a file nothing is connected, so write() never runs on a closed file; isOpen() and
    // errorString() tell the caller.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    connect(&window, &HostWindow::documentCreated, this,
            [this](HostDocument *document) { write({QStringLiteral("document-new"), document->title()}); });
    connect(&window, &HostWindow::documentOpened, this, [this](HostDocument *document) {
        write({QStringLiteral("document-open"), document->title(), document->filePath()});
    });
    connect(&window, &HostWindow::documentSaved, this, [this](HostDocument *document) {
        write({QStringLiteral("document-save"), document->title(), document->filePath()});
    });
    connect(&window, &HostWindow::documentAboutToClose, this, [this](HostDocument *document) {
        write({QStringLiteral("document-close"), document->title(), document->filePath()});
    });
    connect(&window, &HostWindow::documentActivated, this, [this](HostDocument *current, HostDocument *) {
        write({QStringLiteral("document-activate"), current->title()});
    });
    // Only the view now shown and its document are recorded; the previous pair is ignored.
    connect(&window, &HostWindow::viewActivated, this,
            [this](HostDocument *document, const QString &view, HostDocument *, const QString &) {
                write({QStringLiteral("view"), view, document->title()});
            });
    connect(&window, &HostWindow::commandStarted, this,
            [this](const QString &name) { write({QStringLiteral("command-start"), name}); });
    connect(&window, &HostWindow::commandFinished, this, [this](const QString &name, HostWindow::CommandOutcome outcome) {
        write({QStringLiteral("command-end"), name, outcomeName(outcome)});
    });
    // A value that has no text form becomes an empty field, so manual or script stays in the same
    // column.
    connect(&window, &HostWindow::settingChanged, this, [this](const QString &name, const QVariant &value, bool manual) {
        write({QStringLiteral("setting"), name, value.toString(), manual ? QStringLiteral("manual") : QStringLiteral("script")});
    });
    connect(&window, &HostWindow::dialogOpened, this, [this](const QString &title, const QRect &client, bool modal) {
        write({QStringLiteral("dialog-open"), title, rectangleText(client),
               modal ? QStringLiteral("modal") : QStringLiteral("modeless")});
    });
    connect(&window, &HostWindow::dialogClosed, this, [this](const QString &title, const QRect &client) {
        write({QStringLiteral("dialog-close"), title, rectangleText(client)});
    });
}

void EventJournal::write(const QStringList &fields)
{
    QStringList line = fields;
    // Fields hold no tabs or line ends of their own.
    for (QString &field : line)
        field.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The action's own time, not the moment this listener's turn came.
    const qint64 at = window.actionTime();
    // A time of zero or less from the window counts as none, and the current clock is used. With
    // 5007 the line reads "5007", "view", view name, document title, separated by tabs.
    line.prepend(QString::number(at > 0 ? at : monotonicMs()));
    file.write((line.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
    file.flush();
}

} // namespace HostKit
