// Recordings made with the real recorder program, started as ./run.sh starts
// it on a private display with a window manager and the sine microphone, by
// every road a user or a program has: an HTTP client while the recorder is
// hidden; an HTTP client while a user types into the terminal, pauses with
// the hot key and minimises and restores it (an automatic pause); a start
// while the recorder itself is in front (it pauses at once, before any
// frame, until the user turns to the terminal); the hot keys alone; a
// program's window started by that program through the capture-event
// library; the window's Record button clicked with the mouse; the tray
// menu. Each is saved in its preview, and its raw video, edit list, WAV
// file, input events and waypoints must keep one time, the span recorded.
#include "core/InputEventLog.h"
#include "core/KeyEventList.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderSettings.h"
#include "ui/tests/support/RecordingCheck.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"

#include <QDir>
#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <sched.h>

#include <xcb/xcb.h>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

class Recorder
{
public:
    explicit Recorder(quint16 port)
        : port(port), base(QStringLiteral("http://127.0.0.1:%1").arg(port)), runSh(program, sourceDir)
    {
    }

    bool start() { return runSh.start(); }

    QString state() { return RecorderState::current(port); }
    bool waitForState(const char *name, int timeoutMs = 30000)
    {
        return RecorderState::waitFor(port, QLatin1String(name), timeoutMs);
    }
    QByteArray request(const char *action) { return LocalHttp::curl({base + "/record/lesson/" + action + "?appid=t"}); }

    QString url(const QString &pathAndQuery) const { return base + pathAndQuery; }

    // Ends a recording: a key pressed into the target shortly before (the
    // input events must hold it), the stop request, the recorder's stopped
    // state, then the end of the recording (its preview saved).
    bool endRecording(RecordingTimes &times, const std::function<bool()> &requestStop)
    {
        times.keyRequested();
        if (!xdotool({QStringLiteral("key"), QStringLiteral("k")}))
            return false;
        times.keyDone();
        QTest::qWait(500);
        times.stopRequested();
        if (!requestStop())
            return false;
        if (!TestSupport::waitUntil([&] {
                const QString now = state();
                return now == QLatin1String("stopped") || now == QLatin1String("ready");
            }, 60000))
            return false;
        times.stopped();
        return RecorderState::waitForEnd(runSh, port);
    }

    // The recorder's main window when it is shown; empty when hidden.
    QString shownWindow()
    {
        return runSh.searchWindows({QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Vidorra$")})
            .value(0);
    }

    // xdotool on the recorder's display; true when it succeeded.
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runSh.runOnDisplay(QStringLiteral("xdotool"), arguments, output);
    }

    // A key pressed as the user's keyboard does, into the window in front.
    bool hotkey(const char *key) { return xdotool({QStringLiteral("key"), QLatin1String(key)}); }

    // "-hideother", as a program hides the recorder; true once its window
    // is off the screen.
    bool hide()
    {
        return runSh.runOnDisplay(program, {QStringLiteral("-hideother")})
            && TestSupport::waitUntil([&] { return shownWindow().isEmpty(); }, 30000);
    }

    // A click with the first button at a point of a window (its own
    // coordinates), as the user's mouse makes it.
    bool click(const QString &window, const QPoint &point)
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
                        QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    // The shown windows titled so.
    QStringList visibleNamed(const QString &title)
    {
        return runSh.searchWindows(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    }

    // The window that has the keyboard, as xdotool names it.
    QString activeWindow()
    {
        QByteArray window;
        if (!xdotool({QStringLiteral("getactivewindow")}, &window))
            return QString();
        return QString::fromUtf8(window).trimmed();
    }

    // The recorder program's mapped windows.
    QStringList visibleWindows()
    {
        return runSh.searchWindows(
            {QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(runSh.programPid())});
    }

    // The recorder's icon in the tray host: its small window there; empty
    // until it is embedded.
    QString trayIcon()
    {
        for (const QString &window : visibleWindows()) {
            const QSize size = runSh.windowSize(window);
            if (size.width() > 0 && size.width() <= 48 && size.height() > 0 && size.height() <= 48)
                return window;
        }
        return QString();
    }

    // Opens the tray icon's menu with a right click, as a user does; true
    // once the menu shows. A click lost on a loaded machine is made again.
    bool openTrayMenu(const QString &icon)
    {
        return TestSupport::waitUntil([&] {
            const QStringList before = visibleWindows();
            if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"),
                          QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("3")}))
                return false;
            return TestSupport::waitUntil([&] {
                const QStringList now = visibleWindows();
                return std::any_of(now.cbegin(), now.cend(), [&](const QString &window) { return !before.contains(window); });
            }, 3000);
        }, 30000);
    }

    // A click with the first button on the tray icon, as a user's mouse
    // makes it.
    bool clickTrayIcon(const QString &icon)
    {
        return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), icon, QStringLiteral("8"),
                        QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("1")});
    }

    // The window that has the X input focus (the window manager's idea of
    // the active window aside): where the keys typed next go.
    QString focusWindow()
    {
        QByteArray window;
        if (!xdotool({QStringLiteral("getwindowfocus")}, &window))
            return QString();
        return QString::fromUtf8(window).trimmed();
    }

    // Takes the menu's entry that many steps down from its top (hidden
    // entries do not count), with the keys a user would press.
    bool chooseInTrayMenu(int steps)
    {
        QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
        for (int i = 0; i < steps; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        return xdotool(keys);
    }

    RunShRecorder &process() { return runSh; }

private:
    quint16 port;
    QString base;
    RunShRecorder runSh;
};

// The letters typed, from the virtual-key codes of the log's key presses.
QString typedLetters(const QString &eventLog)
{
    InputEventLog log;
    log.openForReading(eventLog, TimeUtils::PrecisionTimeStamp());
    KeyEventList keys(log, TimeUtils::PrecisionTimeStamp());
    QString text;
    for (const KeyEvent &key : keys.events()) {
        const uint32_t code = key.hookRecord.vkCode;
        if (code >= 'A' && code <= 'Z')
            text += QChar(char16_t(code)).toLower();
    }
    return text;
}

// "Later" on the sign-in page asks whether the user means it; this user
// ticked "Don't show again" once.
void dontAskAgainAtSignInLater()
{
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"))
        .setValue(QStringLiteral("1.0/Options/showSignInLaterDialog"), false);
}

// The recorder on a desktop with a window manager, as a user's has, ready,
// and a user's terminal on its display, in front: the target.
void startRecorderAndTerminal(Recorder &recorder, TargetTerminal &terminal)
{
    recorder.process().useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.waitForState("ready", 90000)) << recorder.state().toStdString();
    ASSERT_TRUE(terminal.start(recorder.url(QString()))) << terminal.error().toStdString();
}


// Everything these tests drive is installed by scripts/install-deps and
// started by scripts/test-env: a missing piece is a failure, not a reason to
// skip.
void requireDesktop(std::initializer_list<const char *> tools)
{
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    ASSERT_TRUE(TestSupport::hasSoundServer()) << "needs the test environment's sound server";
    for (const char *tool : tools)
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
}

// The recorder ended as a user's later start with "-stop" ends it.
void quitRecorder(Recorder &recorder)
{
    QProcess stopper;
    ASSERT_TRUE(recorder.process().startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.process().process().waitForFinished(30000));
}

// A start by the road given and the recorder's "started".
void startRecordingBy(Recorder &recorder, RecordingTimes &times, const std::function<bool()> &start)
{
    times.startRequested();
    ASSERT_TRUE(start());
    ASSERT_TRUE(recorder.waitForState("started")) << recorder.state().toStdString();
    times.started();
}

// A start requested by a program through the web interface.
void startThroughWebInterface(Recorder &recorder, RecordingTimes &times)
{
    times.startRequested();
    EXPECT_TRUE(recorder.request("start").startsWith("200"));
    ASSERT_TRUE(recorder.waitForState("started")) << recorder.state().toStdString();
    times.started();
}

// A pause by the road given and the recorder's "paused", held for pausedMs,
// then a resume by the other road and the recorder's "resumed".
void pauseAndResume(Recorder &recorder, RecordingTimes &times, const std::function<bool()> &pause, int pausedMs,
                    const std::function<bool()> &resume)
{
    times.pauseRequested();
    ASSERT_TRUE(pause());
    ASSERT_TRUE(recorder.waitForState("paused")) << recorder.state().toStdString();
    times.paused();
    QTest::qWait(pausedMs);
    times.resumeRequested();
    ASSERT_TRUE(resume());
    ASSERT_TRUE(recorder.waitForState("resumed")) << recorder.state().toStdString();
    times.resumed();
}

// The session folder an ended recording left, the one not among those
// before it, with the checks that its files keep the recording's times.
QString checkedRecordingFolder(const QString &dataFolder, const QStringList &before, const RecordingTimes &times)
{
    const QString folder = RecordingCheck::newSessionFolder(dataFolder, before);
    RecordingCheck::expectFilesAgree(folder, times);
    return folder;
}

// A recording kept: it runs on until six seconds are recorded, ends by the
// stop hot key, and its session folder is checked (and given, when asked).
void endKeptRecordingByHotKey(Recorder &recorder, RecordingTimes &times, const QString &dataFolder,
                              const QStringList &before, QString *folder = nullptr)
{
    QTest::qWait(std::max<qint64>(0, 6000 - times.recordedSoFarMs()));
    ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); }))
        << recorder.state().toStdString();
    const QString checked = checkedRecordingFolder(dataFolder, before, times);
    if (folder)
        *folder = checked;
}

// The Record button of the recording strip (its first, at the top left)
// clicked while the recorder's window is in front: the recording pauses at
// once, before any frame, and resumes when the user clicks into the
// terminal, clear of the recorder's window, pausedMs later.
void recordFromTheButtonPausedUntilTheTerminal(Recorder &recorder, const QString &window, TargetTerminal &terminal,
                                               RecordingTimes &times, int pausedMs)
{
    times.startRequested();
    times.pauseRequested();
    ASSERT_TRUE(recorder.click(window, QPoint(25, 25)));
    ASSERT_TRUE(recorder.waitForState("paused")) << recorder.state().toStdString();
    times.started();
    times.paused();
    QTest::qWait(pausedMs);
    times.resumeRequested();
    ASSERT_TRUE(recorder.click(terminal.window(), QPoint(60, 60)));
    ASSERT_TRUE(recorder.waitForState("resumed", 15000)) << recorder.state().toStdString();
    times.resumed();
}

// The desktop behind every window, painted one colour (the root window's
// background, which no window manager here paints over).
bool paintDesktop(const QString &display, QRgb colour)
{
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return false;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen || screen->root_depth != 24)
        return false;
    const uint32_t pixel = colour & 0xffffffu;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    // A round trip: the requests are done when it returns.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return true;
}

// Where a window is on the screen, with the window manager's frame around
// it unless only its own area is asked for; null when it is not known.
QRect frameOnScreen(Recorder &recorder, const QString &window, bool withFrame = true)
{
    QByteArray info;
    if (!recorder.process().runOnDisplay(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, &info))
        return QRect();
    QRect rect;
    for (const QByteArray &raw : info.split('\n')) {
        const QByteArray line = raw.trimmed();
        const int value = line.mid(line.indexOf(':') + 1).trimmed().toInt();
        if (line.startsWith("Absolute upper-left X:"))
            rect.moveLeft(value);
        else if (line.startsWith("Absolute upper-left Y:"))
            rect.moveTop(value);
        else if (line.startsWith("Width:"))
            rect.setWidth(value);
        else if (line.startsWith("Height:"))
            rect.setHeight(value);
    }
    QByteArray extents;
    if (withFrame && recorder.process().runOnDisplay(QStringLiteral("xprop"),
                                        {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")}, &extents)) {
        const QString text = QString::fromLatin1(extents);
        const QStringList numbers = text.mid(text.indexOf(QLatin1Char('=')) + 1).split(QLatin1Char(','));
        if (numbers.size() == 4)
            rect.adjust(-numbers[0].trimmed().toInt(), -numbers[2].trimmed().toInt(), numbers[1].trimmed().toInt(),
                        numbers[3].trimmed().toInt());
    }
    return rect;
}

// "Later" on the sign-in page (at the right of the window's top row), with
// the window in front: the recording strip shows.
bool clickLater(Recorder &recorder, const QString &window)
{
    if (!recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window})
        || !recorder.click(window, QPoint(240, 25)))
        return false;
    QTest::qWait(1500);
    return true;
}

// A target from the list in the panel that "More" (the right end of the
// status row below the buttons) opens: its entries lie 17 pixels apart below
// the list, the first (the full screen) 37 below its middle.
bool chooseTargetInMore(Recorder &recorder, const QString &window, int entry)
{
    if (!recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}))
        return false;
    if (frameOnScreen(recorder, window, false).height() < 200 && !recorder.click(window, QPoint(267, 60)))
        return false;
    QTest::qWait(800);
    if (!recorder.click(window, QPoint(150, 128)))
        return false;
    QTest::qWait(800);
    return recorder.click(window, QPoint(100, 165 + 17 * entry));
}

// The decoded frames of the recording hold nothing but the colour in the
// area where the recorder's window was: not the window, nor its title bar
// on its way to the task bar. The worst frame goes to the test artifacts.
void expectNoRecorderWindowInFrames(const QString &folder, const QRect &captured, const QRect &windowArea,
                                    QRgb colour, const char *name,
                                    const char *expected = "what lay beneath the recorder's window")
{
    ASSERT_TRUE(captured.intersects(windowArea)) << name << ": the area lay outside what was recorded";
    const RecordingCheck::ForeignPixels found = RecordingCheck::foreignPixels(folder, captured, windowArea, colour);
    ASSERT_TRUE(found.error.isEmpty()) << found.error.toStdString();
    EXPECT_GT(found.frames, 10) << name;
    if (found.worstCount > 0) {
        const QString artifacts = QStringLiteral(VIDORRA_SOURCE_DIR "/build/test-artifacts");
        QDir().mkpath(artifacts);
        found.worstImage.save(QDir(artifacts).filePath(QStringLiteral("recorder-window-in-%1.png").arg(QLatin1String(name))));
    }
    EXPECT_EQ(found.worstCount, 0) << name << ": frame " << found.worstFrame << " of " << found.frames
                                   << " shows something other than " << expected << " at "
                                   << windowArea.x() << "," << windowArea.y() << " " << windowArea.width() << "x"
                                   << windowArea.height();
}

// While a recording runs, what a user would notice: the recorder's window
// showing, or the recording pausing by itself. Looked at every 200 ms.
struct RecordingWatch
{
    int looks = 0;
    QStringList windowShown; // the state at each look that found the window on the screen
    QStringList notRecording; // states other than started or resumed
};

RecordingWatch watchRecording(Recorder &recorder, int durationMs)
{
    RecordingWatch watch;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < durationMs) {
        const QString state = recorder.state();
        if (state != QLatin1String("started") && state != QLatin1String("resumed"))
            watch.notRecording << state;
        if (!recorder.shownWindow().isEmpty())
            watch.windowShown << state;
        ++watch.looks;
        QTest::qWait(200);
    }
    return watch;
}

} // namespace

TEST(RecorderRecordingSerialTest, RecordingsByEveryRoadKeepOneTimeInAllTheirFiles)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // A data folder chosen in the preferences that does not exist yet: the
    // recorder makes it.
    const QString dataFolder = data.filePath(QStringLiteral("Chosen/Recordings"));
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(dataFolder, port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));

    // Through the web interface while the recorder is hidden (as started
    // with -hide): the client names no process, so the recorder records
    // what is in front, the terminal, and asks nothing on its hidden window.
    {
        ASSERT_TRUE(recorder.hide());
        const QStringList before = RecordingCheck::sessionFolders(dataFolder);
        ASSERT_TRUE(terminal.activate());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startThroughWebInterface(recorder, times));
        QTest::qWait(6000);
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.request("stop").startsWith("200"); }))
            << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(dataFolder, before, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    // Through the web interface: type, pause and resume with the hot key.
    {
        const QStringList before = RecordingCheck::sessionFolders(dataFolder);
        ASSERT_TRUE(terminal.activate());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startThroughWebInterface(recorder, times));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("hello")}));
        QTest::qWait(1500); // some recorded time after the typing

        // A pause to find in the recording.
        const auto hotkeyF9 = [&] { return recorder.hotkey("ctrl+F9"); };
        ASSERT_NO_FATAL_FAILURE(pauseAndResume(recorder, times, hotkeyF9, 2000, hotkeyF9));
        QTest::qWait(1000);

        // A minimised target pauses by itself; restored, it resumes.
        ASSERT_NO_FATAL_FAILURE(pauseAndResume(
            recorder, times, [&] { return recorder.xdotool({QStringLiteral("windowminimize"), terminal.window()}); },
            1000, [&] { return recorder.xdotool({QStringLiteral("windowactivate"), terminal.window()}); }));
        // Long enough to be kept.
        QTest::qWait(std::max<qint64>(0, 7000 - times.recordedSoFarMs()));

        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.request("stop").startsWith("200"); }))
            << recorder.state().toStdString();

        const QString folder = checkedRecordingFolder(dataFolder, before, times);
        // Saved in the preview: queued for upload under the title given.
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
        const QString typed = typedLetters(QDir(folder).filePath(QStringLiteral("input-events.evt")));
        EXPECT_TRUE(typed.contains(QStringLiteral("hello"))) << typed.toStdString();
    }

    // Started while the recorder itself is in front: it pauses at once,
    // before any frame, and goes on when the user turns to the terminal.
    // The wait before counts nowhere.
    {
        EXPECT_TRUE(LocalHttp::curl({recorder.url(QStringLiteral("/show?appid=t"))}).startsWith("200"));
        QString window;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        const QStringList before = RecordingCheck::sessionFolders(dataFolder);
        RecordingTimes times;
        times.startRequested();
        times.pauseRequested();
        EXPECT_TRUE(recorder.request("start").startsWith("200"));
        ASSERT_TRUE(recorder.waitForState("paused")) << recorder.state().toStdString();
        times.started();
        times.paused();
        QTest::qWait(4000);
        times.resumeRequested();
        ASSERT_TRUE(terminal.activate());
        ASSERT_TRUE(recorder.waitForState("resumed")) << recorder.state().toStdString();
        times.resumed();
        QTest::qWait(6000);
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); }))
            << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(dataFolder, before, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    // Through the hot keys alone, as a user at the keyboard records the
    // window in front: start, pause, resume and stop.
    {
        const QStringList before = RecordingCheck::sessionFolders(dataFolder);
        ASSERT_TRUE(terminal.activate());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
        QTest::qWait(2000);
        const auto hotkeyF9 = [&] { return recorder.hotkey("ctrl+F9"); };
        ASSERT_NO_FATAL_FAILURE(pauseAndResume(recorder, times, hotkeyF9, 1000, hotkeyF9));
        QString folder;
        ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, dataFolder, before, &folder));
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    // Through the capture-event library, by a program whose window is in
    // front: its start request names its process, whose window becomes the
    // target.
    {
        const QStringList before = RecordingCheck::sessionFolders(dataFolder);
        QProcess client;
        client.setProcessEnvironment(recorder.process().displayEnvironment());
        client.start(QStringLiteral(LIBRARY_WINDOW_CLIENT), {QStringLiteral("library recording")});
        ASSERT_TRUE(client.waitForStarted(10000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 30000));
        const QByteArray ready = client.readLine().trimmed();
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
        const QString clientWindow = QString::fromLatin1(ready.mid(6));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), clientWindow}));
        const auto command = [&](const char *line) {
            client.write(QByteArray(line) + '\n');
            if (!TestSupport::waitUntil([&] { return client.canReadLine(); }, 30000))
                return QByteArray();
            return client.readLine().trimmed();
        };

        RecordingTimes times;
        times.startRequested();
        ASSERT_EQ(command("start"), "start 0");
        ASSERT_TRUE(recorder.waitForState("started"));
        times.started();
        QTest::qWait(2500);
        times.pauseRequested();
        ASSERT_EQ(command("pause"), "pause 0");
        ASSERT_TRUE(recorder.waitForState("paused"));
        times.paused();
        QTest::qWait(1500);
        times.resumeRequested();
        ASSERT_EQ(command("resume"), "resume 0");
        ASSERT_TRUE(recorder.waitForState("resumed"));
        times.resumed();
        QTest::qWait(std::max<qint64>(0, 6000 - times.recordedSoFarMs()));
        ASSERT_TRUE(recorder.endRecording(times, [&] { return command("stop") == "stop 0"; }))
            << recorder.state().toStdString();
        client.closeWriteChannel();
        EXPECT_TRUE(client.waitForFinished(30000));
        const QString folder = checkedRecordingFolder(dataFolder, before, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));

    // Every folder the recorder made, from the chosen data folder down, and
    // every file of the recordings is the user's alone.
    EXPECT_EQ(TestSupport::fileMode(data.filePath(QStringLiteral("Chosen"))), 0700);
    QDirIterator entries(dataFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    int files = 0;
    EXPECT_EQ(TestSupport::fileMode(dataFolder), 0700);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        files += entry.isFile() ? 1 : 0;
        EXPECT_EQ(TestSupport::fileMode(entry.filePath()), entry.isDir() ? 0700 : 0600) << entry.filePath().toStdString();
    }
    EXPECT_GT(files, 10);
}

// The roads of a user at the recorder's own window and its tray icon, with
// the mouse: the window's Record button clicked (the recorder is in front, so
// the recording pauses itself until the user clicks into the terminal), and
// the tray menu's Record, Pause, Resume and Stop for a window target (the
// menu's Record brings the recorder forward, which is no reason to pause;
// its Resume gives the keyboard back to the target). The files of each hold the span recorded.
TEST(RecorderRecordingSerialTest, RecordingsFromTheRecordButtonAndTheTrayMenuKeepOneTimeInAllTheirFiles)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "openbox", "trayer"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));

    // The Record button. The user is not signed in: the window offers
    // "Sign In" and "Later" (at the right of its top row); Later shows the
    // recording strip, whose Record button is its first, at the top left.
    {
        ASSERT_TRUE(clickLater(recorder, window));
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(recordFromTheButtonPausedUntilTheTerminal(recorder, window, terminal, times, 3000));
        QTest::qWait(6000);
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); }))
            << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    // The tray menu, the terminal in front: Record (the first entry),
    // Pause (the first while recording), Resume (the first while paused),
    // Stop (the second while recording).
    {
        QString icon;
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !(icon = recorder.trayIcon()).isEmpty(); }, 30000))
            << "no tray icon";
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        ASSERT_TRUE(terminal.activate());
        RecordingTimes times;
        ASSERT_TRUE(recorder.openTrayMenu(icon));
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.chooseInTrayMenu(1); }));
        // The recorder came forward with the start, and records on.
        QTest::qWait(2000);
        ASSERT_EQ(recorder.state(), QStringLiteral("started"));
        ASSERT_TRUE(terminal.activate());
        QTest::qWait(1000);

        ASSERT_TRUE(recorder.openTrayMenu(icon));
        times.pauseRequested();
        ASSERT_TRUE(recorder.chooseInTrayMenu(1));
        ASSERT_TRUE(recorder.waitForState("paused")) << recorder.state().toStdString();
        times.paused();
        QTest::qWait(1500);
        ASSERT_TRUE(recorder.openTrayMenu(icon));
        times.resumeRequested();
        ASSERT_TRUE(recorder.chooseInTrayMenu(1));
        ASSERT_TRUE(recorder.waitForState("resumed")) << recorder.state().toStdString();
        times.resumed();
        // The resume gave the keyboard back to the terminal: it sticks.
        QTest::qWait(1500);
        ASSERT_EQ(recorder.state(), QStringLiteral("resumed"));
        ASSERT_TRUE(terminal.activate());
        QTest::qWait(std::max<qint64>(1000, 6000 - times.recordedSoFarMs()));
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.openTrayMenu(icon) && recorder.chooseInTrayMenu(2); }))
            << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// On a loaded machine with two processors: a recording started with the hot
// key pauses by itself while the user turns to the recorder's window, and
// goes on by itself as soon as the user is back in the terminal, however
// quickly that comes; a glance at another program does not pause it. The
// files hold the span recorded.
TEST(RecorderRecordingSerialTest, AnAutomaticPauseEndsWhenTheUserComesBackQuicklyOnTwoProcessors)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "openbox"}));
    // The recorder, its display and everything else this starts run on two
    // processors (the affinity is inherited), as on a small machine.
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    // Another program of the user's, beside the terminal.
    QProcess other;
    other.setProcessEnvironment(recorder.process().displayEnvironment());
    other.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("40x10+700+100")});
    ASSERT_TRUE(other.waitForStarted(10000));
    const auto endOther = qScopeGuard([&] {
        other.terminate();
        if (!other.waitForFinished(10000))
            other.kill();
    });
    QString otherWindow;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QByteArray windows;
        if (recorder.xdotool({QStringLiteral("search"), QStringLiteral("--pid"), QString::number(other.processId())}, &windows))
            otherWindow = QString::fromUtf8(windows).split(QLatin1Char('\n')).first().trimmed();
        return !otherWindow.isEmpty();
    }, 30000));

    const QStringList before = RecordingCheck::sessionFolders(data.path());
    ASSERT_TRUE(terminal.activate());
    RecordingTimes times;
    ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
    QTest::qWait(2000);
    for (int round = 0; round < 2; ++round) {
        times.pauseRequested();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
        ASSERT_TRUE(recorder.waitForState("paused")) << recorder.state().toStdString();
        times.paused();
        // Back at once: one activation, no second try.
        times.resumeRequested();
        ASSERT_TRUE(terminal.activate());
        ASSERT_TRUE(recorder.waitForState("resumed", 15000)) << recorder.state().toStdString();
        times.resumed();
        QTest::qWait(1500);
    }
    // A glance at another program and back is no pause at all: the
    // recording goes on throughout.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow}));
        QTest::qWait(300);
        ASSERT_TRUE(terminal.activate());
        QTest::qWait(1500);
        const QString state = recorder.state();
        ASSERT_TRUE(state == QLatin1String("started") || state == QLatin1String("resumed")) << state.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, data.path(), before));

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A user's session, one recording after another, each by another road and
// with another target: the terminal by the window's Record button with the
// recorder in front; the full screen from a program through the web
// interface while the recorder is hidden; the full screen again by the hot
// key while the steps strip of the recording before shows; a region by the
// hot key, and the region again from the tray menu while the strip shows.
// The recorder's window stays away for the whole of each recording of the
// screen, no recording pauses by itself, the files of each hold the span
// recorded, and no frame shows a window of the recorder: the desktop and the
// terminal are each of one colour, and the frames must show only that colour
// where the recorder's window was before the start.
TEST(RecorderRecordingSerialTest, AUsersSessionRecordsEveryTargetInTurnWithoutTheRecordersWindow)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xprop", "xwininfo", "openbox", "trayer"}));

    const QRgb desktopColour = qRgb(32, 160, 64);
    const QRgb terminalColour = qRgb(48, 80, 200);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    terminal.setColour(QColor(terminalColour).name());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    ASSERT_TRUE(paintDesktop(recorder.process().display(), desktopColour));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    const QRect screen(0, 0, 1280, 1024);
    const QRect terminalArea = frameOnScreen(recorder, terminal.window());
    ASSERT_TRUE(terminalArea.isValid());
    const auto mouseAway = [&] {
        return recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("1000")});
    };
    const auto moveWindow = [&](int x, int y) {
        return recorder.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(x),
                                 QString::number(y)});
    };
    const auto activateWindow = [&] {
        return recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    };
    // The steps strip of a kept recording shows under "Begin Another
    // Recording" (the top row) in place of the recording strip: the window
    // is taller than the recording strip alone, shorter than with its panel.
    const auto stripHeight = [&] {
        const int height = frameOnScreen(recorder, window, false).height();
        return height > 100 && height < 200;
    };
    const auto stripShows = [&] { return TestSupport::waitUntil(stripHeight, 30000); };
    const auto beginAnother = [&] {
        return activateWindow() && recorder.click(window, QPoint(130, 25))
            && TestSupport::waitUntil([&] { return !stripHeight(); }, 15000);
    };
    const auto chooseTarget = [&](int entry) { return chooseTargetInMore(recorder, window, entry); };

    ASSERT_TRUE(clickLater(recorder, window));

    // 1. The terminal, by the Record button with the recorder in front, its
    // window over a corner of the terminal: the recording pauses until the
    // user clicks into the terminal, which then lies over the recorder.
    {
        SCOPED_TRACE("the Record button, the terminal");
        ASSERT_TRUE(moveWindow(terminalArea.right() - 150, terminalArea.bottom() - 120));
        ASSERT_TRUE(activateWindow());
        const QRect windowArea = frameOnScreen(recorder, window);
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(recordFromTheButtonPausedUntilTheTerminal(recorder, window, terminal, times, 2000));
        ASSERT_TRUE(mouseAway());
        const RecordingWatch watch = watchRecording(recorder, 5000);
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); })) << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        // What a window's recording holds: the terminal's own area.
        const QRect captured = frameOnScreen(recorder, terminal.window(), false);
        ASSERT_NO_FATAL_FAILURE(expectNoRecorderWindowInFrames(folder, captured, windowArea, terminalColour, "window"));
    }
    ASSERT_TRUE(stripShows()) << "no steps strip";

    // 2. The full screen, from a program through the web interface while
    // the recorder is hidden; its window lies clear of the terminal.
    ASSERT_TRUE(beginAnother());
    ASSERT_TRUE(moveWindow(screen.width() - 420, 60));
    ASSERT_TRUE(chooseTarget(0));
    QTest::qWait(1000);
    const QRect windowArea = frameOnScreen(recorder, window);
    ASSERT_FALSE(windowArea.intersects(terminalArea));
    {
        SCOPED_TRACE("the web interface, hidden, full screen");
        ASSERT_TRUE(recorder.hide());
        // The pointer is recorded too: it rests clear of the window's place.
        ASSERT_TRUE(mouseAway());
        ASSERT_TRUE(terminal.activate());
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startThroughWebInterface(recorder, times));
        const RecordingWatch watch = watchRecording(recorder, 6000);
        EXPECT_TRUE(watch.windowShown.isEmpty()) << "the window showed at " << watch.windowShown.size() << " of "
                                                 << watch.looks << " looks";
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.request("stop").startsWith("200"); }))
            << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        ASSERT_NO_FATAL_FAILURE(expectNoRecorderWindowInFrames(folder, screen, windowArea, desktopColour, "hidden"));
    }
    ASSERT_TRUE(stripShows()) << "no steps strip";

    // 3. The full screen again, by the hot key from the terminal while the
    // strip shows: the window goes to the task bar before the first frame
    // and stays there.
    {
        SCOPED_TRACE("the hot key, full screen, the strip showing");
        const QRect shownArea = frameOnScreen(recorder, window);
        ASSERT_TRUE(mouseAway());
        ASSERT_TRUE(terminal.activate());
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
        const RecordingWatch watch = watchRecording(recorder, 6000);
        EXPECT_TRUE(watch.windowShown.isEmpty()) << "the window came back: " << watch.windowShown.size() << " of "
                                                 << watch.looks << " looks";
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); })) << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        ASSERT_NO_FATAL_FAILURE(
            expectNoRecorderWindowInFrames(folder, screen, shownArea, desktopColour, "full-screen-strip"));
    }
    ASSERT_TRUE(stripShows()) << "no steps strip";

    // 4. A region drawn around the recorder's window, recorded by the hot
    // key; 5. the same region from the tray menu while the strip shows.
    ASSERT_TRUE(beginAnother());
    ASSERT_TRUE(chooseTarget(1));
    // The window goes while the user drags the rectangle (16 by 10).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.shownWindow().isEmpty(); }, 15000));
    QTest::qWait(500);
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("760"),
                                  QStringLiteral("30"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (const char *point : {"900 120", "1100 250", "1240 330"}) {
        const QStringList xy = QString::fromLatin1(point).split(QLatin1Char(' '));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), xy[0], xy[1]}));
        QTest::qWait(150);
    }
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.shownWindow().isEmpty(); }, 30000))
        << "the window did not come back after the region was drawn";
    QTest::qWait(1000);
    QString icon;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(icon = recorder.trayIcon()).isEmpty(); }, 30000)) << "no tray icon";
    for (const bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "the tray menu, a region, the strip showing" : "the hot key, a region");
        const QRect shownArea = frameOnScreen(recorder, window);
        ASSERT_TRUE(terminal.activate());
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        if (fromTray) {
            ASSERT_TRUE(recorder.openTrayMenu(icon));
        }
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(
            recorder, times, [&] { return fromTray ? recorder.chooseInTrayMenu(1) : recorder.hotkey("ctrl+F9"); }));
        ASSERT_TRUE(mouseAway());
        const RecordingWatch watch = watchRecording(recorder, 6000);
        EXPECT_TRUE(watch.windowShown.isEmpty()) << "the window came back: " << watch.windowShown.size() << " of "
                                                 << watch.looks << " looks";
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
        ASSERT_TRUE(recorder.endRecording(times, [&] {
            return fromTray ? recorder.openTrayMenu(icon) && recorder.chooseInTrayMenu(2) : recorder.hotkey("ctrl+F10");
        })) << recorder.state().toStdString();
        const QString folder = checkedRecordingFolder(data.path(), before, times);
        const QRect region = QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"))
                                 .value(QStringLiteral("1.0/Options/lastUsedCaptureRegion"))
                                 .toRect();
        ASSERT_TRUE(region.isValid()) << "no region recorded";
        ASSERT_FALSE(region.intersects(terminalArea));
        ASSERT_NO_FATAL_FAILURE(expectNoRecorderWindowInFrames(folder, region, shownArea, desktopColour,
                                                               fromTray ? "region-tray" : "region-hotkey"));
        ASSERT_TRUE(stripShows()) << "no steps strip";
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// "-stop" while the user has the preview's deletion question open cannot end
// the recorder without taking the user's decision: it leaves the question as
// it is (the same window, not a copy asked again), and it says so, with a
// non-zero exit status, instead of reporting success. Once the user has
// answered and saved, "-stop" ends the recorder and succeeds.
TEST(RecorderRecordingSerialTest, StopThatCannotEndTheRecorderSaysSoAndLeavesTheUsersQuestionAsItWas)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));

    // A recording long enough to be kept: its preview opens.
    ASSERT_TRUE(terminal.activate());
    EXPECT_TRUE(recorder.request("start").startsWith("200"));
    ASSERT_TRUE(recorder.waitForState("started")) << recorder.state().toStdString();
    QTest::qWait(6000);
    EXPECT_TRUE(recorder.request("stop").startsWith("200"));
    const auto visibleNamed = [&](const char *title) { return recorder.visibleNamed(QLatin1String(title)); };
    QString preview;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        preview = visibleNamed("Vidorra Recording Preview").value(0);
        return !preview.isEmpty();
    }, 120000)) << "no preview";
    // The user closes the preview (the window manager's Alt+F4): it asks
    // whether to delete the recording.
    QString question;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        if (!(question = visibleNamed("Confirm Deletion").value(0)).isEmpty())
            return true;
        recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), preview});
        recorder.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        return TestSupport::waitUntil([&] { return !visibleNamed("Confirm Deletion").isEmpty(); }, 3000);
    }, 30000)) << "no deletion question";
    question = visibleNamed("Confirm Deletion").value(0);

    QProcess stopper;
    stopper.setProcessEnvironment(recorder.process().displayEnvironment());
    stopper.start(program, {QStringLiteral("-stop")});
    ASSERT_TRUE(stopper.waitForFinished(60000));
    EXPECT_EQ(stopper.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(stopper.exitCode(), 0) << "a recorder that still runs was reported stopped";
    const QString said = QString::fromUtf8(stopper.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("still running"))) << said.toStdString();

    EXPECT_EQ(recorder.process().process().state(), QProcess::Running);
    // The very question the user was looking at, alone, and the preview.
    EXPECT_EQ(visibleNamed("Confirm Deletion"), QStringList{question});
    EXPECT_EQ(visibleNamed("Vidorra Recording Preview"), QStringList{preview});

    // No: the recording stays, and is saved.
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), question}));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return visibleNamed("Confirm Deletion").isEmpty(); }, 15000));
    ASSERT_TRUE(RecorderState::waitForEnd(recorder.process(), port)) << recorder.state().toStdString();

    QProcess secondStopper;
    secondStopper.setProcessEnvironment(recorder.process().displayEnvironment());
    secondStopper.start(program, {QStringLiteral("-stop")});
    ASSERT_TRUE(secondStopper.waitForFinished(60000));
    EXPECT_EQ(secondStopper.exitCode(), 0) << secondStopper.readAllStandardError().constData();
    EXPECT_TRUE(recorder.process().process().waitForFinished(30000));
}

namespace {

// The settings of the tests below: those of every recording here, with the
// question about the target's shape asked, as for a new user.
void writeRecorderSettingsAskingAboutTheShape(const QString &dataFolder, quint16 &port)
{
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(dataFolder, port));
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"))
        .setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), true);
}

const QString aspectQuestionTitle = QStringLiteral("Recording Aspect Ratio");

// The question about the target's shape, once it shows; empty when it does
// not within the time given.
QString waitForAspectQuestion(Recorder &recorder, int timeoutMs = 30000)
{
    QString question;
    TestSupport::waitUntil([&] { return !(question = recorder.visibleNamed(aspectQuestionTitle).value(0)).isEmpty(); },
                           timeoutMs);
    return question;
}

// One of the question's two buttons clicked with the mouse: "Ignore" and,
// at the right end of the row of buttons at the bottom, "Fix".
bool answerAspectQuestion(Recorder &recorder, const QString &question, bool fix)
{
    const QRect area = frameOnScreen(recorder, question, false);
    if (!area.isValid())
        return false;
    const QPoint button = fix ? QPoint(area.width() - 50, area.height() - 24)
                              : QPoint(area.width() - 140, area.height() - 24);
    return recorder.click(question, button);
}

// The recorder and the terminal started, the recording strip shown with the
// full screen chosen in More, and the recorder's icon in the tray.
void startRecorderForTheFullScreen(Recorder &recorder, TargetTerminal &terminal, QString &icon)
{
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    ASSERT_TRUE(clickLater(recorder, window));
    ASSERT_TRUE(chooseTargetInMore(recorder, window, 0));
    QTest::qWait(1000);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(icon = recorder.trayIcon()).isEmpty(); }, 30000)) << "no tray icon";
}

} // namespace

// A full-screen recording, the terminal in front: the user opens the tray
// icon's menu and closes it with Escape, types on and clicks into the
// terminal, twice; then hides the recorder, whose start had minimised it,
// from outside ("-hideother", the desktop entry's Hide). Neither the menu nor
// the window that goes is the user turning to the recorder: the recording
// never pauses, and its files hold no pause.
TEST(RecorderRecordingSerialTest, TheTrayMenuOpenedAndClosedAndAHideFromOutsideLeaveAFullScreenRecordingRecording)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox", "trayer"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    QString icon;
    ASSERT_NO_FATAL_FAILURE(startRecorderForTheFullScreen(recorder, terminal, icon));

    ASSERT_TRUE(terminal.activate());
    const QStringList before = RecordingCheck::sessionFolders(data.path());
    RecordingTimes times;
    ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                                  QStringLiteral("abc")}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QStringList shown = recorder.visibleWindows();
        ASSERT_TRUE(recorder.openTrayMenu(icon));
        QTest::qWait(700);
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.visibleWindows() == shown; }, 15000))
            << "the menu did not close";
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                                      QStringLiteral("def")}));
        ASSERT_TRUE(recorder.click(terminal.window(), QPoint(60, 60)));
        const RecordingWatch watch = watchRecording(recorder, 2500);
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
    }
    // Each time, as a user may ask more than once; what comes of one ask is
    // a race between the recorder and the window manager.
    for (int hide = 0; hide < 5; ++hide) {
        SCOPED_TRACE(hide);
        ASSERT_TRUE(recorder.process().runOnDisplay(program, {QStringLiteral("-hideother")}));
        const RecordingWatch watch = watchRecording(recorder, 1000);
        EXPECT_TRUE(watch.notRecording.isEmpty()) << "-hideother: " << watch.notRecording.join(' ').toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, data.path(), before));

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A full-screen recording, the recorder's window out of the way, the
// terminal in front: the user pauses it from the tray and resumes it the same
// way, by the menu's Pause and Resume and by clicks on the icon. The resume
// gives the keyboard back to the terminal and brings no window of the
// recorder forward: the recording runs on with no pause but the user's own,
// the keys typed next go to the terminal, and no frame holds the recorder's
// window.
TEST(RecorderRecordingSerialTest, AResumeFromTheTrayLeavesTheUsersWindowInFrontAndRecordsNothingOfTheRecorder)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox", "trayer"}));

    struct Case
    {
        const char *name;
        bool menu; // the menu's entries, else the icon's clicks
    };
    const Case cases[] = {{"tray-menu", true}, {"tray-icon", false}};

    const QRgb desktopColour = qRgb(32, 160, 64);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    QString icon;
    ASSERT_NO_FATAL_FAILURE(startRecorderForTheFullScreen(recorder, terminal, icon));
    ASSERT_TRUE(paintDesktop(recorder.process().display(), desktopColour));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                  QStringLiteral("860"), QStringLiteral("60")}));
    QTest::qWait(500);
    const QRect windowArea = frameOnScreen(recorder, window);
    ASSERT_FALSE(windowArea.intersects(frameOnScreen(recorder, terminal.window())));
    const QRect iconArea = frameOnScreen(recorder, icon, false);
    ASSERT_FALSE(windowArea.intersects(iconArea)) << "the tray lies where the window was";

    for (const Case &road : cases) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(recorder.hide());
        ASSERT_TRUE(terminal.activate());
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                                      QStringLiteral("abc")}));
        // Pause and Resume are the menu's first entries while recording and
        // while paused.
        const auto fromTheTray = [&] {
            return road.menu ? recorder.openTrayMenu(icon) && recorder.chooseInTrayMenu(1)
                             : recorder.clickTrayIcon(icon);
        };
        ASSERT_NO_FATAL_FAILURE(pauseAndResume(recorder, times, fromTheTray, 1500, fromTheTray));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return recorder.activeWindow() == terminal.window(); }, 15000))
            << "the keyboard stayed with " << recorder.activeWindow().toStdString();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("1000")}));
        EXPECT_EQ(recorder.focusWindow().toStdString(), terminal.window().toStdString())
            << "what the user types next goes elsewhere";
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                                      QStringLiteral("def")}));
        const RecordingWatch watch = watchRecording(recorder, 3000);
        EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
        EXPECT_EQ(recorder.activeWindow().toStdString(), terminal.window().toStdString());
        QString folder;
        ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, data.path(), before, &folder));
        const QString typed = typedLetters(QDir(folder).filePath(QStringLiteral("input-events.evt")));
        EXPECT_TRUE(typed.contains(QStringLiteral("abc")) && typed.contains(QStringLiteral("def"))) << typed.toStdString();
        ASSERT_NO_FATAL_FAILURE(
            expectNoRecorderWindowInFrames(folder, QRect(0, 0, 1280, 1024), windowArea, desktopColour, road.name));
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A hot-key start from the terminal, whose shape is not 16:10, asks about it
// first. A stop asked for while the question is open ends that start:
// nothing is recorded, and the keyboard is back in the terminal. Started
// again and answered "Ignore", the recording runs from the answer with the
// keyboard back in the terminal, so it never pauses; the files hold no
// pause.
TEST(RecorderRecordingSerialTest, AHotKeyStartAnsweredIgnoreRecordsTheTerminalAndAStopWhileAskingEndsTheStart)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(writeRecorderSettingsAskingAboutTheShape(data.path(), port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    const QStringList before = RecordingCheck::sessionFolders(data.path());

    // Asked, and stopped while asked.
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(recorder.hotkey("ctrl+F9"));
    ASSERT_FALSE(waitForAspectQuestion(recorder).isEmpty()) << "no question";
    ASSERT_TRUE(recorder.hotkey("ctrl+F10"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.visibleNamed(aspectQuestionTitle).isEmpty(); }, 15000))
        << "the question stayed";
    QTest::qWait(2000);
    EXPECT_EQ(recorder.state(), QStringLiteral("ready"));
    EXPECT_EQ(RecordingCheck::sessionFolders(data.path()), before) << "the stopped start recorded";
    // What the user types next goes where it went before the start.
    EXPECT_EQ(recorder.activeWindow().toStdString(), terminal.window().toStdString())
        << "the keyboard stayed in the recorder";
    EXPECT_EQ(recorder.focusWindow().toStdString(), terminal.window().toStdString());

    // Asked again, and answered "Ignore".
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(recorder.hotkey("ctrl+F9"));
    const QString question = waitForAspectQuestion(recorder);
    ASSERT_FALSE(question.isEmpty()) << "no question";
    QTest::qWait(500);
    RecordingTimes times;
    ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return answerAspectQuestion(recorder, question, false); }));
    EXPECT_EQ(recorder.activeWindow().toULongLong(), terminal.window().toULongLong())
        << "the keyboard did not go back to the terminal";
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
                                  QStringLiteral("typed")}));
    const RecordingWatch watch = watchRecording(recorder, 4000);
    EXPECT_TRUE(watch.notRecording.isEmpty()) << watch.notRecording.join(' ').toStdString();
    QString folder;
    ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, data.path(), before, &folder));
    const QString typed = typedLetters(QDir(folder).filePath(QStringLiteral("input-events.evt")));
    EXPECT_TRUE(typed.contains(QStringLiteral("typed"))) << typed.toStdString();

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A hot-key start from a terminal of one colour, on a desktop of another,
// the question opening over the terminal, answered "Fix": the terminal is
// fitted to 16:10 where it was (its top-left corner stays) and every frame
// of the recording holds the window's new rectangle, the terminal's colour
// from edge to edge: no black bars of the old shape, nothing beside the
// window, nothing left of the question.
TEST(RecorderRecordingSerialTest, FixInTheAspectRatioQuestionRecordsTheWindowsNewRectangleFromTheFirstFrame)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox"}));

    const QRgb desktopColour = qRgb(32, 160, 64);
    const QRgb terminalColour = qRgb(48, 80, 200);
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(writeRecorderSettingsAskingAboutTheShape(data.path(), port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    terminal.setColour(QColor(terminalColour).name());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    ASSERT_TRUE(paintDesktop(recorder.process().display(), desktopColour));

    // The recorder's window lies over the terminal's middle, behind it, so
    // the question opens over the terminal.
    const QRect old = frameOnScreen(recorder, terminal.window(), false);
    ASSERT_TRUE(old.isValid());
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                  QString::number(old.center().x() - 150), QString::number(old.center().y() - 60)}));
    ASSERT_TRUE(terminal.activate());
    // The pointer, recorded too, rests clear of the terminal.
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("1260"), QStringLiteral("1000")}));
    const QStringList before = RecordingCheck::sessionFolders(data.path());
    ASSERT_TRUE(recorder.hotkey("ctrl+F9"));
    const QString question = waitForAspectQuestion(recorder);
    ASSERT_FALSE(question.isEmpty()) << "no question";
    ASSERT_TRUE(frameOnScreen(recorder, question).intersects(old)) << "the question opened beside the terminal";
    QTest::qWait(500);
    RecordingTimes times;
    ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return answerAspectQuestion(recorder, question, true); }));
    const QRect fixed = frameOnScreen(recorder, terminal.window(), false);
    ASSERT_NE(fixed.size(), old.size()) << "the terminal was not fitted";
    EXPECT_EQ(fixed.topLeft(), old.topLeft()) << "the terminal moved from " << old.x() << "," << old.y() << " to "
                                              << fixed.x() << "," << fixed.y();
    EXPECT_NEAR(double(fixed.width()) / double(fixed.height()), 1.6, 0.02);
    ASSERT_FALSE(fixed.contains(QPoint(1260, 1000)));
    QTest::qWait(5000);
    ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); }))
        << recorder.state().toStdString();
    const QString folder = checkedRecordingFolder(data.path(), before, times);
    EXPECT_EQ(frameOnScreen(recorder, terminal.window(), false), fixed);
    ASSERT_NO_FATAL_FAILURE(
        expectNoRecorderWindowInFrames(folder, fixed, fixed, terminalColour, "fixed-window", "the fitted terminal"));

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A data folder that cannot be made (a file stands where one of its folders
// would be) refuses every start. The user's starts bring the one "Recording
// Error" box forward instead of stacking another each time, and a program
// that asks through the web interface hears why in its answer.
TEST(RecorderRecordingSerialTest, StartsRefusedForAFolderThatCannotBeMadeSayWhyOnce)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QFile blocker(data.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dataFolder = data.filePath(QStringLiteral("taken/Recordings"));
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(dataFolder, port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));

    const QString title = QStringLiteral("Recording Error");
    for (int start = 0; start < 3; ++start) {
        ASSERT_TRUE(terminal.activate());
        ASSERT_TRUE(recorder.hotkey("ctrl+F9"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.visibleNamed(title).isEmpty(); }, 30000))
            << "no box at start " << start;
        QTest::qWait(1000);
        EXPECT_EQ(recorder.visibleNamed(title).size(), 1) << "start " << start;
    }
    const QByteArray answer = recorder.request("start");
    EXPECT_TRUE(answer.startsWith("200 ")) << answer.constData();
    EXPECT_TRUE(answer.contains("\"recordingState\":\"ready\"")) << answer.constData();
    EXPECT_TRUE(answer.contains("cannot be created")) << answer.constData();
    EXPECT_TRUE(answer.contains(QDir::toNativeSeparators(dataFolder).toUtf8())) << answer.constData();
    QTest::qWait(1000);
    EXPECT_EQ(recorder.visibleNamed(title).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dataFolder));

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A data path of millions of characters planted in the settings names no
// folder the system would take (one of a great many parts is the main
// window's test). The recorder says so at once, through its tray and its
// log, each with the path cut short and its length, and goes on answering:
// the whole path in a tray message held its event loop for a minute and
// more, and the log took it whole on each line.
TEST(RecorderRecordingSerialTest, ADataPathTooLongToBeAFolderIsSaidSoCutShortAndTheRecorderAnswersAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "trayer"}));
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QString dataFolder = data.path() + QLatin1Char('/');
    dataFolder += QString(4 * 1024 * 1024 - dataFolder.size(), QLatin1Char('x'));
    const QByteArray lengthText = QStringLiteral("(%1 characters)").arg(dataFolder.size()).toUtf8();
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(dataFolder, port));
    Recorder recorder(port);
    ASSERT_TRUE(recorder.start());

    // The web interface is served by the event loop that shows the tray
    // message: it answers once the recorder runs, and goes on answering.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.state().isEmpty(); }, 60000))
        << "the recorder does not answer";
    for (int request = 0; request < 5; ++request) {
        QTest::qWait(500);
        EXPECT_FALSE(recorder.state().isEmpty()) << "no answer within 10 s to request " << request;
    }
    quitRecorder(recorder);

    const QByteArray log = TestSupport::readFile(RecorderState::logPath());
    EXPECT_LT(log.size(), 64 * 1024);
    const auto logLine = [&](const QByteArray &part) {
        for (const QByteArray &line : log.split('\n'))
            if (line.contains(part))
                return line;
        return QByteArray();
    };
    EXPECT_TRUE(logLine("Using data path: ").endsWith(lengthText)) << log.left(2000).constData();
    const QByteArray tray = logLine("Tray message: Vidorra can't start recording");
    EXPECT_TRUE(tray.contains("too long")) << tray.left(1000).constData();
    EXPECT_TRUE(tray.contains(lengthText)) << tray.left(1000).constData();
    EXPECT_TRUE(QDir(data.path()).isEmpty());
}

// A full-screen recording with the recorder hidden, the terminal in front:
// the user opens the tray icon's menu and takes an entry that brings a window
// of the recorder up (Exit, whose question the user answers No, or "Open
// Vidorra"). Working in the recorder is not recorded: the recording pauses
// while its window has the keyboard, though the menu had made the program
// active before, and goes on when the user clicks into the terminal. The
// files hold that one pause, and nothing is lost.
TEST(RecorderRecordingSerialTest, AWindowOfTheRecorderOpenedFromTheTrayMenuPausesAFullScreenRecordingUntilTheUserIsBack)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox", "trayer"}));

    struct Case
    {
        const char *entry;
        int steps; // down the menu of a recording whose recorder is hidden
        const char *question; // the window to answer No in, if any
    };
    const Case cases[] = {{"Exit", 5, "Confirm Exit"}, {"Open Vidorra", 3, nullptr}};

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    QString icon;
    ASSERT_NO_FATAL_FAILURE(startRecorderForTheFullScreen(recorder, terminal, icon));

    for (const Case &road : cases) {
        SCOPED_TRACE(road.entry);
        ASSERT_TRUE(recorder.hide());
        ASSERT_TRUE(terminal.activate());
        const QStringList before = RecordingCheck::sessionFolders(data.path());
        RecordingTimes times;
        ASSERT_NO_FATAL_FAILURE(startRecordingBy(recorder, times, [&] { return recorder.hotkey("ctrl+F9"); }));
        QTest::qWait(2000);
        ASSERT_EQ(recorder.state(), QStringLiteral("started"));

        ASSERT_TRUE(recorder.openTrayMenu(icon));
        QTest::qWait(500);
        times.pauseRequested();
        ASSERT_TRUE(recorder.chooseInTrayMenu(road.steps));
        ASSERT_TRUE(recorder.waitForState("paused", 15000)) << recorder.state().toStdString();
        times.paused();
        QString question;
        if (road.question) {
            ASSERT_TRUE(TestSupport::waitUntil(
                [&] { return !(question = recorder.visibleNamed(QLatin1String(road.question)).value(0)).isEmpty(); },
                15000));
        }
        QTest::qWait(1500);
        ASSERT_EQ(recorder.state(), QStringLiteral("paused"));
        if (!question.isEmpty()) {
            ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), question}));
            ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
            ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.visibleNamed(QLatin1String(road.question)).isEmpty(); },
                                               15000));
            QTest::qWait(500);
            EXPECT_EQ(recorder.state(), QStringLiteral("paused")) << "the recorder is still in front";
        }
        times.resumeRequested();
        ASSERT_TRUE(recorder.click(terminal.window(), QPoint(60, 60)));
        ASSERT_TRUE(recorder.waitForState("resumed", 15000)) << recorder.state().toStdString();
        times.resumed();
        ASSERT_NO_FATAL_FAILURE(endKeptRecordingByHotKey(recorder, times, data.path(), before));
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// A region drawn just above the recorder's window: its frame (drawn outside
// the region) lies over the top of the window, where the Record button is.
// The window stays above the frame, whichever of the two came up last: a
// click 5 pixels inside the button's top starts a recording.
TEST(RecorderRecordingSerialTest, ARegionsFrameAboveTheRecordersWindowLeavesTheRecordButtonToTheUser)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xwininfo", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    dontAskAgainAtSignInLater();
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));
    QString window;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !(window = recorder.shownWindow()).isEmpty(); }, 30000));
    ASSERT_TRUE(clickLater(recorder, window));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                  QStringLiteral("178"), QStringLiteral("600")}));
    QTest::qWait(500);
    const QRect area = frameOnScreen(recorder, window, false);
    ASSERT_TRUE(area.isValid());

    // The region, drawn while the window is away; its bottom edge lies 4
    // pixels above the window's own area.
    ASSERT_TRUE(chooseTargetInMore(recorder, window, 1));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.shownWindow().isEmpty(); }, 15000));
    QTest::qWait(500);
    const int bottom = area.top() - 4;
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("100"),
                                  QStringLiteral("300"), QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (const int x : {400, 700, 900}) {
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x),
                                      QString::number(300 + (bottom - 300) * (x - 100) / 800)}));
        QTest::qWait(150);
    }
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.shownWindow().isEmpty(); }, 30000))
        << "the window did not come back after the region was drawn";
    QTest::qWait(1500);
    ASSERT_EQ(frameOnScreen(recorder, window, false).topLeft(), area.topLeft());

    // The frame's window spans the point: its band lies over the button.
    const QPoint button(25, 5);
    const QPoint onScreen = area.topLeft() + button;
    QByteArray frames;
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("search"), QStringLiteral("--class"),
                                  QStringLiteral("TessalineCaptureBorder")},
                                 &frames));
    bool spans = false;
    for (const QString &frame : QString::fromUtf8(frames).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        spans = spans || frameOnScreen(recorder, frame, false).contains(onScreen);
    ASSERT_TRUE(spans) << "no frame drawn over the button";

    ASSERT_TRUE(recorder.click(window, button));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return recorder.state() != QLatin1String("ready"); }, 15000))
        << "the click started nothing";
    if (recorder.state() != QLatin1String("ready")) {
        RecordingTimes times;
        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.hotkey("ctrl+F10"); }))
            << recorder.state().toStdString();
    }

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}

// The screenshot hot key while a dialog of the recorder is modal: a kept
// recording's preview, then also the message that the last screenshot is on
// the clipboard. Each time the selection works over the dialog: a drag puts
// its rectangle on the clipboard (no second message stacks on the first),
// and Escape ends the selection alone, leaving the dialogs behind it as they
// were. A program's start meanwhile is refused with the reason in its answer.
TEST(RecorderRecordingSerialTest, TheScreenshotHotKeyWorksOverAnOpenDialogAndItsKeysNeverReachTheDialog)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_NO_FATAL_FAILURE(requireDesktop({"curl", "xterm", "xdotool", "xclip", "openbox"}));

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    Recorder recorder(port);
    TargetTerminal terminal(recorder.process());
    ASSERT_NO_FATAL_FAILURE(startRecorderAndTerminal(recorder, terminal));

    const QString previewTitle = QStringLiteral("Vidorra Recording Preview");
    const QString messageTitle = QStringLiteral("Take Screenshot");
    const QString deletionTitle = QStringLiteral("Confirm Deletion");
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(recorder.hotkey("ctrl+F9"));
    ASSERT_TRUE(recorder.waitForState("started")) << recorder.state().toStdString();
    QTest::qWait(6000);
    ASSERT_TRUE(recorder.hotkey("ctrl+F10"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.visibleNamed(previewTitle).isEmpty(); }, 120000))
        << "no preview";
    QTest::qWait(1000);

    // The selection's window covers the whole screen.
    const auto selectionShows = [&] {
        const QStringList windows = recorder.visibleWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [&](const QString &window) {
            return recorder.process().windowSize(window) == QSize(1280, 1024);
        });
    };
    const auto startSelection = [&] {
        return recorder.hotkey("ctrl+F11") && TestSupport::waitUntil(selectionShows, 15000);
    };
    const auto clipboardImage = [&] {
        QByteArray png;
        if (!recorder.process().runOnDisplay(QStringLiteral("xclip"),
                                             {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")},
                                             &png))
            return QSize();
        return QImage::fromData(png, "PNG").size();
    };
    const auto drag = [&](const QRect &rect) {
        const auto x = [](int value) { return QString::number(value); };
        return recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), x(rect.left()), x(rect.top()),
                                 QStringLiteral("mousedown"), QStringLiteral("1")})
            && recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), x(rect.left() + 20),
                                 x(rect.top() + 20)})
            && recorder.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), x(rect.right()),
                                 x(rect.bottom())})
            && recorder.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    const auto refusedBecauseOf = [&](const QString &title) {
        const QByteArray answer = recorder.request("start");
        EXPECT_TRUE(answer.startsWith("200 ")) << answer.constData();
        EXPECT_FALSE(answer.contains("\"recordingState\":\"started\"")) << answer.constData();
        EXPECT_TRUE(answer.contains(("\\\"" + title + "\\\" window is open").toUtf8())) << answer.constData();
    };

    struct Case
    {
        const char *name;
        QRect drawn;
    };
    const Case cases[] = {{"the preview open", QRect(300, 300, 200, 150)},
                          {"the preview and the message open", QRect(600, 200, 120, 90)}};
    for (const Case &step : cases) {
        SCOPED_TRACE(step.name);
        refusedBecauseOf(recorder.visibleNamed(messageTitle).isEmpty() ? previewTitle : messageTitle);
        ASSERT_TRUE(startSelection()) << "no selection";
        QTest::qWait(300);
        ASSERT_TRUE(drag(step.drawn));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return clipboardImage() == step.drawn.size(); }, 15000))
            << "the clipboard holds " << clipboardImage().width() << "x" << clipboardImage().height();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !selectionShows(); }, 15000)) << "the selection stayed";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.visibleNamed(messageTitle).isEmpty(); }, 15000))
            << "no message";
        QTest::qWait(1000);
        EXPECT_EQ(recorder.visibleNamed(messageTitle).size(), 1);

        ASSERT_TRUE(startSelection()) << "no selection";
        QTest::qWait(300);
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !selectionShows(); }, 15000)) << "Escape left the selection";
        QTest::qWait(1000);
        EXPECT_EQ(recorder.visibleNamed(messageTitle).size(), 1);
        EXPECT_EQ(recorder.visibleNamed(previewTitle).size(), 1);
        EXPECT_TRUE(recorder.visibleNamed(deletionTitle).isEmpty()) << "Escape reached the preview";
    }

    // The message answered, the preview saved.
    const QString message = recorder.visibleNamed(messageTitle).value(0);
    ASSERT_FALSE(message.isEmpty());
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), message}));
    ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.visibleNamed(messageTitle).isEmpty(); }, 15000));
    ASSERT_TRUE(RecorderState::waitForEnd(recorder.process(), port));

    ASSERT_NO_FATAL_FAILURE(quitRecorder(recorder));
}
