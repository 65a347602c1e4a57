/*
 * Checks the watcher's rules without a desktop: a fake window system supplies the windows, a
 * temporary folder of exe links stands for /proc, and another holds desktop entries. The fixture
 * notes the watcher's foreground signals in vectors. Tests change the fake's windows and then
 * either call update() for one immediate poll, or start the watcher and wait for its timer or a
 * wake-up. The fake also counts how often it is asked, so the timing tests can check that the
 * watcher stays quiet as well as that it notices changes.
 */
#include "capture/ApplicationWatcher.h"

#include "capture/ApplicationInfo.h"
#include "core/tests/support/FakeWindowSystem.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTimer>

#include <optional>

#include <unistd.h>

namespace {

using WindowHandle = ApplicationWatcher::WindowHandle;

// What one announcement said; the record itself is gone after the test step.
struct Announced
{
    qint64 processId = 0;
    QString path;
    bool ignored = false;
    bool isSelf = false;
    // Lets the steps compare a whole announcement, also inside std::optional, with one EXPECT_EQ.
    bool operator==(const Announced &) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable values when a
// comparison fails.
std::ostream &operator<<(std::ostream &out, const Announced &a)
{
    return out << a.processId << " " << a.path.toStdString() << (a.ignored ? " ignored" : "") << (a.isSelf ? " self" : "");
}

// A watcher on a fake window system and a fake /proc, with every signal noted.
class ApplicationWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(proc.isValid());
        // The roots must be replaced before the first lookup, because the watcher keeps the record
        // it makes for a process.
        watcher.setProcRoot(proc.path());
        // The folder is still empty here. A test that needs desktop entries writes them before it
        // first brings a window to the front.
        watcher.setVersionStrings(VersionStrings({apps.path()}));
        // The fields are copied out at once, as the record is only borrowed for the duration of
        // the signal.
        QObject::connect(&watcher, &ApplicationWatcher::fgApplicationChanged, [this](const ApplicationInfo *info) {
            applications.push_back({info->processId, info->path, info->ignored, info->isSelf});
        });
        QObject::connect(&watcher, &ApplicationWatcher::fgWindowChanged,
                         [this](WindowHandle window) { mainWindows.push_back(window); });
        QObject::connect(&watcher, &ApplicationWatcher::fgWindowGeometryChanged,
                         [this](QRect rect) { geometries.push_back(rect); });
    }

    // A process whose executable is path.
    void addProcess(qint64 pid, const QString &path)
    {
        // An ASSERT in a helper returns from the helper alone: the test records the failure but
        // carries on.
        ASSERT_TRUE(QDir(proc.path()).mkpath(QString::number(pid)));
        // The link may dangle, since only its target's name matters. Process 100 becomes a link
        // "100/exe" to "/opt/drafter/drafter", and no such program has to be installed.
        ASSERT_TRUE(QFile::link(path, proc.path() + QStringLiteral("/%1/exe").arg(pid)));
    }

    // An owner of 0 means a window of its own; a tool window stands for things like the desktop,
    // which do not become the main window.
    void addWindow(WindowHandle id, qint64 pid, QRect rect = QRect(100, 100, 400, 300), WindowHandle owner = 0,
                   bool tool = false)
    {
        FakeWindowSystem::Window window;
        window.pid = WindowSystem::ProcessId(pid);
        window.rect = rect;
        window.owner = owner;
        window.tool = tool;
        windows.add(id, window);
    }

    void bringToFront(WindowHandle window)
    {
        // update() polls synchronously, so the signals of this step are already in the vectors on
        // return and no event loop is needed.
        windows.active = window;
        watcher.update();
    }

    // Window 10 in front, on a window system that wakes the watcher on
    // every change; the watcher's timer, and its interval (0: stopped).
    QTimer *wakingWindowSystemWithWindowInFront()
    {
        addWindow(10, 100, QRect(100, 100, 400, 300));
        windows.active = 10;
        windows.reportsChanges = true;
        windows.wakes = true;
        // The timer is reached as a QObject child of the watcher, and callers check it for null
        // before use.
        return watcher.findChild<QTimer *>();
    }
    static int intervalOf(const QTimer *timer) { return timer->isActive() ? timer->interval() : 0; }

    void clearSignals()
    {
        applications.clear();
        mainWindows.clear();
        geometries.clear();
    }

    // Members are built in this order and destroyed in reverse, so the fake window system and the
    // folders exist before the watcher and outlast it.
    ScopedFakeWindowSystem windows;
    QTemporaryDir proc;
    QTemporaryDir apps;
    ApplicationWatcher watcher;
    std::vector<Announced> applications;
    std::vector<WindowHandle> mainWindows;
    std::vector<QRect> geometries;
};

TEST_F(ApplicationWatcherTest, FollowsTheApplicationInFront)
{
    const qint64 self = QCoreApplication::applicationPid();
    addProcess(100, QStringLiteral("/opt/drafter/drafter"));
    addProcess(101, QStringLiteral("/opt/drafter/render-helper"));
    addProcess(200, QStringLiteral("/usr/bin/desktop-shell"));
    addProcess(300, QStringLiteral("/usr/bin/viewer"));
    addWindow(10, 100, QRect(100, 100, 400, 300));
    addWindow(11, 101, QRect(150, 150, 200, 100), 10); // a dialog of 10 shown by a helper process
    addWindow(20, 200, QRect(0, 0, 1280, 1024), 0, true); // the desktop
    addWindow(30, 300, QRect(50, 60, 300, 200));
    addWindow(40, self, QRect(900, 100, 300, 500)); // the recorder

    const Announced drafter{100, QStringLiteral("/opt/drafter/drafter"), false, false};
    // The steps run in sequence on one watcher, so each expectation depends on the steps before
    // it. An empty optional means that the signal must not come at all.
    const struct Step
    {
        const char *label;
        WindowHandle front;
        std::optional<Announced> announced;
        std::optional<WindowHandle> mainWindow;
        std::optional<QRect> geometry;
    } steps[] = {
        {"an application", 10, drafter, 10, QRect(100, 100, 400, 300)},
        {"its dialog from a helper process: the owner's application", 11, std::nullopt, std::nullopt, std::nullopt},
        {"the desktop keeps the previous main window", 20, std::nullopt, std::nullopt, std::nullopt},
        {"the desktop still", 20, std::nullopt, std::nullopt, std::nullopt},
        {"another application after the desktop", 30, Announced{300, QStringLiteral("/usr/bin/viewer"), false, false}, 30,
         QRect(50, 60, 300, 200)},
        {"the recorder: ignored, the main window stays", 40, Announced{self, QString(), true, true}, std::nullopt,
         std::nullopt},
        {"back to the first application", 10, drafter, 10, QRect(100, 100, 400, 300)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.label);
        // Clearing before each step makes an empty vector mean that this very step raised nothing.
        clearSignals();
        bringToFront(step.front);
        // One poll may announce one application at most, whereas for the window and its geometry
        // only the last value reported counts.
        ASSERT_LE(applications.size(), 1u);
        // The recorder's announcement has an empty path because this test puts no exe link for its
        // process into the fake /proc.
        EXPECT_EQ(applications.empty() ? std::nullopt : std::optional<Announced>(applications[0]), step.announced);
        EXPECT_EQ(mainWindows.empty() ? std::nullopt : std::optional<WindowHandle>(mainWindows.back()), step.mainWindow);
        EXPECT_EQ(geometries.empty() ? std::nullopt : std::optional<QRect>(geometries.back()), step.geometry);
    }
    // Leaving the recorder for window 10 moved the main window there from 30, which had stayed the
    // main window while the recorder was in front.
    EXPECT_EQ(watcher.mainWindow(), 10u);
}

TEST_F(ApplicationWatcherTest, GeometryFollowsTheMainWindowOntoAndOffTheScreens)
{
    addWindow(10, 100, QRect(100, 100, 400, 300));
    bringToFront(10);
    clearSignals();

    // The rectangle is changed behind the watcher's back; only the next update() can see it.
    windows.windows[10].rect = QRect(120, 100, 400, 300);
    watcher.update();
    windows.windows[10].rect = QRect(-9000, -9000, 400, 300); // off every screen
    watcher.update();
    // The second poll with the window off screen must add nothing, as the empty rectangle has been
    // reported already.
    watcher.update();
    windows.windows[10].rect = QRect(120, 100, 400, 300);
    watcher.update();
    // A closed window has to leave the table, the stacking order and the active slot together, or
    // the fake would still offer a trace of it.
    windows.windows.remove(10); // the main window is gone
    windows.stacking.removeAll(10);
    windows.active = 0;
    watcher.update();
    // Five polls give four reports: the move, one empty rectangle for the two polls off screen,
    // the return, and an empty one when the window is gone.
    EXPECT_EQ(geometries, (std::vector<QRect>{QRect(120, 100, 400, 300), QRect(), QRect(120, 100, 400, 300), QRect()}));
    // The loss of the main window is signalled as handle 0, once. Going off screen did not count
    // as a loss.
    EXPECT_EQ(mainWindows, std::vector<WindowHandle>{0});
}

// Neither process has an exe link here, so a missing path is not what holds back the announcement
// of 500: it is the window without area. Both are announced without a link once they have a usable
// window.
TEST_F(ApplicationWatcherTest, UnresolvableProcessIsTakenButNotAnnounced)
{
    addWindow(10, 100);
    addWindow(50, 500, QRect(0, 0, 0, 0)); // no visible area: no main window of its own
    bringToFront(10);
    clearSignals();
    bringToFront(50);
    EXPECT_TRUE(applications.empty());
    EXPECT_EQ(watcher.mainWindow(), 10u);
    // The next time it comes to the front after another process it is announced.
    bringToFront(10);
    windows.windows[50].rect = QRect(10, 10, 200, 200);
    bringToFront(50);
    // The two are process 100, which counts as new again because 500 had been taken in between,
    // and then 500 itself.
    ASSERT_EQ(applications.size(), 2u);
    EXPECT_EQ(applications[1].processId, 500);
}

// A program is ignored only if the maker's folder and a helper's name come together. The cases try
// both, with mixed case and an .exe ending, and then each half alone.
TEST_F(ApplicationWatcherTest, IgnoreRules)
{
    const struct
    {
        const char *label;
        QString path;
        bool ignored;
    } cases[] = {
        {"the maker's recorder helper", QStringLiteral("/opt/Quorvane/Tools/ZWR"), true},
        {"the maker's player helper, any case", QStringLiteral("/opt/quorvane/bin/zwp.exe"), true},
        {"a helper name outside the maker's folder", QStringLiteral("/opt/tools/ZWR"), false},
        {"another program of the maker", QStringLiteral("/opt/Quorvane/Vidorra"), false},
        {"a system folder name alone", QStringLiteral("/opt/System32/tool"), false},
    };
    qint64 pid = 1000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Every case gets a fresh id, 1001 onwards, because records are cached by process: a
        // reused id would return the previous case's path.
        addProcess(++pid, c.path);
        // A sidecar would describe it; an ignored record stays bare.
        const ApplicationInfo *info = watcher.queryApplicationInfo(pid, 0);
        // Stops here on null, as the next lines read through the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->path, c.path);
        EXPECT_EQ(info->ignored, c.ignored);
        EXPECT_FALSE(info->isSelf);
        // The same pointer must come back, so a second query neither rebuilds nor moves the
        // record.
        EXPECT_EQ(watcher.queryApplicationInfo(pid, 0), info) << "cached";
    }
    // With a link for the test's own process its path does resolve, and the record is ignored for
    // being the recorder itself.
    addProcess(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath());
    const ApplicationInfo *self = watcher.queryApplicationInfo(QCoreApplication::applicationPid(), 0);
    EXPECT_TRUE(self->ignored);
    EXPECT_TRUE(self->isSelf);
    EXPECT_EQ(self->path, QCoreApplication::applicationFilePath());
    // An ignored record gets no description, so the product name stays empty here too.
    EXPECT_TRUE(self->productName.isEmpty());
}

TEST_F(ApplicationWatcherTest, DescriptionsComeFromSidecarDesktopEntryOrWindowClass)
{
    QTemporaryDir programs;
    const QString withSidecar = QDir(programs.path()).filePath(QStringLiteral("drafter"));
    // The line starting with # has to be skipped. The program itself is never created: the sidecar
    // is found by the executable's path alone.
    ASSERT_TRUE(TestSupport::writeFile(withSidecar + QStringLiteral(".versioninfo"),
        "# written by the installer\nFileDescription=Drafting tool\nProductName=Drafter Pro\nProductVersion=7.1.2\n"));
    // The translated Name[de] and the Name in the action group are traps: only the plain Name of
    // the [Desktop Entry] group may be used.
    ASSERT_TRUE(TestSupport::writeFile(QDir(apps.path()).filePath(QStringLiteral("org.example.Viewer.desktop")),
        "[Desktop Entry]\nType=Application\nName=Picture Viewer\nName[de]=Bildbetrachter\nExec=/usr/bin/viewer %F\n"
        "StartupWMClass=ViewerMain\n[Desktop Action New]\nName=New Window\n"));
    // Without a StartupWMClass this entry can be found by its program: the quotes, the folder and
    // the argument must be stripped from Exec to leave "notes-bin".
    ASSERT_TRUE(TestSupport::writeFile(QDir(apps.path()).filePath(QStringLiteral("notes.desktop")),
        "[Desktop Entry]\nType=Application\nName=Notes\nExec=\"/opt/notes/notes-bin\" --new\n"));
    // Exec would match the executable "linked", so only the Type keeps this entry out.
    ASSERT_TRUE(TestSupport::writeFile(QDir(apps.path()).filePath(QStringLiteral("link.desktop")),
        "[Desktop Entry]\nType=Link\nName=A link\nURL=http://example.com\nExec=linked\n"));

    // The first case also passes a class that a desktop entry knows, which shows that the sidecar
    // goes first. The second spells the class in lower case to show that case does not matter.
    const struct
    {
        const char *label;
        QString path, windowClass;
        QString description, productName, productVersion;
    } cases[] = {
        {"a sidecar file", withSidecar, QStringLiteral("ViewerMain"), QStringLiteral("Drafting tool"),
         QStringLiteral("Drafter Pro"), QStringLiteral("7.1.2")},
        {"a desktop entry by window class", QStringLiteral("/usr/lib/viewer/real-binary"), QStringLiteral("viewermain"),
         QStringLiteral("Picture Viewer"), QStringLiteral("Picture Viewer"), QString()},
        {"a desktop entry by the program of Exec", QStringLiteral("/opt/notes/notes-bin"), QStringLiteral("Unknown"),
         QStringLiteral("Notes"), QStringLiteral("Notes"), QString()},
        {"the window class", QStringLiteral("/opt/other/other"), QStringLiteral("OtherApp"), QStringLiteral("OtherApp"),
         QStringLiteral("OtherApp"), QString()},
        {"a link entry is no program", QStringLiteral("/usr/bin/linked"), QString(), QString(), QString(), QString()},
        {"nothing known", QStringLiteral("/opt/mystery"), QString(), QString(), QString(), QString()},
    };
    VersionStrings strings({apps.path()});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh record for each case, since read() fills in only what its source knows and older
        // values would otherwise show through.
        ApplicationInfo info;
        strings.read(c.path, c.windowClass, info);
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(info.productName, c.productName);
        EXPECT_EQ(info.productVersion, c.productVersion);
    }

    // The watcher asks with the class of the window in front.
    addProcess(700, QStringLiteral("/usr/lib/viewer/real-binary"));
    addWindow(70, 700);
    // No entry's Exec names "real-binary", so the product name expected below can come only from
    // this class.
    windows.windowClasses.insert(70, QStringLiteral("ViewerMain"));
    bringToFront(70);
    // The query passes no window, so the name must come from the record made when window 70 came
    // to the front.
    EXPECT_EQ(watcher.queryApplicationInfo(700, 0)->productName, QStringLiteral("Picture Viewer"));
}

TEST_F(ApplicationWatcherTest, ProductIdentificationFileOfTheProgramsFolder)
{
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("Quorvane")));
    // The keys are the paths of the identification files. Only the one inside the NIVO folder
    // under the program's own folder may match, not the file directly beside the program nor the
    // one of another program.
    ASSERT_TRUE(TestSupport::writeFile(config.path() + QStringLiteral("/Quorvane/NIVO.conf"),
        "[General]\nLibrary=/opt/nivo/libnivo.so\n/opt/other/nivoconfig.xml=x\n"
        "/opt/drafter/NIVO/en-US/nivoconfig.xml=/opt/nivo/libnivo.so\n/opt/drafter/nivoconfig.xml=y\n"));
    // This must be set before the first query, whose result is cached.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(config.path()));
    addProcess(100, QStringLiteral("/opt/drafter/drafter"));
    addProcess(101, QStringLiteral("/opt/elsewhere/tool"));
    // The result is the key that matched, not the library path stored as its value.
    EXPECT_EQ(watcher.queryApplicationInfo(100, 0)->nivoConfigFilePath, QStringLiteral("/opt/drafter/NIVO/en-US/nivoconfig.xml"));
    EXPECT_TRUE(watcher.queryApplicationInfo(101, 0)->nivoConfigFilePath.isEmpty());
}

TEST_F(ApplicationWatcherTest, PollingIntervalFollowsTheState)
{
    QTimer *timer = watcher.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    // A stopped timer keeps its last interval, so isActive() is asked first and 0 stands for
    // stopped.
    auto interval = [timer]() { return timer->isActive() ? timer->interval() : 0; };
    EXPECT_EQ(interval(), 0) << "hidden and not started";
    watcher.setIdlePolling(true);
    EXPECT_EQ(interval(), 200);
    watcher.startCapture();
    // A capture polls at the faster rate, but the idle setting is remembered: stopping it returns
    // to 200, and only switching idle polling off stops the timer.
    EXPECT_EQ(interval(), 50);
    watcher.stopCapture();
    EXPECT_EQ(interval(), 200);
    watcher.setIdlePolling(false);
    EXPECT_EQ(interval(), 0);
    watcher.start();
    EXPECT_EQ(interval(), 50);
    watcher.stop();
    EXPECT_EQ(interval(), 0);
}

// The timer's polls query the window system only after it reported a change
// (or when the watcher follows other windows), and at the latest after the
// full-poll interval.
TEST_F(ApplicationWatcherTest, TimerPollsQueryOnlyAfterAReportedChangeOrTheFullPollInterval)
{
    using TestSupport::waitUntil;
    addWindow(10, 100, QRect(100, 100, 400, 300));
    windows.active = 10;
    // From here the fake answers whether anything changed. With changePending left unset, an
    // ordinary poll is told there is nothing to query.
    windows.reportsChanges = true;
    watcher.start();
    ASSERT_TRUE(waitUntil([&] { return mainWindows.size() == 1; }, 10000));
    windows.changeQuestions = 0;
    // Waits until some polls have only asked, so that the start's own queries are over before the
    // counters below are reset.
    ASSERT_TRUE(waitUntil([&] { return windows.changeQuestions >= 3; }, 10000));

    // A change nobody reported: the full poll finds it, the one query since.
    clearSignals();
    windows.activeWindowQueries = 0;
    windows.windows[10].rect = QRect(120, 100, 400, 300);
    ASSERT_TRUE(waitUntil([&] { return !geometries.empty(); }, 10000));
    EXPECT_EQ(windows.activeWindowQueries, 1);
    // The polls after it ask the monitor and query nothing.
    QElapsedTimer sinceFullPoll;
    sinceFullPoll.start();
    windows.changeQuestions = 0;
    ASSERT_TRUE(waitUntil([&] { return windows.changeQuestions >= 5; }, 10000));
    // Checked only if the five polls were quick. On a slow machine another full poll may have
    // fallen due, and its query would be legitimate.
    if (sinceFullPoll.elapsed() < ApplicationWatcher::fullPollIntervalMs / 2) {
        EXPECT_EQ(windows.activeWindowQueries, 1);
    }

    // A reported change is queried by the poll that hears of it (counted when
    // the geometry is reported: on a busy machine more polls can pass before
    // the wait below looks).
    int questionsWhenReported = -1;
    // The connection ends with this object, which is destroyed before the local counter that the
    // lambda writes to; the watcher itself lives on in the fixture.
    QObject listening;
    QObject::connect(&watcher, &ApplicationWatcher::fgWindowGeometryChanged, &listening,
                     [&] { questionsWhenReported = windows.changeQuestions; });
    // No events run between these lines, so no poll can see the new rectangle without the change
    // flag, or the flag before the count is reset.
    windows.windows[10].rect = QRect(140, 100, 400, 300);
    windows.changeQuestions = 0;
    windows.changePending = true;
    ASSERT_TRUE(waitUntil([&] { return geometries.size() == 2; }, 10000));
    // One means that the first question after the reset already led to the query.
    EXPECT_EQ(questionsWhenReported, 1);
    EXPECT_EQ(geometries.back(), QRect(140, 100, 400, 300));
    watcher.stop();
}

// A window system that wakes the watcher when something changed: polls follow
// its wake-ups, one a poll interval at most, and the timer makes only the
// full poll.
TEST_F(ApplicationWatcherTest, AWindowSystemThatWakesTheWatcherIsAskedWhenItWakesAndForTheFullPoll)
{
    using TestSupport::waitUntil;
    QTimer *timer = wakingWindowSystemWithWindowInFront();
    ASSERT_NE(timer, nullptr);
    auto interval = [timer]() { return intervalOf(timer); };
    watcher.setIdlePolling(true);
    // Idle polling uses the slower rate as well here, since wake-ups replace the frequent polls.
    EXPECT_EQ(interval(), ApplicationWatcher::wokenFullPollIntervalMs);
    watcher.setIdlePolling(false);
    EXPECT_EQ(interval(), 0);
    watcher.start();
    EXPECT_EQ(interval(), ApplicationWatcher::wokenFullPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return mainWindows.size() == 1; }, 10000)) << "the start is polled without a wake-up";

    // Quiet: nothing but the rare full poll.
    QTest::qWait(200);
    windows.changeQuestions = 0;
    QElapsedTimer quiet;
    quiet.start();
    QTest::qWait(1500);
    // The limit grows with the time really elapsed, so a wait that overruns does not fail the
    // test; the extra 2 allows for polls at either end.
    EXPECT_LE(windows.changeQuestions, quiet.elapsed() / ApplicationWatcher::wokenFullPollIntervalMs + 2);

    // Woken, with the timer stopped: the change is queried.
    timer->stop();
    windows.windows[10].rect = QRect(140, 100, 400, 300);
    windows.reportChange();
    ASSERT_TRUE(waitUntil([&] { return !geometries.empty() && geometries.back() == QRect(140, 100, 400, 300); }, 10000));

    // A screen's change wakes no window event: the watcher queries anyway.
    windows.activeWindowQueries = 0;
    // The signal is emitted by hand with the geometry unchanged: the signal alone must make the
    // watcher query.
    emit QGuiApplication::primaryScreen()->geometryChanged(QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(waitUntil([&] { return windows.activeWindowQueries > 0; }, 10000));

    // A burst of wake-ups (a window dragged): one poll a poll interval at most.
    windows.changeQuestions = 0;
    QElapsedTimer burst;
    burst.start();
    // A hundred moves of one pixel take the window from x = 140 to 240, the position expected at
    // the end.
    for (int move = 0; move < 100; ++move) {
        windows.windows[10].rect.translate(1, 0);
        windows.reportChange();
        QTest::qWait(5);
    }
    // A poll held back by the rate limit may still be due after the last move; two intervals let
    // it count.
    QTest::qWait(ApplicationWatcher::pollIntervalMs * 2);
    EXPECT_LE(windows.changeQuestions, burst.elapsed() / ApplicationWatcher::pollIntervalMs + 2);
    EXPECT_GE(windows.changeQuestions, 1);
    // Limiting the rate may drop positions in between but must not lose the final one.
    ASSERT_TRUE(waitUntil([&] { return geometries.back() == QRect(240, 100, 400, 300); }, 10000))
        << "the last position is reported";
    watcher.stop();
    EXPECT_EQ(interval(), 0);

    // A window to follow while idle is handed to the monitor by a poll of
    // its own, not left until something else wakes the watcher.
    addWindow(20, 200, QRect(500, 100, 300, 200));
    windows.watchedByMonitor.clear();
    watcher.setIdlePolling(true);
    // Waits for the poll that idle polling itself starts, so that it cannot be mistaken for the
    // one monitorApplication() has to make.
    ASSERT_TRUE(waitUntil([&] { return !windows.watchedByMonitor.isEmpty(); }, 10000));
    // Neither the timer nor a reported change can now hand window 20 to the monitor.
    timer->stop();
    watcher.monitorApplication(20);
    EXPECT_TRUE(waitUntil([&] { return windows.watchedByMonitor.contains(20); }, 10000));
    watcher.setIdlePolling(false);
}

// A paused capture makes no guard poll: only the window system's wake-ups
// are queried, and the resume brings the guard back.
TEST_F(ApplicationWatcherTest, APausedCaptureIsWokenByChangesAlone)
{
    using TestSupport::waitUntil;
    QTimer *timer = wakingWindowSystemWithWindowInFront();
    ASSERT_NE(timer, nullptr);
    auto interval = [timer]() { return intervalOf(timer); };
    watcher.startCapture();
    EXPECT_EQ(interval(), ApplicationWatcher::wokenFullPollIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return mainWindows.size() == 1; }, 10000));

    // The same watcher goes through both kinds of pause, so the second round also shows that a
    // resumed capture can be paused again.
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic pause" : "pause");
        watcher.pauseCapture(automatic);
        EXPECT_EQ(interval(), 0);
        // Each round moves the window on from where it is, to x = 110 and then 120, so the wait
        // cannot be satisfied by the previous round's report.
        const QRect moved = windows.windows[10].rect.translated(10, 0);
        windows.windows[10].rect = moved;
        windows.reportChange();
        ASSERT_TRUE(waitUntil([&] { return !geometries.empty() && geometries.back() == moved; }, 10000));
        watcher.resumeCapture();
        // The slow full poll must be back after each resume, as it covers changes that no wake-up
        // reports.
        EXPECT_EQ(interval(), ApplicationWatcher::wokenFullPollIntervalMs);
    }
    watcher.stopCapture();
    EXPECT_EQ(interval(), 0);
}

// A window system that cannot tell changes is queried at every poll.
TEST_F(ApplicationWatcherTest, TimerPollsAlwaysQueryAWindowSystemWithoutChangeReports)
{
    addWindow(10, 100, QRect(100, 100, 400, 300));
    windows.active = 10;
    // The fake's change reports are left off here, unlike in the tests above.
    QTimer *timer = watcher.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    int ticks = 0;
    // Counts the watcher's own timer, so the test needs no assumption about how many polls fit
    // into a stretch of time.
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    watcher.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return mainWindows.size() == 1; }, 10000));
    // Both counters are reset with no events in between, so they cover the same timeouts and must
    // end up equal.
    ticks = 0;
    windows.activeWindowQueries = 0;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ticks >= 5; }, 10000));
    EXPECT_EQ(windows.activeWindowQueries, ticks);
    watcher.stop();
}

TEST_F(ApplicationWatcherTest, CaptureStartAnnouncesTheApplicationAfresh)
{
    addWindow(10, 100);
    watcher.setIdlePolling(true);
    bringToFront(10);
    ASSERT_EQ(applications.size(), 1u);
    // A further poll with the same application in front must stay silent; this is the state that
    // the capture start has to reset.
    watcher.update();
    EXPECT_EQ(applications.size(), 1u);
    watcher.startCapture();
    watcher.update();
    // Nothing in front has changed, yet the start of the capture and the poll after it give
    // exactly one more announcement.
    ASSERT_EQ(applications.size(), 2u);
    EXPECT_EQ(applications[1].processId, 100);
}

TEST_F(ApplicationWatcherTest, MonitoredWindowReportsChangesAndItsEnd)
{
    addWindow(10, 100, QRect(10, 10, 300, 200));
    windows.windows[10].title = QStringLiteral("Part1");
    std::vector<QString> events;
    QObject::connect(&watcher, &ApplicationWatcher::monitoredWindowGeometryChanged,
                     [&](WindowHandle, QRect rect) { events.push_back(QStringLiteral("rect %1").arg(rect.width())); });
    QObject::connect(&watcher, &ApplicationWatcher::monitoredWindowTitleChanged,
                     [&](WindowHandle, QString title) { events.push_back(QStringLiteral("title ") + title); });
    QObject::connect(&watcher, &ApplicationWatcher::monitoredWindowClosed,
                     [&](WindowHandle window) { events.push_back(QStringLiteral("closed %1").arg(window)); });
    watcher.setIdlePolling(true);
    watcher.monitorApplication(10);
    // The first poll only takes the starting values: neither the width 300 nor the title "Part1"
    // shows up among the events.
    watcher.update();
    windows.windows[10].rect = QRect(10, 10, 320, 200);
    windows.windows[10].title = QStringLiteral("Part2");
    watcher.update();
    // Minimizing counts as the window's end for the monitor. The second poll after it must not
    // report the end again.
    windows.windows[10].minimized = true;
    watcher.update();
    watcher.update();
    // Rectangle and title changed before the same poll, and the rectangle is reported first.
    EXPECT_EQ(events, (std::vector<QString>{"rect 320", "title Part2", "closed 10"}));
}

TEST_F(ApplicationWatcherTest, ApplicationsAreShownOnlyOutsideARunningCapture)
{
    addWindow(10, 100);
    addWindow(11, 100, QRect(0, 0, 50, 50), 10);
    // The return value is the window actually shown, or 0 if none was.
    EXPECT_EQ(watcher.showApplication(11), 10u) << "a dialog shows its owner";
    watcher.startCapture();
    EXPECT_EQ(watcher.showApplication(10), 0u);
    watcher.pauseCapture(false);
    // A paused capture does not count as running, so windows may be shown again.
    EXPECT_EQ(watcher.showApplication(10), 10u);
    EXPECT_TRUE(watcher.showPreviewWindow(10));
    // No window 99 was added, so there is nothing to show.
    EXPECT_FALSE(watcher.showPreviewWindow(99));
    // The hung-window questions run in the background; let them end before
    // the fake window system goes.
    QThreadPool::globalInstance()->waitForDone();
}

// Covers the static helpers, which need no watcher. The wanted ratio is 1.6: 1602 by 1000 gives
// 1.602 and still passes, while 800 by 600 gives 1.33 and does not.
TEST(ApplicationWatcherAspectTest, SixteenByTen)
{
    const struct
    {
        QRect rect;
        bool correct;
    } cases[] = {
        {QRect(0, 0, 1600, 1000), true},
        {QRect(0, 0, 1602, 1000), true}, // within the tolerance
        {QRect(0, 0, 800, 600), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ApplicationWatcher::hasCorrectAspectRatio(c.rect), c.correct);
        // Whatever the input, a corrected rectangle must pass the check itself, including one that
        // was right already.
        EXPECT_TRUE(ApplicationWatcher::hasCorrectAspectRatio(ApplicationWatcher::aspectRatioFixed(c.rect)));
    }
    ScopedFakeWindowSystem windows;
    FakeWindowSystem::Window window;
    window.rect = QRect(0, 0, 800, 600);
    windows.add(5, window);
    EXPECT_FALSE(ApplicationWatcher::windowHasCorrectAspectRatio(5));
    // Works on the window rather than on a rectangle: the next check reads the new size back from
    // the fake window system.
    ApplicationWatcher::fixAspectRatio(5);
    EXPECT_TRUE(ApplicationWatcher::windowHasCorrectAspectRatio(5));
    // Handle 0, meaning no window, and handle 6, which was never added, must both give a plain
    // false.
    EXPECT_FALSE(ApplicationWatcher::windowHasCorrectAspectRatio(0));
    EXPECT_TRUE(ApplicationWatcher::isWindowResizable(5));
    EXPECT_FALSE(ApplicationWatcher::isWindowResizable(6));
}

} // namespace
