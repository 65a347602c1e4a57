#include "ui/main/MainWindow.h"

#include "core/ApplicationSettings.h"
#include "core/Preferences.h"
#include "core/TimeCode.h"
#include "postprocess/tests/support/SessionFixture.h"
#include "testsupport/LauncherEntryMonitor.h"
#include "testsupport/TestSupport.h"
#include "upload/UploadManager.h"
#include "upload/UploadPackage.h"
#include "upload/tests/support/PackageArchiveCheck.h"
#include "ui/tests/support/StoredRecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace {

using P = UploadPackage;

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs)
        QTest::qWait(50);
    return condition();
}

} // namespace

// A friend of the window, to play a recording's state with its signals.
class ProcessingHandOffTest : public ::testing::Test
{
protected:
    void SetUp() override { clearQueue(); }
    void TearDown() override { clearQueue(); }

    static void clearQueue()
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.remove(QStringLiteral("Options/keepLocalCopies"));
        settings.sync();
    }

    // The start and end of a recording as far as processing sees them: the
    // window's state and the signal that goes with it.
    static void startRecording(MainWindow &window)
    {
        window.recording = true;
        emit window.recordingStarted();
    }
    static void endRecording(MainWindow &window)
    {
        window.recording = false;
        emit window.readyToRecord();
    }

    // The queued recording's run is under way (a tenth done, not finished),
    // and the window's start-up schedule of processing (a second after its
    // construction) has run, so that it cannot stand in for what the test
    // does next.
    static ::testing::AssertionResult runUnderWay(UploadPackage *package)
    {
        if (!waitFor([&] { return package->processingProgress() >= 10; }, 240000))
            return ::testing::AssertionFailure() << "processing did not reach 10%";
        if (package->processingProgress() >= 100)
            return ::testing::AssertionFailure() << "processing ended before the test could step in";
        QTest::qWait(1200);
        return ::testing::AssertionSuccess();
    }

    // The run ends in a package ready to upload whose video holds every frame
    // of the recording, as an uninterrupted run's does.
    static ::testing::AssertionResult packagedInWhole(UploadPackage *package, const StoredRecording &recording)
    {
        waitFor([&] { return package->state() == P::readyToUpload || package->needsRepair(); }, 240000);
        if (package->state() != P::readyToUpload)
            return ::testing::AssertionFailure() << "ended as " << P::stateName(package->state()).toStdString();
        const PackageArchiveCheck::Result check =
            PackageArchiveCheck::check(QDir(recording.folder).filePath(QStringLiteral("package.zip")),
                                       recording.root.filePath(QStringLiteral("out")));
        if (!check.failure.isEmpty())
            return ::testing::AssertionFailure() << check.failure.toStdString();
        const int frames = int(SessionFixture::expectedFrames(recording.session).size());
        if (check.videoFrames != frames)
            return ::testing::AssertionFailure() << check.videoFrames << " frames in the package, " << frames
                                                 << " recorded";
        return ::testing::AssertionSuccess();
    }
};

// The link is one mailto: address whose values come back exactly as
// written, whatever characters the title or description hold, and whose
// description is shortened (or left out) to keep the link within 2000
// encoded characters; the shortening always ends.
TEST(PackageMailLink, ValuesSurviveEncodingAndTheLinkStaysShort)
{
    struct Case {
        const char *name;
        QString title;
        QString description;
        std::function<void(const QString &body)> verify;
    };
    const QString awkward = QStringLiteral("Nuts & bolts + 50% = #1 ü?");
    const Case cases[] = {
        {"a short description goes in whole", awkward, QStringLiteral("Line & arc, 100% + more"),
         [](const QString &body) { EXPECT_TRUE(body.contains(QStringLiteral("\nLine & arc, 100% + more\n"))); }},
        {"a long description is cut and ends in dots", QStringLiteral("Housing"), QString(3000, QLatin1Char('d')),
         [](const QString &body) {
             EXPECT_TRUE(body.contains(QStringLiteral("ddd...\n")));
             EXPECT_FALSE(body.contains(QString(1900, QLatin1Char('d'))));
         }},
        {"a description of wide characters too long to cut by characters is left out", QStringLiteral("Housing"),
         QString::fromUtf8("\xF0\x9F\x94\xA9").repeated(800),
         [](const QString &body) {
             EXPECT_FALSE(body.contains(QString::fromUtf8("\xF0\x9F\x94\xA9")));
             EXPECT_FALSE(body.contains(QStringLiteral("...")));
         }},
        {"a title that leaves no room drops the description", QString::fromUtf8("\xE6\xBC\xA2").repeated(100),
         QStringLiteral("no room for this"),
         [](const QString &body) { EXPECT_FALSE(body.contains(QStringLiteral("no room"))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UploadPackage package;
        package.setTitle(c.title);
        package.setDescription(c.description);
        package.setTessalineUrl(QUrl(QStringLiteral("https://example.test/v/abc?x=1&y=2")));
        const QUrl link = MainWindow::packageMailLink(package, QStringLiteral("https://example.test/"));
        EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
        const QByteArray encoded = link.toEncoded();
        const QUrlQuery query(link);
        const QString subject = query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded);
        const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
        EXPECT_EQ(subject, QStringLiteral("Check out this Vidorra: ") + package.title() + QLatin1Char('\n'));
        EXPECT_TRUE(body.startsWith(QStringLiteral("Hi,\n\nYou might be interested in this Vidorra:\n")
                                    + package.title() + QLatin1Char('\n')));
        EXPECT_TRUE(body.contains(QStringLiteral("\nhttps://example.test/v/abc?x=1&y=2\n\n---")));
        EXPECT_TRUE(body.endsWith(QStringLiteral("For more information visit:\nhttps://example.test/")));
        if (!c.title.startsWith(QChar(0x6F22))) {
            EXPECT_LE(encoded.size(), 2000);
        }
        EXPECT_FALSE(encoded.contains('+')) << "a plus sign must be encoded";
        c.verify(body);
    }
}

// A stored recording is processed by the real post-processor when the
// window starts, rebased, assembled into a package that independent tools
// accept, queued for upload, and its raw files are removed. A dock watching
// the session bus sees the processing's progress on the launcher entry.
TEST_F(ProcessingHandOffTest, AStoredRecordingBecomesAVerifiedPackageReadyToUpload)
{
    LauncherEntryMonitor launcher;
    ASSERT_TRUE(launcher.start()) << launcher.output().constData();
    StoredRecording recording(30);
    recording.queue(QStringLiteral("Bracket"));
    MainWindow window;
    ASSERT_EQ(window.uploads()->packageList().size(), 1);
    UploadPackage *package = window.uploads()->packageList().first();
    ASSERT_TRUE(waitFor([&] { return package->state() == P::readyToUpload || package->needsRepair(); }, 240000))
        << P::stateName(package->state()).toStdString();
    ASSERT_EQ(package->state(), P::readyToUpload);
    EXPECT_FALSE(package->crashGuard());

    const QString zipPath = QDir(recording.folder).filePath(QStringLiteral("package.zip"));
    EXPECT_EQ(package->packagePath(), zipPath);
    const PackageArchiveCheck::Result check =
        PackageArchiveCheck::check(zipPath, recording.root.filePath(QStringLiteral("out")));
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    EXPECT_EQ(check.videoFrames, int(SessionFixture::expectedFrames(recording.session).size()));
    EXPECT_TRUE(check.entries.contains(QStringLiteral("waypoints.xml")));
    EXPECT_EQ(check.values.value(QStringLiteral("title")), QStringLiteral("Bracket"));
    // Only the package is left of the recording.
    EXPECT_EQ(QDir(recording.folder).entryList(QDir::Files), QStringList(QStringLiteral("package.zip")));

    // Rising progress while processing, taken away once it is done.
    ASSERT_TRUE(waitFor([&] {
        const auto updates = launcher.updates();
        return !updates.isEmpty() && !updates.last().visible;
    }, 30000)) << launcher.output().constData();
    const QList<LauncherEntryMonitor::Update> updates = launcher.updates();
    ASSERT_GE(updates.size(), 2);
    double last = -1;
    for (qsizetype i = 0; i + 1 < updates.size(); ++i) {
        EXPECT_TRUE(updates[i].visible) << i;
        EXPECT_GE(updates[i].progress, last) << i;
        last = updates[i].progress;
    }
    EXPECT_GT(last, 0.5) << launcher.output().constData();
    EXPECT_EQ(updates.last().uri, QStringLiteral("application://vidorra.desktop"));
}

// A new recording suspends the run, which saves its state; after the
// recording the same run continues from that state and ends in a package
// like that of an uninterrupted run. Local copies are kept on request.
TEST_F(ProcessingHandOffTest, ARecordingSuspendsProcessingWhichThenContinuesWhereItStopped)
{
    Preferences().setKeepLocalCopies(true);
    StoredRecording recording(60);
    recording.queue(QStringLiteral("Suspended"));
    MainWindow window;
    UploadPackage *package = window.uploads()->packageList().first();
    ASSERT_TRUE(runUnderWay(package));
    startRecording(window);
    ASSERT_TRUE(waitFor([&] { return !window.currentProcessingPackage(); }, 60000));
    ASSERT_EQ(package->state(), P::processing);
    EXPECT_FALSE(package->restoreState().isEmpty());
    EXPECT_FALSE(package->crashGuard());
    const int suspendedAt = package->postProcessProgress();
    EXPECT_GE(suspendedAt, 10);
    QTest::qWait(1500); // nothing is processed while the recording runs
    EXPECT_EQ(package->state(), P::processing);
    EXPECT_FALSE(window.currentProcessingPackage());

    endRecording(window);
    ASSERT_TRUE(waitFor([&] { return window.currentProcessingPackage() == package; }, 10000));
    ASSERT_TRUE(packagedInWhole(package, recording));
    EXPECT_TRUE(QFileInfo::exists(recording.rawVideo));
    EXPECT_TRUE(QFileInfo::exists(QDir(recording.folder).filePath(QStringLiteral("waypoints.xml"))));
}

// Processing is asked to go on while its suspension is still under way (the
// upload service answering a new recording's requests before the run has
// stopped): the run stops, reports its state and goes on at once instead of
// standing still until something else comes along.
TEST_F(ProcessingHandOffTest, ProcessingAskedToGoOnWhileItIsSuspendingGoesOnOnceItHasStopped)
{
    StoredRecording recording(60);
    recording.queue(QStringLiteral("Hurried"));
    MainWindow window;
    UploadPackage *package = window.uploads()->packageList().first();
    ASSERT_TRUE(runUnderWay(package));
    ASSERT_EQ(window.currentProcessingPackage(), package);

    startRecording(window);
    endRecording(window);
    ASSERT_TRUE(waitFor([&] { return !package->restoreState().isEmpty(); }, 60000)) << "the run did not suspend";
    EXPECT_TRUE(waitFor([&] { return window.currentProcessingPackage() == package; }, 10000))
        << "processing did not go on after the suspension";
    EXPECT_TRUE(packagedInWhole(package, recording));
}

// The program ended while the package was being written: the stored state
// still says it waits for assembly, and a partial archive lies beside the
// final name. At the next start the package is assembled again, and only a
// whole archive ends up under the final name.
TEST_F(ProcessingHandOffTest, AnAssemblyCutShortIsDoneAgainAtTheNextStart)
{
    Preferences().setKeepLocalCopies(true);
    StoredRecording recording(20);
    recording.queue(QStringLiteral("Cut short"));
    const QString zipPath = recording.file(QStringLiteral("package.zip"));
    {
        MainWindow window;
        UploadPackage *package = window.uploads()->packageList().first();
        ASSERT_TRUE(waitFor([&] { return package->state() == P::readyToUpload || package->needsRepair(); }, 240000));
        ASSERT_EQ(package->state(), P::readyToUpload);
        // Back to the moment before the archive was renamed into place.
        package->setState(P::readyToAssemble);
        const QByteArray whole = TestSupport::readFile(zipPath);
        ASSERT_TRUE(QFile::remove(zipPath));
        ASSERT_TRUE(TestSupport::writeFile(zipPath + QStringLiteral(".part"), whole.left(whole.size() / 2)));
    }
    MainWindow restarted;
    UploadPackage *package = restarted.uploads()->packageList().first();
    ASSERT_TRUE(waitFor([&] { return package->state() == P::readyToUpload; }, 60000))
        << P::stateName(package->state()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(zipPath + QStringLiteral(".part")));
    const PackageArchiveCheck::Result check =
        PackageArchiveCheck::check(zipPath, recording.root.filePath(QStringLiteral("out")));
    EXPECT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
}
