// The recording state machine of the main window, driven through its slots
// with the capture threads' reports played by the test: the checks of each
// request, automatic and manual pauses, the recorded time, the minimum length
// and what a failed recording leaves on disk.
#include "ui/main/MainWindow.h"

#include "capture/ApplicationInfo.h"
#include "capture/ApplicationWatcher.h"
#include "core/Preferences.h"
#include "ui/recording/RecordingWidget.h"
#include "ui/tests/support/PreviewDialogDriver.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "core/tests/support/RawVideoFixture.h"
#include "testsupport/TestSupport.h"
#include "waypoints/Waypoints.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using State = MainWindow::RecordingState;

class MainWindowRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataDir.isValid());
        Preferences().setLocalDataPath(dataDir.path());
        Preferences().setRecordAudio(false);
        window = std::make_unique<MainWindow>();
        // A region of the screen, as the user would choose it.
        window->recordingWidget->staticRegionSelected(QRect(0, 0, 640, 480));
        setAvailableBytes(quint64(100) << 30);
    }

    void TearDown() override
    {
        window.reset();
        closeMessageBoxes();
    }

    void setAvailableBytes(quint64 bytes)
    {
        window->recordingSpaceQuery = [bytes](const QDir &) { return bytes; };
        window->reportRecordingSpaceAvailable();
    }

    // A recording as initRecording leaves it, without capture threads.
    void enterRecording(const QString &folder = QString())
    {
        if (!folder.isEmpty()) {
            window->sessionFolderPath = folder;
            window->waypoints->setDirectoryPath(folder);
        }
        window->enterRecordingState();
    }

    void finishCapture(const QString &rawVideo, const TimeUtils::TimeCode &duration, ErrorCodes::ErrorCode code)
    {
        window->videoCaptureComplete(rawVideo, TimeUtils::PrecisionTimeStamp::fromMicroseconds(1000), duration, code);
    }

    QString makeSessionFolder(const QDateTime &start) { return window->makeSessionFolder(start); }

    // No static region: the target follows the window in front.
    void targetTheWindowInFront() { window->recordingWidget->handleFgWindowGeometryChanged(QRect()); }
    bool regionTarget() const { return window->isRegionTarget(); }
    void trayResume()
    {
        window->systemTrayActivated(QSystemTrayIcon::Context);
        window->trayResumeAction->trigger();
    }

    // The texts of the message boxes on screen.
    static QStringList messageTexts()
    {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                texts << box->text();
        }
        return texts;
    }

    static void closeMessageBoxes()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                box->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dataDir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowRecordingTest, PausesResumesAndStopsByTheRules)
{
    QSignalSpy paused(window.get(), &MainWindow::recordingPaused);
    QSignalSpy resumed(window.get(), &MainWindow::recordingResumed);
    QSignalSpy stopped(window.get(), &MainWindow::recordingStopped);

    // Requests that do not fit the state change nothing.
    window->pauseRecording(false);
    window->resumeRecording(false);
    window->stopRecording();
    EXPECT_EQ(window->recordingState(), State::Idle);
    EXPECT_EQ(paused.count() + resumed.count() + stopped.count(), 0);

    enterRecording();
    ASSERT_EQ(window->recordingState(), State::Recording);

    // An automatic pause that the user takes over is no longer resumed by itself.
    window->pauseRecording(true);
    EXPECT_EQ(window->recordingState(), State::PausedAutomatically);
    window->pauseRecording(true);
    window->pauseRecording(false);
    EXPECT_EQ(window->recordingState(), State::Paused);
    window->resumeRecording(true);
    EXPECT_EQ(window->recordingState(), State::Paused);
    ASSERT_EQ(paused.count(), 2);
    EXPECT_TRUE(paused.at(0).at(0).toBool());
    EXPECT_FALSE(paused.at(1).at(0).toBool());
    EXPECT_EQ(resumed.count(), 0);

    // The user resumes a manual pause; an automatic one resumes automatically.
    window->resumeRecording(false);
    EXPECT_EQ(window->recordingState(), State::Recording);
    window->pauseRecording(true);
    window->resumeRecording(true);
    EXPECT_EQ(window->recordingState(), State::Recording);
    EXPECT_EQ(resumed.count(), 2);

    // A stop while paused adds nothing to the recorded time.
    QTest::qWait(120);
    window->pauseRecording(false);
    const qint64 atPause = window->recordedMilliseconds();
    EXPECT_GE(atPause, 120);
    QTest::qWait(150);
    EXPECT_EQ(window->recordedMilliseconds(), atPause);
    window->stopRecording();
    EXPECT_EQ(window->recordedMilliseconds(), atPause);
    EXPECT_EQ(window->recordingState(), State::Finishing);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), ErrorCodes::RecordingStopped);

    // Nothing starts while the last recording is being finished.
    window->startRecording(0);
    EXPECT_EQ(window->recordingState(), State::Finishing);
    EXPECT_TRUE(QDir(dataDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MainWindowRecordingTest, ARegionPausesInTheRecordersWindowsAndResumesOnceTheUserIsElsewhere)
{
    // The whole screen is recorded as a static region: the foreground
    // geometry does not matter, but working in the recorder does.
    enterRecording();
    window->foregroundGeometryChanged(QRect());
    EXPECT_EQ(window->recordingState(), State::Recording);

    QEvent activate(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(qApp, &activate);
    EXPECT_EQ(window->recordingState(), State::PausedAutomatically);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    EXPECT_EQ(window->recordingState(), State::Recording);

    // The user back in another application ends the pause, whether or not
    // the toolkit reports the recorder as left; the recorder in front keeps it.
    ApplicationInfo recorder;
    recorder.isSelf = true;
    ApplicationInfo other;
    other.processId = 4242;
    const auto inFront = [](ApplicationInfo &info) { emit ApplicationWatcher::instance()->fgApplicationChanged(&info); };
    QCoreApplication::sendEvent(qApp, &activate);
    inFront(recorder);
    EXPECT_EQ(window->recordingState(), State::PausedAutomatically);
    inFront(other);
    EXPECT_EQ(window->recordingState(), State::Recording);

    // A popup (the tray's menu) that activates the application is none of
    // the recorder's windows.
    QMenu menu;
    menu.addAction(QStringLiteral("Stop"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
    QCoreApplication::sendEvent(qApp, &activate);
    EXPECT_EQ(window->recordingState(), State::Recording);
    menu.close();
    QCoreApplication::sendEvent(qApp, &deactivate);

    // A manual pause survives leaving the recorder.
    window->pauseRecording(false);
    QCoreApplication::sendEvent(qApp, &activate);
    QCoreApplication::sendEvent(qApp, &deactivate);
    inFront(other);
    EXPECT_EQ(window->recordingState(), State::Paused);
}

TEST_F(MainWindowRecordingTest, RecordingsShorterThanFiveSecondsAreDeleted)
{
    // Recordings of 5 s or more open the preview, where the user saves or
    // discards them.
    const struct {
        const char *name;
        quint64 frames;
        PreviewDialogDriver::Action action;
        bool previewed;
        bool kept;
    } cases[] = {
        {"4.9 s", 49, PreviewDialogDriver::Save, false, false},
        {"5.0 s saved", 50, PreviewDialogDriver::Save, true, true},
        {"5.0 s discarded", 50, PreviewDialogDriver::Discard, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeSessionFolder(QDateTime::currentDateTime());
        ASSERT_FALSE(folder.isEmpty());
        const QString rawVideo = folder + QStringLiteral("/tessaline_capture.rle");
        RawVideoFixture::writeRawVideo(rawVideo, 10, RawVideoFixture::steadyFrames(3));
        QSignalSpy ready(window.get(), &MainWindow::readyToRecord);
        QSignalSpy completed(window.get(), &MainWindow::recordingCompleted);
        const int queued = window->uploads()->packageList().size();

        enterRecording(folder);
        window->stopRecording();
        PreviewDialogDriver user(c.action);
        finishCapture(rawVideo, TimeUtils::TimeCode(c.frames, 10), ErrorCodes::RecordingStopped);

        EXPECT_EQ(user.dialogsHandled(), c.previewed ? 1 : 0);
        EXPECT_EQ(completed.count(), 1);
        EXPECT_EQ(ready.count(), 1);
        EXPECT_EQ(window->recordingState(), State::Idle);
        EXPECT_EQ(QFileInfo::exists(rawVideo), c.kept);
        EXPECT_EQ(QFileInfo::exists(folder), c.kept);
        EXPECT_EQ(window->uploads()->packageList().size(), queued + (c.kept ? 1 : 0));
        if (c.kept && !window->uploads()->packageList().isEmpty()) {
            // What the user entered in the save dialog.
            const UploadPackage *package = window->uploads()->packageList().last();
            EXPECT_EQ(package->title(), QStringLiteral("Driven recording"));
            EXPECT_EQ(package->sharingOption(), UploadPackage::unlisted);
        }
        // A kept recording has its key-event file for the package.
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/keyboard_events.json")), c.kept);
        const bool toldTooShort = messageTexts().join(QLatin1Char('\n')).contains(QStringLiteral("too short"));
        EXPECT_EQ(toldTooShort, !c.previewed);
        closeMessageBoxes();
        QDir(folder).removeRecursively();
    }
}

TEST_F(MainWindowRecordingTest, AFailedRecordingKeepsARawVideoThatReadsBack)
{
    const struct {
        const char *name;
        bool readable;
    } cases[] = {
        {"signed raw video", true},
        {"unreadable raw video", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeSessionFolder(QDateTime::currentDateTime());
        const QString rawVideo = folder + QStringLiteral("/tessaline_capture.rle");
        if (c.readable)
            RawVideoFixture::writeRawVideo(rawVideo, 10, RawVideoFixture::steadyFrames(20));
        else
            ASSERT_TRUE(TestSupport::writeFile(rawVideo, QByteArray(64, 'x')));

        enterRecording(folder);
        window->stopRecording(ErrorCodes::FileWriteFailed);
        finishCapture(rawVideo, TimeUtils::TimeCode(quint64(200), 10), ErrorCodes::FileWriteFailed);

        EXPECT_EQ(window->recordingState(), State::Idle);
        EXPECT_EQ(QFileInfo::exists(rawVideo), c.readable);
        EXPECT_EQ(QFileInfo::exists(folder), c.readable);
        const QString shown = messageTexts().join(QLatin1Char('\n'));
        EXPECT_TRUE(shown.contains(QStringLiteral("Error number: 7"))) << shown.toStdString();
        EXPECT_EQ(shown.contains(QDir::toNativeSeparators(folder)), c.readable) << shown.toStdString();
        closeMessageBoxes();
        QDir(folder).removeRecursively();
    }
}

TEST_F(MainWindowRecordingTest, NoRecordingSpaceRefusesTheStartAndStopsARecording)
{
    QSignalSpy started(window.get(), &MainWindow::recordingStarted);
    setAvailableBytes(0);
    window->startRecording(0);
    EXPECT_EQ(window->recordingState(), State::Idle);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(messageTexts().contains(QStringLiteral("Unable to record")));
    EXPECT_TRUE(QDir(dataDir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    closeMessageBoxes();

    // Space running out during a recording stops it normally, also when paused.
    setAvailableBytes(quint64(100) << 30);
    enterRecording();
    window->pauseRecording(false);
    QSignalSpy stopped(window.get(), &MainWindow::recordingStopped);
    setAvailableBytes(0);
    EXPECT_EQ(window->recordingState(), State::Finishing);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).toInt(), ErrorCodes::RecordingStopped);
}

TEST_F(MainWindowRecordingTest, SessionFolderNamesCountUpOnCollision)
{
    const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5));
    QDir data(dataDir.path());
    ASSERT_TRUE(data.mkdir(QStringLiteral("2026-01-02-03-04-05")));
    ASSERT_TRUE(TestSupport::writeFile(data.filePath(QStringLiteral("2026-01-02-03-04-05 (1)")), "a file"));
    EXPECT_EQ(makeSessionFolder(start), data.absoluteFilePath(QStringLiteral("2026-01-02-03-04-05 (2)")));
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("2026-01-02-03-04-05 (2)"))).isDir());
    EXPECT_EQ(makeSessionFolder(start), data.absoluteFilePath(QStringLiteral("2026-01-02-03-04-05 (3)")));
}

// Wherever the data folder is, what the recorder makes there is the user's
// alone; a folder the user already had keeps its mode.
TEST_F(MainWindowRecordingTest, FoldersMadeForRecordingsAreTheUsersAlone)
{
    const mode_t umask = ::umask(022);
    const QString shared = QDir(dataDir.path()).filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0755), 0);
    const QString chosen = shared + QStringLiteral("/Lessons/Recordings");
    Preferences().setLocalDataPath(chosen);
    window->reportRecordingSpaceAvailable();
    const QString session = makeSessionFolder(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    ::umask(umask);

    ASSERT_FALSE(session.isEmpty());
    EXPECT_EQ(TestSupport::fileMode(shared + QStringLiteral("/Lessons")), 0700);
    EXPECT_EQ(TestSupport::fileMode(chosen), 0700);
    EXPECT_EQ(TestSupport::fileMode(session), 0700);
    EXPECT_EQ(TestSupport::fileMode(shared), 0755);
}

// The tray's Resume of a window target gives the keyboard back to the target
// and brings no window of the recorder forward: the recorder in front after
// it is the user's move, which pauses the recording as after any resume.
TEST_F(MainWindowRecordingTest, ATrayResumeOfAWindowTargetBringsNoWindowOfTheRecorderForward)
{
    targetTheWindowInFront();
    ASSERT_FALSE(regionTarget());
    ApplicationInfo recorder;
    recorder.isSelf = true;
    ApplicationInfo other;
    other.processId = 4242;
    const auto inFront = [](ApplicationInfo &info) { emit ApplicationWatcher::instance()->fgApplicationChanged(&info); };

    enterRecording();
    ASSERT_FALSE(window->isVisible());
    window->pauseRecording(false);
    trayResume();
    EXPECT_EQ(window->recordingState(), State::Recording);
    EXPECT_FALSE(window->isVisible()) << "the tray's Resume showed the recorder";
    inFront(other);
    EXPECT_EQ(window->recordingState(), State::Recording);
    inFront(recorder);
    EXPECT_EQ(window->recordingState(), State::PausedAutomatically);

    // A resume from the window itself keeps the rule as it was.
    window->pauseRecording(false);
    window->resumeRecording(false);
    inFront(recorder);
    EXPECT_EQ(window->recordingState(), State::PausedAutomatically);
    window->stopRecording();
}
