// The recorder program, started as ./run.sh starts it, post-processes a
// stored recording across its own ends: a normal exit during processing
// suspends the run and the next start continues it; a kill during
// processing leaves the package marked by its crash guard, with nothing of
// the recording lost, and after a repair the next start finishes it into a
// package that independent tools accept.
#include "core/ApplicationSettings.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/StoredRecording.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/tests/support/PackageArchiveCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

using P = UploadPackage;

const QString program = QStringLiteral(VIDORRA_PROGRAM);
const QString sourceDir = QStringLiteral(VIDORRA_SOURCE_DIR);

// One value of the first stored package, read afresh from the settings file.
QString storedValue(const char *key)
{
    QSettings settings(ApplicationSettings().fileName(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    if (settings.beginReadArray(QStringLiteral("Packages/List")) < 1)
        return QString();
    settings.setArrayIndex(0);
    return settings.value(QLatin1String(key)).toString();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(100);
    return condition();
}

// The process id of this build's recorder program, 0 when none runs.
qint64 recorderPid()
{
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (isNumber && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == target)
            return pid;
    }
    return 0;
}

// Ends the recorder as a user would: a start with "-stop".
void stopRecorder(RunShRecorder &recorder)
{
    QProcess stopper;
    ASSERT_TRUE(waitFor([&] { return recorder.startStopper(stopper); }, 30000));
    EXPECT_TRUE(stopper.waitForFinished(60000));
    EXPECT_TRUE(recorder.process().waitForFinished(60000));
}

} // namespace

TEST(RecorderProcessingSerialTest, ProcessingSurvivesAnExitAndAKillAndEndsInAVerifiedPackage)
{
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("Options/keepLocalCopies"));
    }
    StoredRecording recording(40);
    recording.queue(QStringLiteral("Survivor"));
    const QString processedVideo = recording.file(QStringLiteral("post-processed.webm"));

    // 1. An exit during processing suspends the run and stores its state.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitFor([] { return storedValue("crashGuard") == QLatin1String("true"); }, 60000));
        ASSERT_TRUE(waitFor([&] { return QFileInfo(processedVideo).size() > 4096; }, 120000));
        stopRecorder(recorder);
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("processing"));
    EXPECT_EQ(storedValue("crashGuard"), QStringLiteral("false"));
    EXPECT_FALSE(storedValue("final video processed").isEmpty());
    const int suspendedAt = storedValue("postProcessProgress").toInt();
    EXPECT_GT(suspendedAt, 0);

    // 2. The next start continues that run; a kill in the middle of it
    //    leaves the guard on disk.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitFor([] { return storedValue("crashGuard") == QLatin1String("true"); }, 60000));
        QTest::qWait(1000);
        const qint64 pid = recorderPid();
        ASSERT_NE(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        EXPECT_TRUE(recorder.process().waitForFinished(60000));
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("processing"));
    EXPECT_EQ(storedValue("crashGuard"), QStringLiteral("true"));
    // Nothing of the recording is lost.
    for (const QString &raw : {recording.rawVideo, SessionFixture::audioFile(recording.folder),
                               SessionFixture::eventLogFile(recording.folder),
                               recording.file(QStringLiteral("waypoints_capture.xml"))})
        EXPECT_TRUE(QFileInfo::exists(raw)) << raw.toStdString();

    // 3. Loaded again, the package is marked failed rather than tried
    //    blindly; the user's repair sends it back to processing.
    {
        UploadManager manager;
        ASSERT_EQ(manager.packageList().size(), 1);
        UploadPackage *package = manager.packageList().first();
        EXPECT_EQ(package->state(), P::processingFailed);
        package->repair();
        EXPECT_EQ(package->state(), P::readyToProcess);
    }

    // 4. The next start processes it into a package ready to upload.
    {
        RunShRecorder recorder(program, sourceDir);
        ASSERT_TRUE(recorder.start());
        EXPECT_TRUE(waitFor([] { return storedValue("state") == QLatin1String("readyToUpload"); }, 300000))
            << storedValue("state").toStdString();
        stopRecorder(recorder);
    }
    EXPECT_EQ(storedValue("state"), QStringLiteral("readyToUpload"));
    const QString zipPath = recording.file(QStringLiteral("package.zip"));
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
    const PackageArchiveCheck::Result check =
        PackageArchiveCheck::check(zipPath, recording.root.filePath(QStringLiteral("out")));
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    EXPECT_EQ(check.videoFrames, int(SessionFixture::expectedFrames(recording.session).size()));
    EXPECT_EQ(check.values.value(QStringLiteral("title")), QStringLiteral("Survivor"));
    EXPECT_EQ(QDir(recording.folder).entryList(QDir::Files), QStringList(QStringLiteral("package.zip")));

    ApplicationSettings settings;
    settings.remove(QStringLiteral("Packages"));
}
