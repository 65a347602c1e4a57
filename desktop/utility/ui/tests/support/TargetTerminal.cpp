/*
 * Puts a terminal window on the recorder's private display and lets a program inside it ask the
 * recorder to show itself, then brings the terminal back in front. The steps of start() build on
 * each other: the window's id is needed to activate it, and only an active window receives the
 * typed Return. The first step that does not succeed leaves its reason in failure and ends the
 * start.
 */
#include "TargetTerminal.h"

#include "RunShRecorder.h"
#include "testsupport/TestSupport.h"

TargetTerminal::TargetTerminal(const RunShRecorder &recorder) : recorder(recorder) {}

TargetTerminal::~TargetTerminal()
{
    if (xterm.state() != QProcess::NotRunning) {
        xterm.terminate();
        if (!xterm.waitForFinished(10000))
            xterm.kill();
        xterm.waitForFinished(5000);
    }
}

bool TargetTerminal::start(const QString &recorderBase)
{
    if (!scratch.isValid()) {
        failure = QStringLiteral("no temporary folder");
        return false;
    }
    // On Return the shell becomes curl (exec), so that the request comes from
    // a child of the process that owns the window, as the server expects of a
    // program's helper process; -hold keeps the window after curl ends.
    const QString shown = scratch.filePath(QStringLiteral("shown"));
    // The display's name is read at this moment, so the recorder's script must have named it
    // before start() is called.
    xterm.setProcessEnvironment(recorder.displayEnvironment());
    QStringList arguments{QStringLiteral("-geometry"), QStringLiteral("80x24+200+200")};
    // Background, text and cursor share one colour, so nothing typed or printed shows up as
    // another colour inside the terminal.
    if (!flatColour.isEmpty())
        arguments << QStringLiteral("-bg") << flatColour << QStringLiteral("-fg") << flatColour << QStringLiteral("-cr")
                  << flatColour;
    arguments << QStringLiteral("-hold") << QStringLiteral("-e") << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("read line; exec curl -s -o \"$0\" \"$1\"") << shown
              << recorderBase + QStringLiteral("/show?appid=terminal");
    xterm.start(QStringLiteral("xterm"), arguments);
    if (!xterm.waitForStarted(10000)) {
        failure = QStringLiteral("xterm did not start");
        return false;
    }
    QByteArray windows;
    // xdotool exits with status 1 while it finds no window, which makes runOnDisplay() false and
    // the search run again.
    if (!TestSupport::waitUntil([&] {
            return recorder.runOnDisplay(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(xterm.processId())},
                                         &windows);
        }, 30000)) {
        failure = QStringLiteral("the terminal's window did not appear");
        return false;
    }
    // The search prints one id per line and may find several; "123\n124\n" gives "123".
    windowId = QString::fromUtf8(windows).split(QLatin1Char('\n')).first().trimmed();
    if (!activate() || !recorder.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")})) {
        failure = QStringLiteral("could not type into the terminal");
        return false;
    }
    if (!TestSupport::waitUntil([&] { return TestSupport::readFile(shown).contains("Utility visible"); }, 30000)) {
        failure = QStringLiteral("the recorder did not answer the terminal: ") + QString::fromUtf8(TestSupport::readFile(shown));
        return false;
    }
    // Showing itself put the recorder's window in front; the user's is again.
    if (!activate()) {
        failure = QStringLiteral("could not bring the terminal in front");
        return false;
    }
    return true;
}

// With --sync xdotool returns only once the window is active, so a key sent next reaches it. Needs
// windowId from start().
bool TargetTerminal::activate()
{
    return recorder.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
}
