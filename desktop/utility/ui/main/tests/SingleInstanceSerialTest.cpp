// Starts the real recorder program under the test display, the way a user's
// second start reaches the first.
#include "core/Preferences.h"
#include "core/SingleInstance.h"
#include "core/WindowSystemResources.h"
#include "ipc/NamedSemaphore.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

quint64 storedHandle()
{
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.sync(); // pick up what the other process wrote
    return settings.value(QStringLiteral("mainWindowHandle"), 0).toULongLong();
}

void storeHandle(quint64 handle)
{
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.setValue(QStringLiteral("mainWindowHandle"), handle);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        QTest::qWait(20);
    return condition();
}

bool visible(quint64 handle)
{
    return WindowSystemResources::isVisible(WindowSystemResources::WindowHandle(handle));
}

// A start that is expected to end by itself; its exit code, -1 when it hangs
// or crashes.
int runStart(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The start that becomes the running instance; returns once its handle is
// stored and names a live window.
std::unique_ptr<QProcess> startInstance(const QStringList &arguments, quint64 previousHandle = 0)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] {
        const quint64 handle = storedHandle();
        return handle != 0 && handle != previousHandle
            && WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle));
    })) << "the instance stores its live window";
    return process;
}

void stopInstance(QProcess &process)
{
    EXPECT_EQ(runStart({QStringLiteral("-stop")}), 0);
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(storedHandle(), 0u) << "a clean exit removes the handle";
}

// A second private desktop of this user (scripts/test-env: a display, a
// sound server and a runtime folder of its own), whose programs have a home
// of their own too, as those of another login or of another checkout's test
// run have. It ends when this object goes.
class OtherDesktop
{
public:
    ~OtherDesktop()
    {
        if (desktop.state() == QProcess::NotRunning)
            return;
        // Its command reads until its input ends; the script then stops the
        // desktop.
        desktop.closeWriteChannel();
        if (!desktop.waitForFinished(30000)) {
            desktop.terminate();
            desktop.waitForFinished(10000);
        }
    }

    bool start()
    {
        if (!scratch.isValid())
            return false;
        const QString note = scratch.filePath(QStringLiteral("note"));
        desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desktop.start(sourceDir + QStringLiteral("/scripts/test-env"),
                      {QStringLiteral("--note"), note, QStringLiteral("cat")});
        if (!desktop.waitForStarted(10000)
            || !TestSupport::waitUntil([&] { return readNote(note); }, 60000))
            return false;

        const QString home = scratch.filePath(QStringLiteral("home"));
        environment.insert(QStringLiteral("HOME"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = home + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(folder);
            environment.insert(QLatin1String(name), folder);
        }
        // The recorders there end as quickly as the release build does.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        // Their update check, as this program's, goes nowhere.
        settings().setValue(QStringLiteral("1.0/Web/Update"), QStringLiteral("http://127.0.0.1:9/Utility/Update"));
        return true;
    }

    // The recorder started there, waiting for its semaphore at most waitMs.
    void startRecorder(QProcess &process, const QStringList &arguments, int waitMs) const
    {
        QProcessEnvironment recorderEnvironment = environment;
        recorderEnvironment.insert(QStringLiteral("VIDORRA_SEMAPHORE_TIMEOUT_MS"), QString::number(waitMs));
        process.setProcessEnvironment(recorderEnvironment);
        process.start(program, arguments);
    }

    // The single-instance semaphore of that desktop's session, as its
    // recorders find it from their environment.
    std::unique_ptr<NamedSemaphore> semaphore() const
    {
        const auto swap = [this](const char *name) {
            const QString value = environment.value(QLatin1String(name));
            const bool wasSet = qEnvironmentVariableIsSet(name);
            const QByteArray was = qgetenv(name);
            if (environment.contains(QLatin1String(name)))
                qputenv(name, value.toLocal8Bit());
            else
                qunsetenv(name);
            return qScopeGuard([name, wasSet, was] { wasSet ? qputenv(name, was) : qunsetenv(name); });
        };
        const auto runtime = swap("XDG_RUNTIME_DIR");
        const auto display = swap("DISPLAY");
        return std::make_unique<NamedSemaphore>(SingleInstance::semaphoreName);
    }

    // The handle its recorder stored; 0 when none runs there.
    quint64 storedHandle() const { return settings().value(QStringLiteral("mainWindowHandle"), 0).toULongLong(); }

private:
    QSettings settings() const
    {
        return QSettings(environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quorvane/Vidorra.conf"),
                         QSettings::IniFormat);
    }

    // The desktop's variables, once the script has written them all
    // ("export NAME=VALUE" or "unset NAME", PULSE_SERVER last).
    bool readNote(const QString &path)
    {
        const QStringList lines = QString::fromUtf8(TestSupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (lines.isEmpty() || !lines.last().contains(QStringLiteral("PULSE_SERVER")))
            return false;
        environment = QProcessEnvironment::systemEnvironment();
        for (const QString &line : lines) {
            if (line.startsWith(QStringLiteral("unset "))) {
                environment.remove(line.mid(6));
                continue;
            }
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (!line.startsWith(QStringLiteral("export ")) || equals < 0)
                return false;
            environment.insert(line.mid(7, equals - 7), line.mid(equals + 1));
        }
        return true;
    }

    QTemporaryDir scratch;
    QProcess desktop;
    QProcessEnvironment environment;
};

class SingleInstanceSerialTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
        storeHandle(0);
    }
};

} // namespace

TEST_F(SingleInstanceSerialTest, LaterStartsShowHideAndStopTheFirst)
{
    auto first = startInstance({QStringLiteral("-hide")});
    const quint64 handle = storedHandle();
    QTest::qWait(300);
    EXPECT_FALSE(visible(handle)) << "started with -hide";

    EXPECT_EQ(runStart({}), 0);
    EXPECT_TRUE(waitUntil([&] { return visible(handle); })) << "a plain start shows the first";

    EXPECT_EQ(runStart({QStringLiteral("-HIDE")}), 0);
    QTest::qWait(300);
    EXPECT_TRUE(visible(handle)) << "-hide alone posts nothing";

    EXPECT_EQ(runStart({QStringLiteral("-hide"), QStringLiteral("-hideother")}), 0);
    EXPECT_TRUE(waitUntil([&] { return !visible(handle); })) << "-hideother hides the first";

    EXPECT_EQ(storedHandle(), handle) << "forwarding starts never become the running instance";
    EXPECT_EQ(first->state(), QProcess::Running);

    stopInstance(*first);
    EXPECT_FALSE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle)));

    const QStringList log = QString::fromUtf8(TestSupport::readFile(RecorderState::logPath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(log.size(), 3);
    EXPECT_TRUE(log.first().contains(QStringLiteral("Starting Vidorra Utility on "))) << log.first().toStdString();
    EXPECT_TRUE(log.first().contains(QStringLiteral(". Version 3.6 (Vidorra Recorder), build ")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("Using data path: ")));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("Exiting Vidorra Utility."))) << log.last().toStdString();
}

TEST_F(SingleInstanceSerialTest, TheRunningProgramShowsItsIconFromTheResourceBundle)
{
    // The window's icon comes from the program's own resource bundle, in
    // every size the bundle holds.
    auto instance = startInstance({});
    const quint64 handle = storedHandle();
    QByteArray icons;
    EXPECT_TRUE(waitUntil([&] {
        TestSupport::runProgram(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), QString::number(handle), QStringLiteral("_NET_WM_ICON")}, &icons);
        return icons.contains("Icon (");
    })) << icons.left(200).constData();
    for (const char *size : {"(16 x 16)", "(32 x 32)", "(64 x 64)", "(128 x 128)"})
        EXPECT_TRUE(icons.contains(size)) << size;
    stopInstance(*instance);
}

TEST_F(SingleInstanceSerialTest, StaleHandleLetsTheNewStartRun)
{
    quint64 stale = 0;
    {
        QWidget gone;
        stale = quint64(gone.winId());
    }
    QTest::qWait(100);
    storeHandle(stale);
    ASSERT_FALSE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(stale)));

    // -hideother without a running instance starts one and shows it.
    auto instance = startInstance({QStringLiteral("-hideother")}, stale);
    const quint64 handle = storedHandle();
    EXPECT_TRUE(waitUntil([&] { return visible(handle); }));
    stopInstance(*instance);
}

namespace {

// A window of another program under the number given, as the X server gives
// the numbers of a killed program's windows to the next program that
// connects: connections are opened until one is given that program's range.
class AnotherProgramsWindow
{
public:
    explicit AnotherProgramsWindow(quint32 number)
    {
        std::vector<xcb_connection_t *> others;
        for (int attempt = 0; attempt < 64 && !connection; ++attempt) {
            xcb_connection_t *candidate = xcb_connect(nullptr, nullptr);
            const xcb_setup_t *setup = xcb_connection_has_error(candidate) ? nullptr : xcb_get_setup(candidate);
            if (setup && (number & ~setup->resource_id_mask) == setup->resource_id_base)
                connection = candidate;
            else
                others.push_back(candidate);
        }
        for (xcb_connection_t *other : others)
            xcb_disconnect(other);
        if (!connection)
            return;
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, number, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        static const char name[] = "Another program";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, number, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof name - 1, name);
        xcb_map_window(connection, number);
        // A round trip: the window exists when it returns.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~AnotherProgramsWindow()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    AnotherProgramsWindow(const AnotherProgramsWindow &) = delete;
    AnotherProgramsWindow &operator=(const AnotherProgramsWindow &) = delete;

    bool made() const { return connection != nullptr; }

private:
    xcb_connection_t *connection = nullptr;
};

// "-stop" started as a user's later start: what it said on its output when
// it succeeded, else its exit status and errors.
QString stopSaying()
{
    QProcess stopper;
    stopper.start(program, {QStringLiteral("-stop")});
    if (!stopper.waitForFinished(60000))
        return QStringLiteral("no end");
    if (stopper.exitStatus() != QProcess::NormalExit || stopper.exitCode() != 0)
        return QStringLiteral("exit status %1: %2")
            .arg(stopper.exitCode())
            .arg(QString::fromUtf8(stopper.readAllStandardError()));
    return QString::fromUtf8(stopper.readAllStandardOutput()).trimmed();
}

} // namespace

// A recorder killed (SIGKILL) leaves its window's number in the settings, and
// another program that connects next is given that number for a window of
// its own. "-stop" then finds no recorder, says so and succeeds, and a start
// becomes the running recorder instead of forwarding to that window.
TEST_F(SingleInstanceSerialTest, AStartAfterTheRecorderWasKilledRunsThoughItsWindowNumberIsAnotherProgramsNow)
{
    auto killed = startInstance({QStringLiteral("-hide")});
    const quint64 handle = storedHandle();
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(30000));
    ASSERT_TRUE(waitUntil([&] { return !WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle)); }));
    ASSERT_EQ(storedHandle(), handle) << "a killed recorder removes nothing";
    AnotherProgramsWindow other{quint32(handle)};
    ASSERT_TRUE(other.made());
    ASSERT_TRUE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle)));

    EXPECT_EQ(stopSaying(), QStringLiteral("Vidorra -stop: no recorder was running."));

    auto instance = startInstance({}, handle);
    EXPECT_TRUE(waitUntil([&] { return visible(storedHandle()); })) << "the new recorder shows";
    EXPECT_TRUE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle)))
        << "the other program's window is left alone";

    EXPECT_EQ(stopSaying(), QStringLiteral("Vidorra -stop: the running recorder has ended."));
    EXPECT_TRUE(instance->waitForFinished(10000));
    EXPECT_EQ(storedHandle(), 0u);
}

// Starts at the same moment (a double click on the launcher, a login that
// starts it twice) leave one recorder: the others show it and end.
TEST_F(SingleInstanceSerialTest, StartsAtTheSameMomentLeaveOneRecorder)
{
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int start = 0; start < 3; ++start) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        starts.back()->start(program, QStringList());
    }
    const auto running = [&] {
        return std::count_if(starts.cbegin(), starts.cend(),
                             [](const auto &start) { return start->state() != QProcess::NotRunning; });
    };
    EXPECT_TRUE(waitUntil([&] { return running() <= 1; }, 60000)) << running() << " recorders run";
    EXPECT_TRUE(waitUntil([&] { return visible(storedHandle()); })) << "the running one shows";
    for (const auto &start : starts) {
        if (start->state() == QProcess::NotRunning) {
            EXPECT_EQ(start->exitCode(), 0);
        }
    }
    for (const auto &start : starts) {
        if (start->state() != QProcess::NotRunning)
            stopInstance(*start);
    }
}

TEST_F(SingleInstanceSerialTest, StopWithoutAnInstanceStartsNothing)
{
    EXPECT_EQ(runStart({QStringLiteral("-stop")}), 0);
    EXPECT_EQ(storedHandle(), 0u);
    EXPECT_EQ(runStart({QStringLiteral("-Stop"), QStringLiteral("-hide")}), 0);
    EXPECT_EQ(storedHandle(), 0u);
}

// A data folder chosen in the preferences that cannot be created (a plain
// file stands where a folder of its path would be): the log names it as the
// folder in use, and at start-up the tray message says that it cannot be
// created, with its path, instead of blaming the space.
TEST_F(SingleInstanceSerialTest, ADataFolderThatCannotBeCreatedIsNamedFromTheStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(TestSupport::writeFile(blocker, "x"));
    const QString folder = QDir(blocker).filePath(QStringLiteral("Recordings"));
    Preferences().setLocalDataPath(folder);
    const auto restore = qScopeGuard(
        [] { QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).remove(QStringLiteral("1.0/Options/localDataPath")); });
    const QString logPath = RecorderState::logPath();
    // The log of the last start (a start may begin the file anew).
    const auto logSince = [&] {
        const QString log = QString::fromUtf8(TestSupport::readFile(logPath));
        const qsizetype start = log.lastIndexOf(QStringLiteral("Starting Vidorra Utility"));
        return start < 0 ? QString() : log.mid(start);
    };

    auto instance = startInstance({QStringLiteral("-hide")});
    EXPECT_TRUE(waitUntil([&] { return logSince().contains(QStringLiteral("Tray message: ")); }, 30000));
    stopInstance(*instance);

    const QString log = logSince();
    EXPECT_TRUE(log.contains(QStringLiteral("Using data path: ") + folder + QLatin1Char('\n'))) << log.toStdString();
    QString trayMessage;
    for (const QString &line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("Tray message: ")))
            trayMessage = line;
    EXPECT_TRUE(trayMessage.contains(QStringLiteral("cannot be created"))) << trayMessage.toStdString();
    EXPECT_TRUE(trayMessage.contains(folder)) << trayMessage.toStdString();
    EXPECT_FALSE(trayMessage.contains(QStringLiteral("no recording space"))) << trayMessage.toStdString();
}

// Another session of this user whose recorder hangs in its start (its
// semaphore held: by this test, as a start there that hangs holds it) keeps
// this session's recorder from nothing; and a start or -stop that cannot have
// its own session's semaphore within its bound says so and fails, instead of
// hanging with it.
TEST_F(SingleInstanceSerialTest, ARecorderHeldInAnotherSessionsStartHoldsUpNoneOfThisSession)
{
    // scripts/install-deps installs curl: without it this is a failure.
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) << "curl is not installed";
    const RecorderState::LogOnFailure logOnFailure;

    OtherDesktop other;
    ASSERT_TRUE(other.start());
    const std::unique_ptr<NamedSemaphore> held = other.semaphore();
    ASSERT_EQ(held->acquire(0), NamedSemaphore::Result::Acquired) << held->errorText();
    // A start there waits for it as long as it is let.
    QProcess heldStart;
    heldStart.setProcessChannelMode(QProcess::ForwardedChannels);
    other.startRecorder(heldStart, {QStringLiteral("-hide")}, 10 * 60 * 1000);
    ASSERT_TRUE(heldStart.waitForStarted(10000));

    // Meanwhile this session's recorder starts, records and stops.
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).setValue(QStringLiteral("IPC/Port"), port);
    {
        RunShRecorder recorder(program, sourceDir);
        recorder.useWindowManager(QStringLiteral("openbox"));
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 90000));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        // What it records: a user's terminal in front.
        TargetTerminal terminal(recorder);
        ASSERT_TRUE(terminal.start(base)) << terminal.error().toStdString();
        const QString lesson = base + QStringLiteral("/record/lesson/");
        EXPECT_TRUE(LocalHttp::curl({lesson + QStringLiteral("start?appid=t")}).startsWith("200"));
        ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("started")));
        EXPECT_TRUE(LocalHttp::curl({lesson + QStringLiteral("stop?appid=t")}).startsWith("200"));
        EXPECT_TRUE(RecorderState::waitForEnd(recorder, port));
        EXPECT_TRUE(recorder.stop()) << "-stop returned and the recorder ended";
        EXPECT_EQ(recorder.process().exitCode(), 0);
    }
    EXPECT_EQ(heldStart.state(), QProcess::Running) << "the other session's start is still held";
    EXPECT_EQ(other.storedHandle(), 0u);

    // There, a start and a -stop held beyond their bound.
    constexpr int boundMs = 1000;
    const struct {
        const char *what;
        QStringList arguments;
        QString says;
    } cases[] = {
        {"a start", {QStringLiteral("-hide")},
         QStringLiteral("Vidorra: another start of the recorder in this session has held the start-up lock ")
             + QString::fromStdString(held->lockPath()) + QStringLiteral(" for 1 s; this start gives up.")},
        {"-stop", {QStringLiteral("-stop")},
         QStringLiteral("Vidorra -stop: another start of the recorder in this session has held the start-up lock ")
             + QString::fromStdString(held->lockPath())
             + QStringLiteral(" for 1 s; the running recorder was not asked to end.")},
    };
    for (const auto &c : cases) {
        QProcess blocked;
        QElapsedTimer waited;
        waited.start();
        other.startRecorder(blocked, c.arguments, boundMs);
        ASSERT_TRUE(blocked.waitForFinished(60000)) << c.what << " gave up";
        EXPECT_GE(waited.elapsed(), boundMs) << c.what << " waited its bound";
        EXPECT_EQ(blocked.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(blocked.exitCode(), 1) << c.what;
        const QString said = QString::fromLocal8Bit(blocked.readAllStandardError());
        EXPECT_TRUE(said.contains(c.says)) << c.what << ": " << said.toStdString();
    }

    // Let go, the held start there goes on and runs until its -stop.
    held->release();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return other.storedHandle() != 0; }, 90000));
    QProcess stopper;
    stopper.setProcessChannelMode(QProcess::ForwardedChannels);
    other.startRecorder(stopper, {QStringLiteral("-stop")}, SingleInstance::defaultSemaphoreTimeoutMs);
    ASSERT_TRUE(stopper.waitForFinished(60000));
    EXPECT_EQ(stopper.exitCode(), 0);
    EXPECT_TRUE(heldStart.waitForFinished(30000));
    EXPECT_EQ(heldStart.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(heldStart.exitCode(), 0);
    EXPECT_EQ(other.storedHandle(), 0u);
}

// The same home folder on two desktops (two logins of one user, a second
// display): each desktop keeps one recorder, a start there reaches its own,
// each -stop ends its own, and each recorder's log stays whole.
TEST_F(SingleInstanceSerialTest, TwoDesktopsOfOneHomeFolderEachKeepOneRecorderAndStopTheirOwn)
{
    const RecorderState::LogOnFailure logOnFailure;
    auto here = startInstance({QStringLiteral("-hide")});
    const quint64 hereHandle = storedHandle();
    ASSERT_NE(hereHandle, 0u);

    // The other desktop: a display of its own, this home folder.
    RunShRecorder there(program, sourceDir);
    there.setArguments({QStringLiteral("-hide")});
    ASSERT_TRUE(there.start());
    ASSERT_TRUE(waitUntil([&] { return storedHandle() != 0 && storedHandle() != hereHandle; }, 90000))
        << "the other desktop's recorder runs, and the settings name it now";
    const quint64 thereHandle = storedHandle();

    // Here, a plain start shows this desktop's recorder and ends.
    EXPECT_EQ(runStart({}), 0) << "a start here reaches the recorder here";
    EXPECT_TRUE(waitUntil([&] { return visible(hereHandle); }));
    EXPECT_EQ(here->state(), QProcess::Running);

    EXPECT_EQ(stopSaying(), QStringLiteral("Vidorra -stop: the running recorder has ended."));
    EXPECT_TRUE(here->waitForFinished(10000));
    EXPECT_EQ(here->exitCode(), 0);
    EXPECT_EQ(there.process().state(), QProcess::Running) << "the other desktop's recorder goes on";
    EXPECT_EQ(storedHandle(), thereHandle) << "the settings still name the recorder that runs";

    EXPECT_TRUE(there.stop()) << "the -stop there ends the recorder there";
    EXPECT_EQ(there.process().exitCode(), 0);
    EXPECT_EQ(storedHandle(), 0u);

    // The recorder started second wrote a log of its own beside the first's.
    const QDir folder = QFileInfo(RecorderState::logPath()).absoluteDir();
    for (const QString &name : {QStringLiteral("VidorraUtility.log"), QStringLiteral("VidorraUtility-2.log")}) {
        const QByteArray bytes = TestSupport::readFile(folder.filePath(name));
        EXPECT_FALSE(bytes.contains('\0')) << name.toStdString() << " was not begun anew under its writer";
        const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3) << name.toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("Starting Vidorra Utility on ")).size(), 1) << name.toStdString();
        EXPECT_TRUE(lines.first().contains(QStringLiteral("Starting Vidorra Utility on "))) << name.toStdString();
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Exiting Vidorra Utility."))) << name.toStdString();
    }
}

// A recorder that hangs (stopped here, as one blocked in a crash or a
// deadlock is) keeps its window, so it still looks like the running one: a
// start says that it does not answer and fails, within its bound, instead of
// passing its request on and ending with 0.
TEST_F(SingleInstanceSerialTest, AStartSaysSoWhenTheRunningRecorderDoesNotAnswer)
{
    auto instance = startInstance({QStringLiteral("-hide")});
    const qint64 pid = instance->processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VIDORRA_ANSWER_TIMEOUT_MS"), QStringLiteral("2000"));
    start.setProcessEnvironment(environment);
    QElapsedTimer waited;
    waited.start();
    start.start(program, QStringList());
    ASSERT_TRUE(start.waitForFinished(60000));
    EXPECT_GE(waited.elapsed(), 2000);
    EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(start.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(start.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("Vidorra: the running recorder (process %1) has not answered for 2 s; "
                                             "it hangs")
                                  .arg(pid)))
        << said.toStdString();

    resume.dismiss();
    ::kill(pid_t(pid), SIGCONT);
    stopInstance(*instance);
}

namespace {

// Whether the window exists on the connection's display.
bool windowExists(xcb_connection_t *connection, quint32 window)
{
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    std::free(error);
    std::free(reply);
    return reply != nullptr;
}

// The process id of the X server of a display of this machine, from its lock.
pid_t serverOf(const QString &display)
{
    const QString number = display.mid(display.indexOf(QLatin1Char(':')) + 1).section(QLatin1Char('.'), 0, 0);
    return pid_t(TestSupport::readFile(QStringLiteral("/tmp/.X%1-lock").arg(number)).trimmed().toInt());
}

} // namespace

// A -stop whose display lived as long as the recorder (as ./run.sh's private
// display does): the display goes the moment the recorder's window does,
// before the -stop looks again. Having seen the recorder end, it succeeds.
TEST_F(SingleInstanceSerialTest, AStopThatSawTheRecorderEndSucceedsThoughItsDisplayClosesThen)
{
    RunShRecorder recorder(program, sourceDir);
    recorder.setArguments({QStringLiteral("-hide")});
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(waitUntil([&] { return storedHandle() != 0 && !recorder.display().isEmpty(); }, 90000));
    const quint32 window = quint32(storedHandle());
    const pid_t server = serverOf(recorder.display());
    ASSERT_GT(server, 0);
    xcb_connection_t *watcher = xcb_connect(recorder.display().toLocal8Bit().constData(), nullptr);
    const auto disconnect = qScopeGuard([watcher] { xcb_disconnect(watcher); });
    ASSERT_EQ(xcb_connection_has_error(watcher), 0);
    ASSERT_TRUE(windowExists(watcher, window));

    QProcess stopper;
    ASSERT_TRUE(recorder.startStopper(stopper));
    // Looked at far more often than the -stop looks (every 500 ms).
    QElapsedTimer waited;
    waited.start();
    while (windowExists(watcher, window) && waited.elapsed() < 30000)
        QThread::msleep(2);
    ASSERT_FALSE(windowExists(watcher, window)) << "the recorder ended";
    ASSERT_EQ(::kill(server, SIGTERM), 0);

    ASSERT_TRUE(stopper.waitForFinished(30000));
    EXPECT_EQ(stopper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stopper.exitCode(), 0) << "the display ending with the recorder is the stop succeeding";
    EXPECT_TRUE(recorder.process().waitForFinished(30000));
}
