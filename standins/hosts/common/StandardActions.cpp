/*
 * Registers the script words that drive a host window, each as a lambda which reads the step's
 * arguments, calls the window and turns the answer into an outcome. Work that is over when the
 * call returns gives success or failure directly, while dialogs, timed commands, files and
 * expected text give a condition for the player to poll. The player checks argument counts before
 * a run, so the lambdas read required arguments without testing for them. The lambdas hold the
 * window by reference, so it must outlive every run of the script.
 */
#include "StandardActions.h"

#include "HostDialog.h"
#include "HostDocument.h"
#include "HostWindow.h"
#include "ScriptPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace HostKit {

namespace {

using Outcome = ScriptPlayer::Outcome;

// Callers pass the window call and the error it fills in one expression. That works because error
// is taken by reference and read only here, after the call has returned.
Outcome result(bool ok, const QString &error)
{
    return ok ? Outcome::done() : Outcome::failed(error);
}

// "WIDTHxHEIGHT"; the default when absent.
bool parseSize(const QStringList &arguments, qsizetype index, QSize *size)
{
    *size = QSize(360, 240);
    // A dialog step with a title alone gets the default size and counts as valid.
    if (arguments.size() <= index)
        return true;
    // Each side has one to four digits and the whole word must match: 400x300 gives 400 by 300,
    // while 12345x10 and "big" are refused.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$")).match(arguments.at(index));
    if (!match.hasMatch())
        return false;
    *size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return true;
}

// A count of milliseconds from 0 to one hour.
bool parseMs(const QString &text, int *ms)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // On refusal the target is left alone, and callers then fail the step. They set their default
    // before the call, and it stays in force when the argument is absent.
    if (!ok || value < 0 || value > 3600000)
        return false;
    *ms = value;
    return true;
}

Outcome openDialog(HostWindow &window, const ScriptStep &step, bool modal)
{
    QSize size;
    if (!parseSize(step.arguments, 1, &size))
        return Outcome::failed(QStringLiteral("size must be WIDTHxHEIGHT"));
    // QPointer becomes null when the dialog is deleted, so a dialog that goes away before it shows
    // leaves the condition false until the time-out instead of leaving a dangling pointer.
    QPointer<HostDialog> dialog = window.openDialog(step.arguments.at(0), modal, size);
    return Outcome::waitUntil([dialog] { return dialog && dialog->isVisible(); },
                              QStringLiteral("the dialog to show"));
}

void finishAction(ScriptPlayer &player, HostWindow &window, const QString &name, HostWindow::CommandOutcome outcome)
{
    // One handler serves the three ways a command can finish; the outcome is copied into each
    // lambda, because it is a parameter that is gone by the time a script runs.
    player.addAction(name, 1, 1, [&window, outcome](const ScriptStep &step) {
        QString error;
        return result(window.finishCommand(step.arguments.at(0), outcome, &error), error);
    });
}

} // namespace

void addStandardActions(ScriptPlayer &player, HostWindow &window)
{
    player.addAction(QStringLiteral("new-document"), 0, 1, [&window](const ScriptStep &step) {
        // The name is optional: value(0) gives an empty string where at(0) would be out of range.
        window.newDocument(step.arguments.value(0));
        return Outcome::done();
    });
    player.addAction(QStringLiteral("open-document"), 1, 1, [&window](const ScriptStep &step) {
        QString error;
        return result(window.openDocument(step.arguments.at(0), &error) != nullptr, error);
    });
    player.addAction(QStringLiteral("save-document"), 0, 1, [&window](const ScriptStep &step) {
        QString error;
        return result(window.saveDocument(step.arguments.value(0), &error), error);
    });
    player.addAction(QStringLiteral("close-document"), 0, 0, [&window](const ScriptStep &) {
        QString error;
        return result(window.closeDocument(&error), error);
    });
    player.addAction(QStringLiteral("switch-document"), 1, 1, [&window](const ScriptStep &step) {
        QString error;
        return result(window.activateDocument(step.arguments.at(0), &error), error);
    });
    player.addAction(QStringLiteral("new-view"), 1, 2, [&window](const ScriptStep &step) {
        HostDocument *active = window.activeDocument();
        bool ok = true;
        // Without a second word the kind is 0 and ok stays true; a word that is not a number
        // clears ok.
        const int kind = step.arguments.size() > 1 ? step.arguments.at(1).toInt(&ok) : 0;
        // Both failures leave here, and a missing document is reported ahead of a bad kind.
        if (!active || !ok)
            return Outcome::failed(active ? QStringLiteral("the kind is a number") : QStringLiteral("no active document"));
        // The view has to exist before activateView can bring it to the front, so the step both
        // adds and shows it.
        active->addView(step.arguments.at(0), kind);
        QString error;
        return result(window.activateView(step.arguments.at(0), QString(), &error), error);
    });
    player.addAction(QStringLiteral("switch-view"), 1, 2, [&window](const ScriptStep &step) {
        QString error;
        // The optional second word names the document that holds the view, as in "switch-view
        // Schedule A"; without it an empty name is passed.
        return result(window.activateView(step.arguments.at(0), step.arguments.value(1), &error), error);
    });
    // The add-in writes to the command line when the recorder's news reaches
    // it, which on a busy machine can be a while after the script's go-ahead:
    // the step waits for the text, as long as the time-out allows.
    player.addAction(QStringLiteral("expect-command-line"), 1, 2, [&window](const ScriptStep &step) {
        int timeoutMs = 30000;
        if (step.arguments.size() > 1 && !parseMs(step.arguments.at(1), &timeoutMs))
            return Outcome::failed(QStringLiteral("the time-out must be milliseconds"));
        // Copied because the condition below runs from the poll timer, long after this lambda has
        // returned.
        const QString text = step.arguments.at(0);
        // Text that is already there ends the step at once, without waiting for a poll tick.
        if (window.commandLineText().contains(text))
            return Outcome::done();
        return Outcome::waitUntil([&window, text] { return window.commandLineText().contains(text); },
                                  QStringLiteral("the command line to show %1").arg(text), timeoutMs);
    });
    player.addAction(QStringLiteral("type"), 1, 1, [&window](const ScriptStep &step) {
        HostDocument *active = window.activeDocument();
        if (!active)
            return Outcome::failed(QStringLiteral("no document to type into"));
        active->insertPlainText(step.arguments.at(0));
        return Outcome::done();
    });

    player.addAction(QStringLiteral("command"), 1, 2, [&window](const ScriptStep &step) {
        int durationMs = 200;
        if (step.arguments.size() > 1 && !parseMs(step.arguments.at(1), &durationMs))
            return Outcome::failed(QStringLiteral("the duration must be milliseconds"));
        const QString name = step.arguments.at(0);
        // The flag is shared by the timer's lambda and the polled condition, both of which outlive
        // this call. Shared ownership keeps it alive for whichever of them goes last, for instance
        // when the step times out before the timer fires.
        auto ended = std::make_shared<bool>(false);
        window.startCommand(name);
        // The command is ended from the event loop, so other events run while it is in progress.
        // With the window as context, the timer's lambda is not called once the window is
        // destroyed.
        QTimer::singleShot(durationMs, &window, [&window, name, ended] {
            window.finishCommand(name, HostWindow::CommandOutcome::Ended, nullptr);
            *ended = true;
        });
        return Outcome::waitUntil([ended] { return *ended; }, QStringLiteral("the command to end"));
    });
    player.addAction(QStringLiteral("start-command"), 1, 1, [&window](const ScriptStep &step) {
        window.startCommand(step.arguments.at(0));
        return Outcome::done();
    });
    finishAction(player, window, QStringLiteral("end-command"), HostWindow::CommandOutcome::Ended);
    finishAction(player, window, QStringLiteral("cancel-command"), HostWindow::CommandOutcome::Cancelled);
    finishAction(player, window, QStringLiteral("fail-command"), HostWindow::CommandOutcome::Failed);

    player.addAction(QStringLiteral("set-setting"), 2, 3, [&window](const ScriptStep &step) {
        // A change counts as manual unless the third word says script; "set-setting Units mm" is
        // therefore manual. Other words are refused, and case matters.
        const QString how = step.arguments.value(2, QStringLiteral("manual"));
        if (how != QLatin1String("manual") && how != QLatin1String("script"))
            return Outcome::failed(QStringLiteral("the third word is manual or script"));
        window.changeSetting(step.arguments.at(0), step.arguments.at(1), how == QLatin1String("manual"));
        return Outcome::done();
    });

    player.addAction(QStringLiteral("modal-dialog"), 1, 2,
                     [&window](const ScriptStep &step) { return openDialog(window, step, true); });
    player.addAction(QStringLiteral("modeless-dialog"), 1, 2,
                     [&window](const ScriptStep &step) { return openDialog(window, step, false); });
    player.addAction(QStringLiteral("close-dialog"), 1, 1, [&window](const ScriptStep &step) {
        // The dialog is looked up before it is closed, while the window still lists it. With no
        // match the pointer stays null, and closeDialog then supplies the error.
        QPointer<HostDialog> closing;
        for (HostDialog *each : window.openDialogs())
            if (each->windowTitle() == step.arguments.at(0))
                closing = each;
        QString error;
        if (!window.closeDialog(step.arguments.at(0), &error))
            return Outcome::failed(error);
        // Closed dialogs are deleted; the next step comes once it is gone.
        return Outcome::waitUntil([closing] { return closing.isNull(); }, QStringLiteral("the dialog to go"));
    });

    player.addAction(QStringLiteral("click"), 1, 1, [&window](const ScriptStep &step) {
        QString error;
        return result(window.triggerAction(step.arguments.at(0), &error), error);
    });
    player.addAction(QStringLiteral("wait"), 1, 1, [](const ScriptStep &step) {
        int ms = 0;
        if (!parseMs(step.arguments.at(0), &ms))
            return Outcome::failed(QStringLiteral("the time must be milliseconds"));
        // The wait is carried out by the player's timer, not by blocking here, so the window keeps
        // handling events meanwhile.
        return Outcome::done(ms);
    });
    // The other way round: the script tells a test it has come this far.
    player.addAction(QStringLiteral("create-file"), 1, 1, [&window](const ScriptStep &step) {
        // Opening for writing is enough to make an empty file, and it empties one that exists. The
        // file is closed when the lambda returns.
        QFile file(window.resolvePath(step.arguments.at(0)));
        if (!file.open(QIODevice::WriteOnly))
            return Outcome::failed(QStringLiteral("cannot create %1: %2").arg(file.fileName(), file.errorString()));
        return Outcome::done();
    });
    player.addAction(QStringLiteral("wait-for-file"), 1, 2, [&window](const ScriptStep &step) {
        // Twice the player's default, and replaced by the second word when there is one.
        int timeoutMs = 60000;
        if (step.arguments.size() > 1 && !parseMs(step.arguments.at(1), &timeoutMs))
            return Outcome::failed(QStringLiteral("the time-out must be milliseconds"));
        const QString path = window.resolvePath(step.arguments.at(0));
        // The path itself serves as the description, so a failure reads "timed out waiting for"
        // and then the path.
        return Outcome::waitUntil([path] { return QFileInfo::exists(path); }, path, timeoutMs);
    });
}

} // namespace HostKit
