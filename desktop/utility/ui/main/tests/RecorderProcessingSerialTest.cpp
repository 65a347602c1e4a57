// The recorder program, started as ./run.sh starts it, post-processes a
// stored recording across its own ends: a normal exit during processing
// suspends the run and the next start continues it; a kill during
// processing leaves the package marked by its crash guard, with nothing of
// the recording lost and no archive begun. The next start does not try that
// package again; the user sends it back with Repair in the uploads window,
// and it is processed from its raw files into a package that independent
// tools accept, ready to upload.
#include "core/ApplicationSettings.h"
#include "testsupport/TestSupport.h"
#include "ui/main/MainWindow.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/StoredRecording.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/UploadsModel.h"
#include "upload/UploadsWindow.h"
#include "upload/tests/support/PackageArchiveCheck.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using P = UploadPackage;
using TestSupport::waitUntil;
const auto storedValue = &StoredRecording::storedValue;

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

using TestSupport::xdotool;

QString coordinate(int value)
{
    return QString::number(value);
}

// The Shift key held on the test's display for as long as this lives, so
// that a failed step never leaves it down for the tests that follow.
class HeldShift
{
public:
    HeldShift() { held = xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}); }
    ~HeldShift() { release(); }
    void release()
    {
        if (held)
            xdotool({QStringLiteral("keyup"), QStringLiteral("shift")});
        held = false;
    }
    bool isHeld() const { return held; }

private:
    bool held = false;
};

QAction *actionNamed(QWidget &widget, const QString &text)
{
    for (QAction *action : widget.findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

TEST(RecorderProcessingSerialTest, AKilledRunIsNotRetriedUntilTheUserRepairsItThenItEndsInAVerifiedPackage)
{
    ASSERT_TRUE(TestSupport::hasDisplay());
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("Options/keepLocalCopies"));
    }
    // The recorder's web interface says when a start is complete.
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).setValue(QStringLiteral("IPC/Port"), port);
    // Fifteen seconds of recording: its processing lasts well beyond the
    // stop below, which starts a second recorder to ask for it (seconds on a
    // loaded machine); four seconds were sometimes processed to the end
    // before the stop arrived.
    StoredRecording recording(150);
    recording.queue(QStringLiteral("Survivor"));
    const QString processedVideo = recording.file(QStringLiteral("post-processed.webm"));
    const QString zipPath = recording.file(QStringLiteral("package.zip"));

    // 1. An exit during processing suspends the run and stores its state.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitUntil([] { return storedValue("crashGuard") == QLatin1String("true"); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(processedVideo).size() > 4096; }, 120000));
        EXPECT_TRUE(recorder.stop());
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("processing"));
    EXPECT_EQ(storedValue("crashGuard"), QStringLiteral("false"));
    EXPECT_FALSE(storedValue("final video processed").isEmpty());
    EXPECT_GT(storedValue("postProcessProgress").toInt(), 0);
    const qint64 suspendedSize = QFileInfo(processedVideo).size();
    const QDateTime suspendedWritten = QFileInfo(processedVideo).lastModified();

    // 2. The next start continues that run; a kill in the middle of it
    //    leaves the guard on disk.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitUntil([] { return storedValue("crashGuard") == QLatin1String("true"); }, 60000));
        // The kill lands as soon as the continued run writes its video.
        ASSERT_TRUE(waitUntil([&] {
            const QFileInfo now(processedVideo);
            return now.size() != suspendedSize || now.lastModified() != suspendedWritten;
        }, 60000));
        const qint64 pid = recorder.programPid();
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        EXPECT_TRUE(recorder.process().waitForFinished(60000));
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("processing"));
    EXPECT_EQ(storedValue("crashGuard"), QStringLiteral("true"));
    const QStringList rawFiles = {recording.rawVideo, SessionFixture::audioFile(recording.folder),
                                  SessionFixture::eventLogFile(recording.folder),
                                  recording.file(QStringLiteral("waypoints_capture.xml"))};
    const auto expectRecordingIntact = [&] {
        for (const QString &raw : rawFiles)
            EXPECT_TRUE(QFileInfo::exists(raw)) << raw.toStdString();
        // No archive was begun, so none can look finished.
        EXPECT_FALSE(QFileInfo::exists(zipPath));
        EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
    };
    expectRecordingIntact();

    // 3. Started again, the recorder marks the package failed instead of
    //    running it again (a recording that crashes the post-processor must
    //    not crash every start), and leaves its files as they are.
    const QFileInfo killedRun(processedVideo);
    const QDateTime killedRunWritten = killedRun.lastModified();
    const qint64 killedRunSize = killedRun.size();
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 60000));
        // Its processing schedule runs a second after the start.
        QTest::qWait(4000);
        EXPECT_TRUE(recorder.stop());
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("processingFailed"));
    const QFileInfo afterRestart(processedVideo);
    EXPECT_EQ(afterRestart.lastModified(), killedRunWritten);
    EXPECT_EQ(afterRestart.size(), killedRunSize);
    expectRecordingIntact();

    // 4. The user opens the uploads window from the main menu, right-clicks
    //    the failed recording with Shift held and chooses Repair; the window
    //    processes it again from its raw files.
    {
        MainWindow window;
        ASSERT_EQ(window.uploads()->packageList().size(), 1);
        UploadPackage *package = window.uploads()->packageList().first();
        ASSERT_EQ(package->state(), P::processingFailed);
        QAction *openUploads = actionNamed(window, QStringLiteral("&Uploads..."));
        ASSERT_NE(openUploads, nullptr);
        openUploads->trigger();
        UploadsWindow *uploads = window.uploadsList();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(uploads));
        uploads->activateWindow();
        uploads->raise();
        QTableView *table = uploads->table();
        const QModelIndex row = uploads->tableModel()->indexOfPackage(package);
        ASSERT_TRUE(row.isValid());
        EXPECT_EQ(uploads->tableModel()->index(row.row(), UploadsModel::StatusColumn).data().toString(),
                  QStringLiteral("Error"));

        QMenu *menu = nullptr;
        {
            HeldShift shift;
            ASSERT_TRUE(shift.isHeld());
            // Only once the window is where the window manager put it.
            QTest::qWait(500);
            const QPoint cell = table->viewport()->mapToGlobal(table->visualRect(row).center());
            ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), coordinate(cell.x()), coordinate(cell.y()),
                                 QStringLiteral("click"), QStringLiteral("3")}));
            ASSERT_TRUE(waitUntil([&] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            }, 30000)) << "no context menu";
        }
        QAction *repair = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("Repair"))
                repair = action;
        ASSERT_NE(repair, nullptr) << "Repair is offered with Shift held for a failed recording";
        ASSERT_TRUE(waitUntil([&] { return !menu->actionGeometry(repair).isEmpty(); }, 10000));
        const QPoint item = menu->mapToGlobal(menu->actionGeometry(repair).center());
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), coordinate(item.x()), coordinate(item.y())}));
        QTest::qWait(300);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));

        ASSERT_TRUE(waitUntil([&] { return window.currentProcessingPackage() == package; }, 30000))
            << P::stateName(package->state()).toStdString();
        // A new run from the raw files, not the continuation of the killed one.
        EXPECT_TRUE(package->restoreState().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return package->state() == P::readyToUpload || package->needsRepair(); },
                              240000))
            << P::stateName(package->state()).toStdString();
        ASSERT_EQ(package->state(), P::readyToUpload);
        EXPECT_FALSE(package->crashGuard());
    }

    EXPECT_EQ(storedValue("state"), QStringLiteral("readyToUpload"));
    EXPECT_EQ(storedValue("crashGuard"), QStringLiteral("false"));
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
    const PackageArchiveCheck::Result check =
        PackageArchiveCheck::check(zipPath, recording.root.filePath(QStringLiteral("out")));
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    EXPECT_EQ(check.videoFrames, int(SessionFixture::expectedFrames(recording.session).size()));
    EXPECT_EQ(check.values.value(QStringLiteral("title")), QStringLiteral("Survivor"));
    EXPECT_EQ(QDir(recording.folder).entryList(QDir::Files), QStringList(QStringLiteral("package.zip")));

    ApplicationSettings().remove(QStringLiteral("Packages"));
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).remove(QStringLiteral("IPC/Port"));
}
