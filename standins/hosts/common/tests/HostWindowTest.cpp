// The stand-in host's window and script player, driven as a script drives
// them: documents written to real files, commands, settings and real modal
// and modeless dialogs, with the signals from which host SDKs raise events.
#include "HostDialog.h"
#include "HostDocument.h"
#include "HostWindow.h"
#include "ScriptPlayer.h"
#include "StandardActions.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

using HostKit::HostDocument;
using HostKit::HostWindow;
using HostKit::ScriptPlayer;

namespace {

// What the window reported, one line per signal.
class EventLog : public QObject
{
public:
    // The log is the context object of every connection, so they end when it is destroyed. Signals
    // sent before it was made are not recorded, which is why a test creates it before playing its
    // script.
    explicit EventLog(HostWindow &window)
    {
        connect(&window, &HostWindow::documentCreated, this, [this](HostDocument *d) { add("created " + d->title()); });
        connect(&window, &HostWindow::documentOpened, this, [this](HostDocument *d) { add("opened " + d->title()); });
        connect(&window, &HostWindow::documentAboutToBeSaved, this,
                [this](HostDocument *d, const QString &) { add("saving " + d->title()); });
        connect(&window, &HostWindow::documentSaved, this, [this](HostDocument *d) { add("saved " + d->title()); });
        connect(&window, &HostWindow::documentAboutToClose, this, [this](HostDocument *d) { add("closing " + d->title()); });
        // The closed signal carries the title as text, not a document pointer, unlike the closing
        // signal before it.
        connect(&window, &HostWindow::documentClosed, this, [this](const QString &t, const QString &) { add("closed " + t); });
        connect(&window, &HostWindow::documentActivated, this, [this](HostDocument *now, HostDocument *before) {
            // The previous document may be null, and then the "from" part is left out: "activated
            // Part1" against "activated Part2 from Part1".
            add("activated " + now->title() + (before ? " from " + before->title() : QString()));
        });
        connect(&window, &HostWindow::commandStarted, this, [this](const QString &n) { add("start " + n); });
        connect(&window, &HostWindow::commandFinished, this, [this](const QString &n, HostWindow::CommandOutcome o) {
            // Any outcome other than Ended and Cancelled is logged as "fail".
            add((o == HostWindow::CommandOutcome::Ended ? "end " : o == HostWindow::CommandOutcome::Cancelled ? "cancel " : "fail ") + n);
        });
        connect(&window, &HostWindow::settingChanged, this, [this](const QString &n, const QVariant &v, bool manual) {
            add("setting " + n + "=" + v.toString() + (manual ? " manual" : " script"));
        });
    }

    void add(const QString &line) { lines.append(line); }
    QStringList lines;
};

// Runs the script to its end; the error of a failed step, or empty.
QString play(ScriptPlayer &player, const QString &script, bool *ok)
{
    QString error;
    *ok = player.setScript(script, &error);
    // A refused script never starts, so no finished signal would come and waiting for one would
    // only use up the time limit.
    if (!*ok)
        return error;
    // The spy has to be in place before start, or it could miss the signal. Its wait runs the
    // event loop, which the player's timers need in order to fire.
    QSignalSpy finished(&player, &ScriptPlayer::finished);
    player.start();
    // One limit of 60 seconds covers the whole script, not each step.
    if (!finished.wait(60000)) {
        *ok = false;
        return QStringLiteral("the script did not end");
    }
    *ok = finished.at(0).at(0).toBool();
    // The signal's arguments are the success flag at 0 and the error text at 1, which is empty
    // after a successful run.
    return finished.at(0).at(1).toString();
}

} // namespace

// Plays one long script through the real window and compares three records of it: the signals in
// order, the dialogs open at two moments, and the file on disk. The window, the log and the player
// share the main thread, and everything happens inside the event loop that play runs.
TEST(HostWindowTest, ScriptDrivesDocumentsCommandsSettingsAndDialogs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    HostWindow window(QStringLiteral("Test host"));
    // Relative names in the script, such as part1.txt, end up in this temporary folder, which is
    // removed when the test ends.
    window.setDocumentsFolder(folder.path());
    window.show();
    EventLog log(window);

    // Which dialogs were visible, and whether modal, at each step after one opened.
    QStringList dialogsSeen;
    ScriptPlayer player;
    // Shorter than the default 50 ms, since the script has twenty steps and each one pays the
    // delay.
    player.setStepDelayMs(5);
    HostKit::addStandardActions(player, window);
    // An action of the test's own, added beside the standard ones. It must be registered before
    // play, as setScript refuses unknown words. It takes no arguments and records the open dialogs
    // as one joined line for each call.
    player.addAction(QStringLiteral("note-dialogs"), 0, 0, [&](const HostKit::ScriptStep &) {
        QStringList open;
        for (HostKit::HostDialog *dialog : window.openDialogs())
            open.append(dialog->windowTitle() + (dialog->isModal() ? " modal" : " modeless"));
        dialogsSeen.append(open.join(QLatin1Char(',')));
        return ScriptPlayer::Outcome::done();
    });

    bool ok = false;
    const QString error = play(player, QStringLiteral(
        "new-document Part1\n"
        "type \"box 10 20 30\"\n"
        "command PartBoxCmd 50\n"
        "start-command Outer\n"
        "start-command Inner\n"
        "end-command Inner\n"
        "cancel-command Outer\n"
        "set-setting Units mm\n"
        "set-setting Units inch script\n"
        "modeless-dialog Properties\n"
        "modal-dialog Options 400x300\n"
        "note-dialogs\n"
        "close-dialog Options\n"
        "note-dialogs\n"
        "close-dialog Properties\n"
        "save-document part1.txt\n"
        "new-document Part2\n"
        "switch-document Part1\n"
        "close-document\n"
        "open-document part1.txt\n"), &ok);
    // Stops here on failure and prints the step's error, since the comparisons below would only
    // repeat that the script broke off.
    ASSERT_TRUE(ok) << error.toStdString();

    // Some entries show rules of the window. Saving under part1.txt leaves the title Part1, while
    // the document opened from that file is titled part1.txt. Closing Part1 activates Part2
    // without a "from", because the earlier document is gone by then. Inner ends before Outer is
    // cancelled, so commands can nest.
    const QStringList expected = {
        "created Part1", "activated Part1",
        "start PartBoxCmd", "end PartBoxCmd",
        "start Outer", "start Inner", "end Inner", "cancel Outer",
        "setting Units=mm manual", "setting Units=inch script",
        "saving Part1", "saved Part1",
        "created Part2", "activated Part2 from Part1",
        "activated Part1 from Part2",
        "closing Part1", "closed Part1", "activated Part2",
        "opened part1.txt", "activated part1.txt from Part2",
    };
    // The whole list is compared, so an extra, missing or misplaced signal fails the test.
    EXPECT_EQ(log.lines, expected);
    // The script went on while the modal dialog's own loop ran.
    EXPECT_EQ(dialogsSeen, QStringList({"Properties modeless,Options modal", "Properties modeless"}));
    // Both dialogs were closed by the script, so nothing may be left in the window's list.
    EXPECT_TRUE(window.openDialogs().isEmpty());

    // The save wrote a real file, which the open read back.
    QFile saved(folder.filePath(QStringLiteral("part1.txt")));
    // A missing file ends the test here, before its content is compared.
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("box 10 20 30"));
    ASSERT_NE(window.activeDocument(), nullptr);
    EXPECT_EQ(window.activeDocument()->toPlainText(), QStringLiteral("box 10 20 30"));
    EXPECT_EQ(window.activeDocument()->filePath(), saved.fileName());
}

// Plays a table of faulty scripts and compares the exact message for each. The first two are
// refused by setScript before any step runs; the others pass that check and fail during the run.
// One window and one player serve all cases, so each play also shows that the player can be used
// again after a failure.
TEST(HostWindowTest, ScriptErrorsNameTheLineAndStopThePlay)
{
    HostWindow window(QStringLiteral("Test host"));
    ScriptPlayer player;
    // No pause between steps; only the steps' own waits take time.
    player.setStepDelayMs(0);
    HostKit::addStandardActions(player, window);

    const struct {
        const char *name;
        const char *script;
        const char *error;
    } cases[] = {
        {"unknown action refused before running", "new-document A\nfly away", "2: fly: unknown action"},
        {"argument count checked", "new-document A B", "1: new-document: takes 0 to 1 arguments, not 2"},
        {"failing step", "new-document A\nclose-document\nclose-document\nnew-document B",
         "3: close-document: no document to close"},
        {"bad size", "modal-dialog Options big", "1: modal-dialog: size must be WIDTHxHEIGHT"},
        {"unknown dialog", "close-dialog Nothing", "1: close-dialog: no open dialog titled Nothing"},
        {"command not running", "end-command PartBoxCmd", "1: end-command: command PartBoxCmd is not running"},
        {"missing file", "open-document /nonexistent/file.txt",
         "1: open-document: cannot open /nonexistent/file.txt: No such file or directory"},
        {"file that never comes", "wait-for-file /nonexistent/go 100", "1: wait-for-file: timed out waiting for /nonexistent/go"},
    };
    for (const auto &each : cases) {
        // Starts as true so that the check below passes only if play has cleared it.
        bool ok = true;
        const QString error = play(player, QString::fromUtf8(each.script), &ok);
        EXPECT_FALSE(ok) << each.name;
        EXPECT_EQ(error, QString::fromUtf8(each.error)) << each.name;
    }
    // The failing step stopped the play: B was never made.
    EXPECT_EQ(window.document(QStringLiteral("B")), nullptr);
}

// Follows the active view across two documents, then checks how a step waits for printed text.
// Later plays build on the state the first one leaves: document A is active with the views
// Default, Plan and Schedule.
TEST(HostWindowTest, ViewsOfDocumentsComeToTheFrontAndTheCommandLineShowsPrintedText)
{
    HostWindow window(QStringLiteral("Test host"));
    window.show();
    QStringList views;
    QObject::connect(&window, &HostWindow::viewActivated, &window,
                     [&](HostDocument *document, const QString &view, HostDocument *previous, const QString &previousView) {
                         // Writes each change as document/view from document/view, with "none"
                         // when no view was active before, as for the first document.
                         views.append(document->title() + "/" + view + " from "
                                      + (previous ? previous->title() + "/" + previousView : QStringLiteral("none")));
                     });
    ScriptPlayer player;
    player.setStepDelayMs(0);
    HostKit::addStandardActions(player, window);
    // Printed before the script starts, so its expect-command-line step finds the text at once.
    window.printToCommandLine(QStringLiteral("Vidorra Started\n"));

    bool ok = false;
    QString error = play(player, QStringLiteral(
        "new-document A\n"
        "new-view Plan 1\n"
        "new-view Schedule 5\n"
        "new-document B\n"
        "switch-view Schedule A\n"
        "switch-view Plan\n"
        "switch-view Plan\n"
        "expect-command-line \"Vidorra Started\"\n"), &ok);
    ASSERT_TRUE(ok) << error.toStdString();
    // Eight script lines give six changes. new-view brings its view to the front as well as adding
    // it, and a new document starts with the view Default. "switch-view Schedule A" returns from B
    // to A, so the plain "switch-view Plan" applies to A. The second "switch-view Plan" changes
    // nothing and raises no signal.
    EXPECT_EQ(views, QStringList({"A/Default from none", "A/Plan from A/Default", "A/Schedule from A/Plan",
                                  "B/Default from A/Schedule", "A/Schedule from B/Default", "A/Plan from A/Schedule"}));
    // A is the active document again, and 5 is the kind given in "new-view Schedule 5".
    EXPECT_EQ(window.activeDocument()->viewKind(QStringLiteral("Schedule")), 5);

    // Names no document, so the view is looked for in A, which is still active, and the error
    // names A.
    error = play(player, QStringLiteral("switch-view Section\n"), &ok);
    EXPECT_EQ(error, QStringLiteral("1: switch-view: A has no view Section"));
    // Text printed while the step waits is found; text that never comes
    // fails the step once its time is up.
    QTimer::singleShot(300, &window, [&window] { window.printToCommandLine(QStringLiteral("Vidorra Paused\n")); });
    // The text is printed after about 300 ms, far inside the limit of 20000, so the step passes
    // through polling and not at its first look.
    error = play(player, QStringLiteral("expect-command-line Paused 20000\n"), &ok);
    EXPECT_TRUE(ok) << error.toStdString();
    // Nothing prints this word, so the step runs into its 200 ms limit; the short value keeps the
    // test quick.
    error = play(player, QStringLiteral("expect-command-line Stopped 200\n"), &ok);
    EXPECT_EQ(error, QStringLiteral("1: expect-command-line: timed out waiting for the command line to show Stopped"));
}
