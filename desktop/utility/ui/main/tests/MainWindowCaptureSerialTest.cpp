// The main window with its real capture threads on the test display: a short
// recording runs them through the start handshake and the completion join,
// a screen capture that never comes up fails the start within the bound, and
// a full-screen start with the steps strip showing keeps the window out of
// the picture under a window manager, and a region start grabs nothing before
// the window manager is done with the window's minimise.
#include "ui/main/MainWindow.h"

#include "capture/AudioCaptureThread.h"
#include "capture/GdiCaptureGrabber.h"
#include "core/Preferences.h"
#include "platform/WindowSystem.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/signin/StepsWidget.h"
#include "testsupport/TestSupport.h"
#include "testsupport/WindowManagerProcess.h"
#include "upload/UploadsWindow.h"

#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QScreen>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

using State = MainWindow::RecordingState;

class MainWindowCaptureSerialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        Preferences().setLocalDataPath(dataDir.path());
        Preferences().setRecordAudio(false);
    }

    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                box->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A region of the screen as the target, with plenty of space for it.
    static void prepare(MainWindow &window)
    {
        window.recordingWidget->staticRegionSelected(QRect(0, 0, 640, 480));
        window.recordingSpaceQuery = [](const QDir &) { return quint64(100) << 30; };
        window.reportRecordingSpaceAvailable();
    }

    static void selectRegion(MainWindow &window, const QRect &region)
    {
        window.recordingWidget->staticRegionSelected(region);
    }

    // The screen worker's set-up hangs until the thread is asked to end.
    static void hangScreenWorker(MainWindow &window)
    {
        window.grabberFactory = [](const QSize &size) {
            while (!QThread::currentThread()->isInterruptionRequested())
                QThread::msleep(20);
            return GdiCaptureGrabber::factory()(size);
        };
    }

    static void restoreScreenWorker(MainWindow &window) { window.grabberFactory = nullptr; }

    // The screen's grabs, one of which can be made to take seven seconds.
    struct SlowGrab
    {
        static constexpr ulong Ms = 7000;
        std::atomic<bool> armed = false;
        std::atomic<bool> inside = false;
    };
    class SlowGrabber : public CaptureGrabber
    {
    public:
        SlowGrabber(std::unique_ptr<CaptureGrabber> real, std::shared_ptr<SlowGrab> slow)
            : real(std::move(real)), slow(std::move(slow))
        {
        }
        QImage grabImage(const QRect &region, int &cursorX, int &cursorY) override
        {
            if (slow->armed.exchange(false)) {
                slow->inside = true;
                QThread::msleep(SlowGrab::Ms);
                slow->inside = false;
            }
            return real->grabImage(region, cursorX, cursorY);
        }
        void requestClear() override { real->requestClear(); }

    private:
        std::unique_ptr<CaptureGrabber> real;
        std::shared_ptr<SlowGrab> slow;
    };
    static void slowScreenWorker(MainWindow &window, const std::shared_ptr<SlowGrab> &slow)
    {
        window.grabberFactory = [slow](const QSize &size) -> std::unique_ptr<CaptureGrabber> {
            return std::make_unique<SlowGrabber>(GdiCaptureGrabber::factory()(size), slow);
        };
    }
    static AudioCaptureThread *audioThread(MainWindow &window) { return window.audioCaptureThread; }

    static QStringList shownMessages()
    {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                texts << box->text();
        }
        return texts;
    }

    QStringList sessionFolders() const
    {
        return QDir(dataDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dataDir;
};

TEST_F(MainWindowCaptureSerialTest, AShortRecordingRunsTheCaptureThreadsAndIsDeleted)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    prepare(window);
    window.startRecording(0);
    ASSERT_EQ(window.recordingState(), State::Recording);
    ASSERT_EQ(sessionFolders().size(), 1);
    const QString folder = window.sessionFolder();
    EXPECT_TRUE(QFileInfo(folder).isDir());

    QTest::qWait(1500);
    window.stopRecording();
    EXPECT_EQ(window.recordingState(), State::Finishing);
    for (int waited = 0; waited < 30000 && window.recordingState() != State::Idle; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(window.recordingState(), State::Idle);
    EXPECT_EQ(window.stopCode(), ErrorCodes::RecordingStopped);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(shownMessages().join(QLatin1Char('\n')).contains(QStringLiteral("too short")));
}

// Only the shown window's level meter hears the microphone: hidden in the
// tray (as it starts with the session), the microphone rests.
TEST_F(MainWindowCaptureSerialTest, TheMicrophonesLevelComesOnlyWhileTheWindowShows)
{
    VIDORRA_REQUIRE_DISPLAY();
    // scripts/test-env starts the sound server: without it this is a failure.
    ASSERT_TRUE(TestSupport::hasSoundServer()) << "needs the test environment's sound server";
    Preferences().setRecordAudio(true);
    const auto noAudio = qScopeGuard([] { Preferences().setRecordAudio(false); });
    MainWindow window;
    ASSERT_NE(audioThread(window), nullptr);
    QSignalSpy levels(audioThread(window), &AudioCaptureThread::updatePeakLevel);
    // The environment's microphone hands its sound over every two seconds.
    QTest::qWait(3000);
    EXPECT_TRUE(levels.isEmpty()) << "hidden";
    window.show();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !levels.isEmpty(); }, 10000)) << "shown";
    window.hide();
    QTest::qWait(500);
    levels.clear();
    QTest::qWait(3000);
    EXPECT_TRUE(levels.isEmpty()) << "hidden again";
}

// The window's thread is held up for seconds while it pauses (a loaded
// machine): by another receiver of the pause, or by the screen capture's
// grab in progress, which the pause waits for. The microphone's file still
// leaves out the paused time from the instant the pause was made, and holds
// the recorded span.
TEST_F(MainWindowCaptureSerialTest, APauseHeldUpLeavesItsTimeOutOfTheMicrophonesFile)
{
    VIDORRA_REQUIRE_DISPLAY();
    Preferences().setRecordAudio(true);
    const auto noAudio = qScopeGuard([] { Preferences().setRecordAudio(false); });
    for (const bool byTheGrab : {false, true}) {
        SCOPED_TRACE(byTheGrab ? "held up by the grab in progress" : "held up by another receiver");
        MainWindow window;
        prepare(window);
        auto slow = std::make_shared<SlowGrab>();
        if (byTheGrab)
            slowScreenWorker(window, slow);
        else
            QObject::connect(&window, &MainWindow::recordingPaused, &window, [] { QThread::msleep(8000); });
        window.startRecording(0);
        ASSERT_EQ(window.recordingState(), State::Recording);
        ASSERT_NE(audioThread(window), nullptr);
        double audioSeconds = -1.0;
        QObject::connect(audioThread(window), &AudioCaptureThread::captureComplete, &window,
                         [&](const QString &, double seconds) { audioSeconds = seconds; });

        QTest::qWait(2000);
        if (byTheGrab) {
            slow->armed = true;
            ASSERT_TRUE(TestSupport::waitUntil([&] { return slow->inside.load(); }, 10000));
        }
        window.pauseRecording(false);
        QTest::qWait(300);
        window.resumeRecording(false);
        ASSERT_EQ(window.recordingState(), State::Recording);
        QTest::qWait(2000);
        window.stopRecording();
        const qint64 recordedMs = window.recordedMilliseconds();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return audioSeconds >= 0.0; }, 30000));
        // The file's pause lies on the edit list's frames: within a frame.
        EXPECT_NEAR(audioSeconds * 1000.0, double(recordedMs), 100.0)
            << "the microphone's file against the recorded time";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window.recordingState() == State::Idle; }, 30000));
    }
}

TEST_F(MainWindowCaptureSerialTest, AScreenCaptureThatNeverComesUpFailsTheStartWithinTheBound)
{
    VIDORRA_REQUIRE_DISPLAY();
    MainWindow window;
    prepare(window);
    hangScreenWorker(window);
    QElapsedTimer clock;
    clock.start();
    window.startRecording(0);
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(window.recordingState(), State::Idle);
    EXPECT_GE(elapsed, MainWindow::startHandshakeTimeoutMs - 500);
    EXPECT_LT(elapsed, 2 * MainWindow::startHandshakeTimeoutMs);
    EXPECT_TRUE(sessionFolders().isEmpty()) << sessionFolders().join(' ').toStdString();
    EXPECT_TRUE(shownMessages().join(QLatin1Char('\n')).contains(QStringLiteral("could not be started")));

    // The window is ready for the next start, which now comes up.
    restoreScreenWorker(window);
    window.startRecording(0);
    EXPECT_EQ(window.recordingState(), State::Recording);
    window.stopRecording();
    for (int waited = 0; waited < 30000 && window.recordingState() != State::Idle; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(window.recordingState(), State::Idle);
}

TEST_F(MainWindowCaptureSerialTest, AFullScreenStartWithTheStepsStripShowingKeepsTheWindowMinimised)
{
    VIDORRA_REQUIRE_DISPLAY();
    // A window manager, as on a user's desktop: it is the one that could
    // bring the minimised window back.
    WindowManagerProcess openbox;
    ASSERT_TRUE(openbox.start());

    MainWindow window;
    prepare(window);
    selectRegion(window, QGuiApplication::primaryScreen()->geometry());
    window.show();
    // As after a kept recording: the steps strip shows under the recording strip.
    window.steps()->show();
    window.activateWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.isVisible() && window.isActiveWindow(); }, 20000));

    window.startRecording(0);
    ASSERT_EQ(window.recordingState(), State::Recording);
    EXPECT_FALSE(window.steps()->isVisible());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.isMinimized(); }, 20000));
    // The window manager has had its say when the window is still minimised
    // a moment later: a window that came back would be recorded.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return !window.isMinimized(); }, 2000));
    EXPECT_EQ(window.recordingState(), State::Recording);

    window.stopRecording();
    for (int waited = 0; waited < 30000 && window.recordingState() != State::Idle; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(window.recordingState(), State::Idle);
}

namespace {

// Whether the window manager's frame about a window (its top-level ancestor)
// shows on the screen.
bool frameShows(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_window_t topLevel = window;
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr);
        if (!tree)
            return false;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == XCB_NONE || parent == root)
            break;
        topLevel = parent;
    }
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, topLevel), nullptr);
    const bool shows = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return shows;
}

} // namespace

// The user has shown the desktop (the window manager's key), which took the
// window off the screen without minimising it, and starts a recording of a
// region where the window was, on a machine too busy to run the window
// manager for a moment. The window manager's animation of the minimise
// brings the frame back onto the screen: the recording starts only once it
// has gone again.
TEST_F(MainWindowCaptureSerialTest, ARegionStartWhileTheDesktopShowsWaitsUntilTheWindowManagerHasMinimisedTheWindow)
{
    VIDORRA_REQUIRE_DISPLAY();
    WindowManagerProcess openbox;
    ASSERT_TRUE(openbox.start());
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
    ASSERT_EQ(xcb_connection_has_error(connection), 0);

    MainWindow window;
    prepare(window);
    window.showWindow();
    window.move(20, 20);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto id = xcb_window_t(window.winId());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frameShows(connection, id); }, 20000));
    ASSERT_TRUE(WindowSystem::instance()->showDesktop());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !frameShows(connection, id); }, 20000));
    ASSERT_TRUE(window.isVisible() && !window.isMinimized()) << "the window was not hidden with the desktop";

    // The window manager is held up while the recorder waits for it to take
    // the minimise, for less than the second the recorder waits.
    openbox.pause();
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        openbox.resume();
    });
    window.startRecording(0);
    resume.join();
    ASSERT_EQ(window.recordingState(), State::Recording);
    // The screen is being recorded from here: nothing of the window shows.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return frameShows(connection, id); }, 2000))
        << "the window's frame came onto the recorded screen";

    window.stopRecording();
    for (int waited = 0; waited < 30000 && window.recordingState() != State::Idle; waited += 50)
        QTest::qWait(50);
    EXPECT_EQ(window.recordingState(), State::Idle);
}

TEST_F(MainWindowCaptureSerialTest, ADataFolderThatCannotBeMadeIsNamedAndNotTakenForAFullDisk)
{
    VIDORRA_REQUIRE_DISPLAY();
    // Below a plain file no folder can be made, whoever asks.
    const QString blocker = dataDir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(TestSupport::writeFile(blocker, "x"));
    const QString folder = QDir(blocker).filePath(QStringLiteral("Recordings"));
    Preferences().setLocalDataPath(folder);

    MainWindow window;
    selectRegion(window, QRect(0, 0, 640, 480));
    // From the start and after a change of target, before any start: the
    // status line says why Record is off, with the folder's path, and the
    // space figure is no "None".
    const auto labels = [&] {
        QStringList texts;
        for (QLabel *label : window.findChildren<QLabel *>())
            texts << label->text() + QStringLiteral(" | ") + label->toolTip();
        return texts.join(QLatin1Char('\n'));
    };
    const QString atStart = labels();
    EXPECT_TRUE(atStart.contains(QStringLiteral("The data folder cannot be created"))) << atStart.toStdString();
    EXPECT_TRUE(atStart.contains(folder)) << atStart.toStdString();
    EXPECT_TRUE(atStart.contains(QStringLiteral("Folder cannot be created"))) << atStart.toStdString();
    EXPECT_FALSE(atStart.contains(QStringLiteral("selected."))) << atStart.toStdString();
    EXPECT_FALSE(atStart.contains(QStringLiteral("disk space"))) << atStart.toStdString();

    window.startRecording(0);
    EXPECT_EQ(window.recordingState(), State::Idle);
    const QString shown = shownMessages().join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QStringLiteral("cannot be created"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QDir::toNativeSeparators(folder))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("disk space"))) << shown.toStdString();
}

// A data path of millions of characters (planted in the settings) names no
// folder: the strip and the box of a start say so, with the path cut short
// and its length, and no folder of it is tried. A path of a great many parts
// was walked up one part at a time, a call deeper for each.
TEST_F(MainWindowCaptureSerialTest, ADataPathTooLongToBeAFolderIsSaidSoWithThePathCutShort)
{
    VIDORRA_REQUIRE_DISPLAY();
    for (const QString &part : {QStringLiteral("x"), QStringLiteral("x/")}) {
        SCOPED_TRACE(part.toStdString());
        QString folder = dataDir.path() + QLatin1Char('/');
        folder += part.repeated((4 * 1024 * 1024 - folder.size()) / part.size()) + QStringLiteral("end");
        Preferences().setLocalDataPath(folder);
        const QString lengthText = QStringLiteral("(%1 characters)").arg(folder.size());

        MainWindow window;
        selectRegion(window, QRect(0, 0, 640, 480));
        QStringList labels;
        for (QLabel *label : window.findChildren<QLabel *>()) {
            EXPECT_LT(label->text().size(), 1000);
            EXPECT_LT(label->toolTip().size(), 1000);
            labels << label->text().left(1000) + QStringLiteral(" | ") + label->toolTip().left(1000);
        }
        const QString atStart = labels.join(QLatin1Char('\n'));
        EXPECT_TRUE(atStart.contains(QStringLiteral("too long"))) << atStart.toStdString();
        EXPECT_TRUE(atStart.contains(lengthText)) << atStart.toStdString();

        window.startRecording(0);
        EXPECT_EQ(window.recordingState(), State::Idle);
        const QStringList shown = shownMessages();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_LT(shown.first().size(), 1000);
        EXPECT_TRUE(shown.first().contains(QStringLiteral("too long"))) << shown.first().left(1000).toStdString();
        EXPECT_TRUE(shown.first().contains(lengthText)) << shown.first().left(1000).toStdString();
        EXPECT_TRUE(sessionFolders().isEmpty());
        TearDown();
    }
}

// A screen-region recording would record the recorder's own windows in that
// region: the main window goes to the task bar and the uploads window closes.
// An uploads window outside the region stays.
TEST_F(MainWindowCaptureSerialTest, TheRecordersWindowsInTheRecordedRegionGetOutOfTheWay)
{
    VIDORRA_REQUIRE_DISPLAY();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside the region" : "outside the region");
        MainWindow window;
        prepare(window);
        window.showWindow();
        window.move(20, 20);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        UploadsWindow *uploads = window.uploadsList();
        uploads->show();
        uploads->move(inside ? QPoint(100, 100) : QPoint(screen.right() - uploads->frameGeometry().width() - 10, 500));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(uploads));
        ASSERT_EQ(uploads->frameGeometry().intersects(QRect(0, 0, 640, 480)), inside)
            << "the screen is wide enough for the case";

        window.startRecording(0);
        ASSERT_EQ(window.recordingState(), State::Recording);
        EXPECT_TRUE(window.isMinimized());
        EXPECT_EQ(uploads->isVisible(), !inside);

        window.stopRecording();
        for (int waited = 0; waited < 30000 && window.recordingState() != State::Idle; waited += 50)
            QTest::qWait(50);
        TearDown();
    }
}
