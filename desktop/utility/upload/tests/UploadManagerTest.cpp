/*
 * Runs a real UploadManager over real session folders and the program's settings file, and checks
 * what it lists, stores, signals and computes. The fixture empties the stored queue, a helper
 * builds packages in a chosen state, and the tests then call the manager or change a package and
 * look at the results. What must persist is checked in two ways: by parsing the settings file
 * afresh while the manager still lives, or by ending the manager and starting a second one on the
 * same settings. Because the settings are shared by the tests and by the cases inside a test, the
 * queue has to be emptied before a new manager is made for a new case.
 */
#include "upload/UploadManager.h"

#include "core/ApplicationSettings.h"
#include "core/ErrorLog.h"
#include "testsupport/TestSupport.h"
#include "support/SessionFolder.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using P = UploadPackage;

// Every test starts from an empty queue in the program's settings.
class UploadManagerTest : public ::testing::Test
{
protected:
    // Removing the whole group drops the queue, the next untitled number and the pause flag
    // together. Tests that loop over cases call this again by hand, since the framework runs it
    // just once per test. It leaves the session folders of earlier cases in place.
    void SetUp() override
    {
        ApplicationSettings settings;
        settings.remove(QStringLiteral("Packages"));
        settings.sync();
    }

    // A listed package over its own session folder, in a state.
    UploadPackage *addPackage(UploadManager &manager, P::State state, const QString &title = QString())
    {
        // Pushed before the package is made, so back() is the folder of the package added last and
        // the folders stand in the order of the calls. Holding them by pointer lets the vector
        // grow without moving a folder object.
        sessions.push_back(std::make_unique<SessionFolder>());
        UploadPackage *package = manager.createPackage();
        sessions.back()->fill(*package);
        package->setTitle(title);
        package->setState(state);
        // An EXPECT and not an ASSERT, because a fatal assertion can only be used in a function
        // that returns void.
        EXPECT_TRUE(manager.addPackage(package));
        return package;
    }

    // The settings as the next program run reads them: parsed afresh from
    // the file.
    static std::unique_ptr<QSettings> storedSettings()
    {
        // Used only to learn the file's path. The group opened below is the one the program's keys
        // live under, so callers can write keys such as Packages/nextUntitled without the prefix.
        ApplicationSettings current;
        auto settings = std::make_unique<QSettings>(current.fileName(), QSettings::IniFormat);
        settings->beginGroup(QStringLiteral("1.0"));
        return settings;
    }

    // Gives one field of each stored package, in queue order. A missing field yields an empty
    // string and still counts, so the size of the result is also the stored length of the queue.
    static QStringList storedValues(const char *key)
    {
        auto settings = storedSettings();
        QStringList values;
        // Both array calls count from zero here, although the elements in the file are numbered
        // from one.
        const int count = settings->beginReadArray(QStringLiteral("Packages/List"));
        for (int i = 0; i < count; ++i) {
            settings->setArrayIndex(i);
            values.append(settings->value(QLatin1String(key)).toString());
        }
        settings->endArray();
        return values;
    }

    // Belongs to the fixture, so the folders outlive the managers, which are locals of the test
    // bodies.
    std::vector<std::unique_ptr<SessionFolder>> sessions;
};

} // namespace

// Only a package without a title takes a number. The third one brings its own title and leaves the
// counter alone.
TEST_F(UploadManagerTest, UntitledRecordingsAreNumberedAndTheNumberIsKept)
{
    UploadManager manager;
    QSignalSpy added(&manager, &UploadManager::packageAdded);
    UploadPackage *first = addPackage(manager, P::readyToProcess);
    UploadPackage *second = addPackage(manager, P::readyToProcess);
    UploadPackage *named = addPackage(manager, P::readyToProcess, QStringLiteral("Gearbox"));
    EXPECT_EQ(first->title(), QStringLiteral("Untitled 1"));
    EXPECT_EQ(second->title(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(named->title(), QStringLiteral("Gearbox"));
    EXPECT_EQ(added.count(), 3);
    // What is stored is the next number to hand out: 1 and 2 are used, so 3 is in the file while
    // the manager is still alive.
    EXPECT_EQ(storedSettings()->value(QStringLiteral("Packages/nextUntitled")).toInt(), 3);

    // A null pointer and a package already listed are both refused, with no signal and no change
    // to the list.
    EXPECT_FALSE(manager.addPackage(nullptr));
    EXPECT_FALSE(manager.addPackage(first));
    EXPECT_EQ(manager.packageList().size(), 3);
    EXPECT_EQ(added.count(), 3);
}

// The stored text "many" cannot be read as a number, and numbering then begins at 1, as it does
// with no stored value.
TEST_F(UploadManagerTest, ANumberThatIsNotANumberStartsAtOne)
{
    {
        // The block ends this settings object, which writes its value out, before the manager is
        // constructed and reads it.
        ApplicationSettings settings;
        settings.setValue(QStringLiteral("Packages/nextUntitled"), QStringLiteral("many"));
    }
    UploadManager manager;
    EXPECT_EQ(manager.nextUntitledNumber(), 1);
}

// The stored count of the queue is one plain number that the settings guard
// cannot judge; "2147483647" once made a package for every index up to it
// and stopped the recorder at every start. A count above the elements the
// file holds is refused, named in the log with its key, and every element
// present is read; a count within them is read as Qt reads an array.
TEST_F(UploadManagerTest, AStoredCountIsBoundedByTheEntriesPresent)
{
    // Static, so that the folder with the log file stays until the process ends and not just until
    // this test does.
    static QTemporaryDir logDir;
    ErrorLog::instance(logDir.filePath(QStringLiteral("manager.log")));
    const QString logPath = logDir.filePath(QStringLiteral("manager.log"));
    // The count is kept as text because it is pasted into the file as it stands, which also allows
    // a value such as "many".
    const struct {
        const char *size;
        QStringList titles; // read back, in order
        bool refused;
    } cases[] = {
        {"2147483647", {QStringLiteral("A"), QStringLiteral("B")}, true},
        {"3", {QStringLiteral("A"), QStringLiteral("B")}, true},
        {"-1", {QStringLiteral("A"), QStringLiteral("B")}, true},
        {"many", {QStringLiteral("A"), QStringLiteral("B")}, true},
        {"2", {QStringLiteral("A"), QStringLiteral("B")}, false},
        {"1", {QStringLiteral("A")}, false},
        {"0", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Each case needs a queue of exactly two entries, so what the previous case left is
        // removed first.
        SetUp();
        {
            // This manager ends with the block, before the file is edited by hand, so it cannot
            // write its own count over the edited one.
            UploadManager manager;
            addPackage(manager, P::readyToUpload, QStringLiteral("A"));
            addPackage(manager, P::readyToUpload, QStringLiteral("B"));
        }
        const QString file = ApplicationSettings().fileName();
        // The file is changed as raw bytes. In the INI format a slash inside a key is written as a
        // backslash, hence the form of the searched text.
        QByteArray text = TestSupport::readFile(file);
        // Makes sure there is a line to replace. Without this check a changed file layout would
        // leave the count at 2 and the case would test nothing.
        ASSERT_TRUE(text.contains("Packages\\List\\size=2\n"));
        text.replace("Packages\\List\\size=2\n", QByteArray("Packages\\List\\size=") + c.size + '\n');
        ASSERT_TRUE(TestSupport::writeFile(file, text));
        // The log is shared by the cases, and a refused count in an earlier one has already put
        // the key there. Only text beyond this size belongs to the present case.
        const qsizetype logBefore = TestSupport::readFile(logPath).size();

        UploadManager restarted;
        QStringList titles;
        for (const UploadPackage *package : restarted.packageList())
            titles.append(package->title());
        // With "3" the two entries present come back as A and B. With "1" only A is read, although
        // the entry for B is still in the file.
        EXPECT_EQ(titles, c.titles);
        const QString log = QString::fromUtf8(TestSupport::readFile(logPath).mid(logBefore));
        EXPECT_EQ(log.contains(QStringLiteral("1.0/Packages/List/size")), c.refused) << log.toStdString();
    }
}

// The recording furthest along is processed first; among equals the
// earliest in the list; a package whose files are gone is passed over.
TEST_F(UploadManagerTest, NextPackageToProcessIsTheOneFurthestAlong)
{
    // The states are given in list order, and the expected index refers to that same order.
    struct Case {
        const char *name;
        std::vector<P::State> states;
        int expected; // index, -1 for none
    };
    // Taken together the cases rank assembling above readyToAssemble, that above
    // processingComplete, and that above readyToProcess. A package in processing also goes before
    // one in readyToProcess. Packages waiting for upload, failed in processing or fully uploaded
    // are not candidates.
    const Case cases[] = {
        {"processing complete before ready to process", {P::readyToProcess, P::processingComplete}, 1},
        {"assembling before everything", {P::readyToAssemble, P::processing, P::assembling}, 2},
        {"ready to assemble before processing complete", {P::processingComplete, P::readyToAssemble}, 1},
        {"a suspended run before a new one", {P::readyToProcess, P::processing}, 1},
        {"the earliest of equals", {P::readyToProcess, P::readyToProcess}, 0},
        {"nothing to process", {P::readyToUpload, P::processingFailed, P::uploadComplete}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        UploadManager manager;
        std::vector<UploadPackage *> packages;
        for (P::State state : c.states)
            packages.push_back(addPackage(manager, state));
        // Compares pointers, so among equal states it matters which package is returned and not
        // just that one is.
        EXPECT_EQ(manager.nextPackageToProcess(), c.expected < 0 ? nullptr : packages[size_t(c.expected)]);
    }

    SetUp();
    UploadManager manager;
    UploadPackage *broken = addPackage(manager, P::processingComplete);
    UploadPackage *waiting = addPackage(manager, P::readyToProcess);
    // The folder list still holds the folders of the earlier cases, so the index is taken from the
    // end: the last belongs to the waiting package, the one before it to the broken package. With
    // its file in place the broken one would win, as in the first case above.
    sessions[sessions.size() - 2]->remove(QStringLiteral("post-processed.webm"));
    EXPECT_EQ(manager.nextPackageToProcess(), waiting);
    // Asking for the next package is not a pure query: the one passed over is marked as failed on
    // the way.
    EXPECT_EQ(broken->state(), P::processingFailed);
}

// The queue, its order, its states and the pause survive a restart; loading
// validates each package with repair.
TEST_F(UploadManagerTest, TheQueueSurvivesARestart)
{
    // Paths are copied out as strings because the package pointers are not used beyond the first
    // manager's lifetime.
    QStringList folders;
    {
        UploadManager manager;
        addPackage(manager, P::readyToProcess, QStringLiteral("A"));
        UploadPackage *suspended = addPackage(manager, P::processing, QStringLiteral("B"));
        addPackage(manager, P::readyToUpload, QStringLiteral("C"));
        UploadPackage *failed = addPackage(manager, P::uploadFailed, QStringLiteral("D"));
        addPackage(manager, P::uploadComplete, QStringLiteral("E"));
        // Progress and error code are set after the packages were listed, so the test also covers
        // changes made to a package already in the queue.
        suspended->setPostProcessProgress(40);
        failed->setUploadErrorCode(3000);
        manager.pauseUploading();
        for (UploadPackage *package : manager.packageList())
            folders.append(package->directoryPath());
    }
    UploadManager restarted;
    // Fatal on purpose, since the loop and the checks below index five packages.
    ASSERT_EQ(restarted.packageList().size(), 5);
    const QStringList titles = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                                QStringLiteral("E")};
    // Four states return as they were. D went in as uploadFailed and comes back as readyToUpload,
    // yet its error code 3000 is still there, as checked below.
    const P::State states[] = {P::readyToProcess, P::processing, P::readyToUpload, P::readyToUpload, P::uploadComplete};
    for (int i = 0; i < 5; ++i) {
        UploadPackage *package = restarted.packageList().at(i);
        EXPECT_EQ(package->title(), titles[i]);
        EXPECT_EQ(package->state(), states[i]) << titles[i].toStdString();
        EXPECT_EQ(package->directoryPath(), folders[i]);
        // The new manager is the QObject parent of what it loads, so the restored packages are
        // deleted with it.
        EXPECT_EQ(package->parent(), &restarted);
    }
    EXPECT_EQ(restarted.packageList().at(1)->postProcessProgress(), 40);
    EXPECT_EQ(restarted.packageList().at(3)->uploadErrorCode(), 3000);
    EXPECT_TRUE(restarted.isUploadingPaused());
    // The five packages had titles, so no number was used up.
    EXPECT_EQ(restarted.nextUntitledNumber(), 1);

    // The restored packages report to the manager as new ones do.
    QSignalSpy changed(&restarted, &UploadManager::packageChanged);
    restarted.packageList().at(0)->setState(P::processing);
    EXPECT_EQ(changed.count(), 1);
}

// While the post-processor works on a package its crash guard is on disk,
// so that a program that ends during processing finds the package failed
// rather than trying it again blindly.
TEST_F(UploadManagerTest, TheCrashGuardOfAPackageInProcessingIsStored)
{
    {
        UploadManager manager;
        UploadPackage *package = addPackage(manager, P::readyToProcess);
        package->setState(P::processing);
        // Read from the file while the manager is alive, which shows that the change of state
        // alone causes the write, not the manager's end.
        EXPECT_EQ(storedValues("state"), QStringList(QStringLiteral("processing")));
        package->setCrashGuard(true);
        EXPECT_EQ(storedValues("crashGuard"), QStringList(QStringLiteral("true")));
    }
    // The stored pair of processing and a set guard turns into processingFailed on loading.
    // Without the guard, a package in processing keeps its state, as package B does in the restart
    // test.
    UploadManager restarted;
    ASSERT_EQ(restarted.packageList().size(), 1);
    EXPECT_EQ(restarted.packageList().at(0)->state(), P::processingFailed);
}

// A repeated call finds the state already reached and emits nothing, so two calls give one signal
// in each direction. The flag is read from the file after each pair.
TEST_F(UploadManagerTest, PauseAndResumeAreSignalledOnceAndStored)
{
    UploadManager manager;
    QSignalSpy paused(&manager, &UploadManager::uploadingPaused);
    QSignalSpy resumed(&manager, &UploadManager::uploadingResumed);
    manager.pauseUploading();
    manager.pauseUploading();
    EXPECT_EQ(paused.count(), 1);
    EXPECT_TRUE(storedSettings()->value(QStringLiteral("Packages/uploadingPaused")).toBool());
    manager.resumeUploading();
    manager.resumeUploading();
    EXPECT_EQ(resumed.count(), 1);
    EXPECT_FALSE(storedSettings()->value(QStringLiteral("Packages/uploadingPaused")).toBool());
}

// Removal: the two signals around the list change, the files and folder go
// with the package, and a package that is not listed is left alone.
TEST_F(UploadManagerTest, RemovingAPackageTakesItsFilesButNothingElse)
{
    UploadManager manager;
    UploadPackage *kept = addPackage(manager, P::readyToUpload);
    UploadPackage *removed = addPackage(manager, P::readyToUpload);
    const QString removedFolder = removed->directoryPath();
    // This file lies under the session's root but outside the folder that belongs to the package.
    const QString outside = sessions.back()->root() + QStringLiteral("/beside.txt");
    ASSERT_TRUE(QFile(outside).open(QIODevice::WriteOnly));
    // The package now names a file outside its folder among its images. Removal must not follow
    // that path, even though the package lists it.
    removed->setRawImageFilePaths({removed->rawImageFilePaths().first(), outside});

    QList<int> sizesSeen;
    // The first signal comes while the package is still listed and the second once it is gone, so
    // the sizes seen are 2 and then 1. A listener that needs the package's place in the list has
    // to use the first.
    QObject::connect(&manager, &UploadManager::packageAboutToBeRemoved, [&](UploadPackage *package) {
        EXPECT_EQ(package, removed);
        sizesSeen.append(int(manager.packageList().size()));
    });
    QObject::connect(&manager, &UploadManager::packageRemoved, [&](UploadPackage *package) {
        EXPECT_EQ(package, removed);
        sizesSeen.append(int(manager.packageList().size()));
    });
    manager.removePackage(removed);
    EXPECT_EQ(sizesSeen, QList<int>({2, 1}));
    EXPECT_EQ(manager.packageList(), QList<UploadPackage *>({kept}));
    for (const QString &name : SessionFolder::fileNames())
        EXPECT_FALSE(QFileInfo::exists(removedFolder + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside));
    // The shorter queue is already in the file, so a restart would not bring the removed package
    // back.
    EXPECT_EQ(storedValues("state").size(), 1);

    // Lives on the stack and was never added, so the manager must neither delete it nor touch the
    // list. Null is accepted in the same way.
    UploadPackage stranger;
    manager.removePackage(&stranger);
    manager.removePackage(nullptr);
    EXPECT_EQ(manager.packageList().size(), 1);
}

// Clearing drops finished packages from the list and the settings but leaves the files on disk,
// unlike removePackage. The package waiting for upload stays listed.
TEST_F(UploadManagerTest, ClearingCompletedPackagesLeavesTheirFiles)
{
    UploadManager manager;
    UploadPackage *done = addPackage(manager, P::uploadComplete);
    UploadPackage *waiting = addPackage(manager, P::readyToUpload);
    addPackage(manager, P::uploadComplete);
    QSignalSpy removed(&manager, &UploadManager::packageRemoved);
    // Read beforehand, because the package should not be used once it has been cleared.
    const QString folder = done->directoryPath();
    manager.clearCompletedPackages();
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(manager.packageList(), QList<UploadPackage *>({waiting}));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/package.zip")));
    EXPECT_EQ(storedValues("state"), QStringList(QStringLiteral("readyToUpload")));
}

// A signal needs both a notification set on the package and a finished upload state. The quiet
// package lacks the first and the one in processing lacks the second, so one completion and one
// failure remain. In these two cases background and foreground both lead to a signal.
TEST_F(UploadManagerTest, NotificationsAreSentForPackagesThatOweThem)
{
    UploadManager manager;
    UploadPackage *completed = addPackage(manager, P::uploadComplete);
    UploadPackage *failed = addPackage(manager, P::uploadFailed);
    UploadPackage *quiet = addPackage(manager, P::uploadComplete);
    UploadPackage *processing = addPackage(manager, P::processing);
    completed->setUserNotification(P::background);
    failed->setUserNotification(P::foreground);
    processing->setUserNotification(P::foreground);
    Q_UNUSED(quiet);
    QSignalSpy completions(&manager, &UploadManager::packageUploadCompleted);
    QSignalSpy failures(&manager, &UploadManager::packageUploadFailed);
    manager.sendPackageUserNotifications();
    ASSERT_EQ(completions.count(), 1);
    EXPECT_EQ(completions.at(0).at(0).value<UploadPackage *>(), completed);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).value<UploadPackage *>(), failed);
}

// Of the two packages only the one in processing is put on hold, and clearing the hold returns it
// to processing. The waiting package keeps its state.
TEST_F(UploadManagerTest, RecordingSpaceHoldsAndReleasesOnlyPackagesInProcessing)
{
    UploadManager manager;
    UploadPackage *processing = addPackage(manager, P::processing);
    UploadPackage *waiting = addPackage(manager, P::readyToProcess);
    manager.setNeedsMoreSpace();
    EXPECT_EQ(processing->state(), P::processingNeedsMoreSpace);
    EXPECT_EQ(waiting->state(), P::readyToProcess);
    manager.clearNeedsMoreSpace();
    EXPECT_EQ(processing->state(), P::processing);
}

TEST_F(UploadManagerTest, RepairsAndProgressAreReportedForThePackage)
{
    UploadManager manager;
    UploadPackage *package = addPackage(manager, P::processing);
    QSignalSpy changed(&manager, &UploadManager::packageChanged);
    // The signal has more than one signature, so the one taking a package must be picked
    // explicitly.
    QSignalSpy repaired(&manager, qOverload<UploadPackage *>(&UploadManager::packageRepaired));
    package->setProcessingProgress(30);
    // One change of progress gives one signal that carries the package. It is counted before the
    // state changes below, which may add more.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<UploadPackage *>(), package);
    package->setState(P::processingFailed);
    package->repair();
    // Repairing the failed package puts it back at the start of processing and is announced once,
    // by its own signal.
    EXPECT_EQ(package->state(), P::readyToProcess);
    ASSERT_EQ(repaired.count(), 1);
    EXPECT_EQ(repaired.at(0).at(0).value<UploadPackage *>(), package);
}

// The upload rate is in bytes per second of what the service confirmed,
// also when fewer bytes than milliseconds went by; the time remaining
// follows from it. Bytes handed to the network move only the progress.
TEST_F(UploadManagerTest, TheUploadRateIsBytesPerSecond)
{
    UploadManager manager;
    UploadPackage *package = addPackage(manager, P::uploading);
    // The numbers used below: 100000 bytes in total, chunks of 40000, and one chunk already
    // confirmed.
    SessionFolder::writePackageFile(*package, 100000);
    // Nothing answers there; the test looks only at what the slots compute.
    package->setUploadUrl(QUrl(QStringLiteral("http://127.0.0.1:9/upload")));
    package->setUploadToken(QStringLiteral("token"));
    package->setUploadChunkSize(40000);
    package->setUploadChunksSent(1);

    // A chunk's bytes sent quickly into the socket say nothing of the rate.
    manager.sendChunkProgress(QUrl(), 3, 10000, package);
    // The confirmed 40000 bytes and the 10000 just handed over make 50 percent of 100000. The rate
    // stays 0, and -1 means that no estimate exists.
    EXPECT_EQ(package->uploadRate(), 0);
    EXPECT_EQ(package->timeRemaining(), -1);
    EXPECT_EQ(package->uploadProgress(), 50);

    // A chunk of 40000 bytes in 80000 ms is 40000 * 1000 / 80000 = 500 bytes per second; dividing
    // before multiplying would give 0. In 3 ms it is 13333333. In 50000000 ms it is 0.8, cut to 0,
    // and with no rate there is no estimate instead of a division by zero.
    const struct
    {
        const char *name;
        int elapsedMs;
        int rate;
        int remaining;
    } cases[] = {
        {"fewer bytes than milliseconds", 80000, 500, (100000 - 80000) / 500},
        {"a fast chunk keeps its precision", 3, 13333333, 0},
        {"under a byte per second gives no estimate", 50000000, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        package->setUploadChunksSent(1);
        package->setRequestPending(true);
        // The lines above put the package back to one chunk sent with a request pending, so each
        // success counts as the second chunk: 80000 bytes confirmed, 80 percent, and 20000 left.
        // At 500 bytes per second that takes 40 seconds.
        manager.sendChunkSucceeded(QUrl(), c.elapsedMs, false, package);
        EXPECT_EQ(package->uploadRate(), c.rate);
        EXPECT_EQ(package->timeRemaining(), c.remaining);
        EXPECT_EQ(package->uploadProgress(), 80);
    }
}
