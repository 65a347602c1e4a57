/*
 * Checks how a package's state and its files on disk keep in step, and that deleting a package's
 * files stays inside its folder. Most tests let a SessionFolder put real files on disk and fill an
 * UploadPackage that refers to them, then set a state, delete or add files, make one call and
 * compare the return value, the state, the signals and what is left on disk. The table tests build
 * a new package and folder for each row, so one row's deletions can't reach the next. Signal spies
 * are attached after the setup, which keeps the setup's own state changes out of the counts.
 */
#include "upload/UploadPackage.h"

#include "support/SessionFolder.h"
#include "testsupport/TestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using P = UploadPackage;

// Turns the recorded stateChanged emissions into a plain list. The spy holds one argument list per
// emission, so order and repeats survive, and a state passed through on the way to another stays
// visible. No emission gives an empty list.
std::vector<P::State> statesSeen(const QSignalSpy &spy)
{
    std::vector<P::State> states;
    for (const QList<QVariant> &args : spy)
        states.push_back(P::State(args.at(0).toInt()));
    return states;
}

// Spells the states out by name for the failure message, since a bare vector of enum values would
// say little. An empty list gives empty text.
std::string describe(const std::vector<P::State> &states)
{
    std::string text;
    for (P::State s : states)
        text += P::stateName(s).toStdString() + " ";
    return text;
}

// Stands in for the desktop's file manager and keeps the addresses it is handed. QDesktopServices
// finds the slot by its name, so renaming open means changing the string passed to setUrlHandler
// too. Q_OBJECT in a .cpp file is also why the .moc file is included at the end.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Pins down the walk back through the stages: a lost package file leads to assemblyFailed, lost
// processed files to processingFailed, lost raw files to missingFiles. The whole path is compared,
// not just the end, because a listener sees each step.
TEST(UploadPackageValidation, StateFollowsTheFilesOnDisk)
{
    const QString png = QStringLiteral("00000001.png");
    const QString raw = QStringLiteral("tessaline_capture.rle");
    const QString rawWaypoints = QStringLiteral("waypoints_capture.xml");
    const QString video = QStringLiteral("post-processed.webm");
    const QString inputLog = QStringLiteral("keyboard_events.json");
    const QString zip = QStringLiteral("package.zip");
    // The result says whether the package can still be used, not whether it was intact: it is
    // false in the rows that end in missingFiles or notFound, and true even where the state drops
    // to processingFailed.
    struct Row {
        const char *name;
        P::State start;
        bool crashGuard;
        bool repair;
        QStringList deleted;
        bool result;
        std::vector<P::State> changes; // every stateChanged, in order
    };
    // Example: readyToUpload with the zip and the input log deleted goes to assemblyFailed first.
    // Repair then looks for the processed files, finds the log gone and goes on to
    // processingFailed. The raw recording is still there, so the walk stops and the result is
    // true. A set crash guard holds repair back: uploadFailed stays as it is, while without the
    // guard it returns to readyToUpload. The last two rows lose three files and change nothing, so
    // those states don't depend on them.
    const Row rows[] = {
        {"complete processing", P::processing, false, true, {}, true, {}},
        {"raw waypoints missing", P::preparing, false, true, {rawWaypoints}, false, {P::missingFiles}},
        {"raw video missing while failed", P::processingFailed, false, true, {raw}, false, {P::missingFiles}},
        {"crash during processing, repair ignored", P::processing, true, true, {}, true, {P::processingFailed}},
        {"processed video lost", P::processingComplete, false, false, {video}, true, {P::processingFailed}},
        {"processed and raw video lost", P::processingComplete, false, false, {video, raw}, false,
         {P::processingFailed, P::missingFiles}},
        {"image lost before assembly", P::readyToAssemble, false, true, {png}, false, {P::missingFiles}},
        {"input log lost before assembly", P::assembling, false, false, {inputLog}, true, {P::processingFailed}},
        {"assembly failed, no repair", P::assemblyFailed, false, false, {}, true, {}},
        {"assembly failed, repaired", P::assemblyFailed, false, true, {}, true, {P::readyToAssemble}},
        {"package file lost while uploading", P::uploading, false, false, {zip}, true, {P::assemblyFailed}},
        {"package file lost while uploading, repaired", P::uploading, false, true, {zip}, true,
         {P::assemblyFailed, P::readyToAssemble}},
        {"package and processed files lost", P::readyToUpload, false, true, {zip, inputLog}, true,
         {P::assemblyFailed, P::processingFailed}},
        {"upload failed, no repair", P::uploadFailed, false, false, {}, true, {}},
        {"upload failed, repaired", P::uploadFailed, false, true, {}, true, {P::readyToUpload}},
        {"upload failed with a crash guard", P::uploadFailed, true, true, {}, true, {}},
        {"missing, no repair", P::notFound, false, false, {}, false, {}},
        {"missing, package file back", P::notFound, false, true, {}, true, {P::assemblyComplete}},
        {"missing files, processed files back", P::missingFiles, false, true, {zip}, true,
         {P::assemblyFailed, P::readyToAssemble}},
        {"missing files, still missing", P::missingFiles, false, true, {zip, video, raw}, false,
         {P::assemblyFailed, P::processingFailed, P::missingFiles}},
        {"needs more space", P::processingNeedsMoreSpace, false, true, {raw, video, zip}, true, {}},
        {"upload complete", P::uploadComplete, false, true, {raw, video, zip}, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionFolder session;
        UploadPackage package;
        session.fill(package);
        package.setState(row.start);
        package.setCrashGuard(row.crashGuard);
        // The files go after fill and setState, so validate meets a package that still names them.
        // The assertion catches a misspelt name, which would otherwise leave the row testing an
        // intact folder.
        for (const QString &name : row.deleted)
            ASSERT_TRUE(session.remove(name));
        // Created only now, so that setState above isn't recorded as a change made by validate.
        QSignalSpy changes(&package, &UploadPackage::stateChanged);
        EXPECT_EQ(package.validate(row.repair), row.result);
        EXPECT_EQ(statesSeen(changes), row.changes) << describe(statesSeen(changes));
    }
}

// With the folder gone, the upload counters are the only evidence left. Sent chunks times chunk
// size must reach the package size: 40 * 262144 = 10 485 760 is enough for 10 000 000, 38 * 262144
// = 9 961 472 is not. Even then the package becomes complete only when repair is asked for.
TEST(UploadPackageValidation, MissingFolder)
{
    struct Row {
        const char *name;
        P::State start;
        bool repair;
        int chunksSent;
        bool result;
        P::State end;
    };
    // 40 chunks of 256 KiB cover 10 000 000 bytes; 38 do not.
    const Row rows[] = {
        {"uploaded, repaired", P::uploading, true, 40, true, P::uploadComplete},
        {"uploaded, no repair", P::uploading, false, 40, false, P::notFound},
        {"not all chunks sent", P::uploadFailed, true, 38, false, P::notFound},
        {"already complete", P::uploadComplete, false, 0, true, P::uploadComplete},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The temporary folder exists, but the subfolder given to the package is never created.
        QTemporaryDir root;
        UploadPackage package;
        package.setDirectoryPath(QDir(root.path()).filePath(QStringLiteral("deleted-session")));
        package.setState(row.start);
        package.setUploadUrl(QUrl(QStringLiteral("https://upload.example.test/u/1")));
        package.setUploadToken(QStringLiteral("token"));
        package.setProgress(100);
        package.setPackageSize(10000000);
        package.setUploadChunkSize(262144);
        package.setUploadChunksSent(row.chunksSent);
        EXPECT_EQ(package.validate(row.repair), row.result);
        EXPECT_EQ(package.state(), row.end);
        // Completing the upload this way must also drop the token and the chunk count. The row
        // that starts out complete is left out, as it makes no such transition.
        if (row.end == P::uploadComplete && row.start != P::uploadComplete) {
            EXPECT_TRUE(package.uploadToken().isEmpty());
            EXPECT_EQ(package.uploadChunksSent(), 0);
        }
    }

    // No folder at all is not the working folder.
    UploadPackage unset;
    unset.setState(P::readyToProcess);
    // QDir takes an empty path for the current directory, which does exist, so a plain existence
    // check would wrongly find a folder here.
    EXPECT_FALSE(unset.validate(true));
    EXPECT_EQ(unset.state(), P::notFound);
}

// Covers repair() as a whole: the end state, whether the repaired signal is sent, and what happens
// to the crash guard and the saved restore state.
TEST(UploadPackageRepair, RepairWalksBackToAUsableState)
{
    struct Row {
        const char *name;
        P::State start;
        QStringList deleted;
        P::State end;
        // Tells whether the package counts as usable afterwards, not whether something changed:
        // readyToUpload and processing keep their state and still send the signal once.
        bool repairedSignal;
    };
    const Row rows[] = {
        {"failed processing starts again", P::processingFailed, {}, P::readyToProcess, true},
        {"failed processing without its raw video", P::processingFailed, {QStringLiteral("tessaline_capture.rle")},
         P::missingFiles, false},
        {"missing package file found again", P::notFound, {}, P::assemblyComplete, true},
        {"missing package file, processed files there", P::missingFiles, {QStringLiteral("package.zip")},
         P::readyToAssemble, true},
        {"nothing to repair", P::readyToUpload, {}, P::readyToUpload, true},
        // Refused: a failed upload is retried, not repaired; a run still in
        // processing keeps its guard and its saved state.
        {"failed upload is left to retry", P::uploadFailed, {}, P::uploadFailed, false},
        {"running processing is left alone", P::processing, {}, P::processing, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionFolder session;
        UploadPackage package;
        session.fill(package);
        package.setState(row.start);
        package.setCrashGuard(true);
        package.setRestoreState({{QStringLiteral("final video processed"), QStringLiteral("0:00:01+00@10")}});
        // Only the two processing states go in with the guard set. The others must have it
        // cleared, as a set guard keeps validate from repairing. The restore state stays in place
        // for every row.
        if (row.start != P::processingFailed && row.start != P::processing)
            package.setCrashGuard(false);
        for (const QString &name : row.deleted)
            ASSERT_TRUE(session.remove(name));
        QSignalSpy repaired(&package, &UploadPackage::repaired);
        package.repair();
        EXPECT_EQ(package.state(), row.end) << P::stateName(package.state()).toStdString();
        EXPECT_EQ(repaired.count(), row.repairedSignal ? 1 : 0);
        // A failed run must lose both guard and restore state, or the next run would pick up
        // leftovers of the failed one. This holds even in the row that ends in missingFiles.
        if (row.start == P::processingFailed) {
            EXPECT_FALSE(package.crashGuard());
            EXPECT_TRUE(package.restoreState().isEmpty());
        } else if (row.start == P::processing) {
            EXPECT_TRUE(package.crashGuard());
            EXPECT_FALSE(package.restoreState().isEmpty());
        }
    }
}

// Assembly asked for in processingComplete is refused without touching the state. From
// assemblyFailed, repair() gets past that by itself and has finished by the time it returns, since
// the state is read straight away.
TEST(UploadPackageRepair, FailedAssemblyIsAssembledAgainOnlyFromReadyToAssemble)
{
    SessionFolder session;
    UploadPackage package;
    session.fill(package);
    package.setState(P::processingComplete);
    EXPECT_FALSE(package.assemblePackage(QString()));
    EXPECT_EQ(package.state(), P::processingComplete);

    package.setState(P::assemblyFailed);
    QSignalSpy repaired(&package, &UploadPackage::repaired);
    package.repair();
    // Whatever the outcome, the package ends usable or offered for repair again.
    EXPECT_TRUE(package.state() == P::readyToUpload || package.state() == P::assemblyFailed);
    // The signal must agree with the outcome: one if the package became readyToUpload, none if
    // assembly failed again.
    EXPECT_EQ(repaired.count(), package.state() == P::readyToUpload ? 1 : 0);
}

// Separates the two removals: removeFiles spares the package file, removeAllFiles takes it as well
// and then the folder, once that is empty.
TEST(UploadPackageFiles, RemoveFilesTakesTheRecordingAndItsLeftOverSoundsOnly)
{
    SessionFolder session;
    UploadPackage package;
    session.fill(package);
    session.remove(QStringLiteral("waypoints.xml")); // missing counts as gone
    session.write(QStringLiteral("silence-1.wav"));
    session.write(QStringLiteral("tmp_audio.wav"));
    session.write(QStringLiteral("notes.txt"));
    // A directory whose name looks like a left-over sound; the sweep must go by file type as well
    // as by name.
    QDir(session.path()).mkdir(QStringLiteral("folder.wav"));

    EXPECT_TRUE(package.removeFiles());
    // Sorted by name, because the lists are compared in order.
    const QStringList left = QDir(session.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{QStringLiteral("folder.wav"), QStringLiteral("notes.txt"),
                                 QStringLiteral("package.zip")}));

    // Everything: the package file too; the folder stays while it holds
    // something that is not the package's.
    EXPECT_TRUE(package.removeAllFiles());
    EXPECT_FALSE(session.exists(QStringLiteral("package.zip")));
    EXPECT_TRUE(session.exists(QStringLiteral("notes.txt")));

    // With the two foreign entries gone, nothing keeps the folder any more. The package's own
    // files were removed earlier, so this last call also shows that a repeated removal still
    // succeeds.
    QFile::remove(session.file(QStringLiteral("notes.txt")));
    QDir(session.path()).rmdir(QStringLiteral("folder.wav"));
    EXPECT_TRUE(package.removeAllFiles());
    EXPECT_FALSE(QFileInfo::exists(session.path()));
}

// The raw list, when it has entries, is used instead of the image list, not along with it; the
// image list gets its turn once the raw one is empty. The entries also differ in form: one is an
// absolute path, the other a bare name resolved against the package folder.
TEST(UploadPackageFiles, ImageRemovalPrefersTheRawList)
{
    SessionFolder session;
    session.write(QStringLiteral("00000002.png"));
    UploadPackage package;
    session.fill(package);
    package.setRawImageFilePaths({session.file(QStringLiteral("00000002.png"))});
    package.setImageFilePaths({QStringLiteral("00000001.png")});
    EXPECT_TRUE(package.removeImageFiles());
    EXPECT_FALSE(session.exists(QStringLiteral("00000002.png")));
    EXPECT_TRUE(session.exists(QStringLiteral("00000001.png")));

    package.setRawImageFilePaths({});
    EXPECT_TRUE(package.removeImageFiles());
    EXPECT_FALSE(session.exists(QStringLiteral("00000001.png")));
}

// Each row points one path of an otherwise normal package at a file outside its folder.
// removeAllFiles must report failure and leave that file alone.
TEST(UploadPackageFiles, NothingOutsideThePackageFolderIsEverRemoved)
{
    struct Row {
        const char *name;
        // Sets up the package; `outside` is a folder beside the session.
        std::function<void(UploadPackage &, const SessionFolder &, const QString &outside)> setUp;
        bool result;
    };
    const Row rows[] = {
        {"a path climbing out of the folder",
         [](UploadPackage &p, const SessionFolder &, const QString &) {
             p.setEditLogPath(QStringLiteral("../outside/victim.txt"));
         },
         false},
        {"an absolute path elsewhere",
         [](UploadPackage &p, const SessionFolder &, const QString &outside) {
             p.setRawImageFilePaths({QDir(outside).filePath(QStringLiteral("victim.txt"))});
         },
         false},
        {"a path through a link that leaves the folder",
         [](UploadPackage &p, const SessionFolder &s, const QString &outside) {
             // The path starts with the session folder and has no "..", so comparing text would
             // accept it; only resolving the link shows that it leads outside.
             QFile::link(outside, s.file(QStringLiteral("escape")));
             p.setProcessedInputLogPath(s.file(QStringLiteral("escape/victim.txt")));
         },
         false},
        {"a folder that is not set",
         [](UploadPackage &p, const SessionFolder &, const QString &outside) {
             p.setDirectoryPath(QString());
             p.setRawImageFilePaths({QDir(outside).filePath(QStringLiteral("victim.txt"))});
         },
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionFolder session;
        // The name matters: the first row spells it out in "../outside/victim.txt", which is
        // relative to the session folder.
        const QString outside = QDir(session.root()).filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        ASSERT_TRUE(TestSupport::writeFile(QDir(outside).filePath(QStringLiteral("victim.txt")), "keep"));
        // No row names this file. It is there for the sweep of left-over sounds, which must not
        // reach a neighbouring folder either.
        ASSERT_TRUE(TestSupport::writeFile(QDir(outside).filePath(QStringLiteral("victim.wav")), "keep"));
        UploadPackage package;
        session.fill(package);
        // Runs after fill, so that the row's path replaces the one fill may have set.
        row.setUp(package, session, outside);
        EXPECT_EQ(package.removeAllFiles(), row.result);
        EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("victim.txt"))));
        EXPECT_TRUE(QFileInfo::exists(QDir(outside).filePath(QStringLiteral("victim.wav"))));
    }
}

TEST(UploadPackageFiles, APackageWithoutAFolderSweepsNothing)
{
    // The working folder holds sounds of its own; a package that never got
    // a folder, or whose folder is gone, must leave them.
    QTemporaryDir work;
    ASSERT_TRUE(TestSupport::writeFile(QDir(work.path()).filePath(QStringLiteral("voice.wav")), "keep"));
    ASSERT_TRUE(TestSupport::writeFile(QDir(work.path()).filePath(QStringLiteral("edits.txt")), "keep"));
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process. Until it is restored below, the checks
    // are EXPECT, not ASSERT: a failed ASSERT returns at once and would leave later tests in a
    // folder that is about to be deleted.
    ASSERT_TRUE(QDir::setCurrent(work.path()));

    UploadPackage unset;
    // Without a package folder this relative name would resolve to the file in the working folder.
    unset.setEditLogPath(QStringLiteral("edits.txt"));
    EXPECT_FALSE(unset.removeAllFiles());

    UploadPackage gone;
    gone.setDirectoryPath(QDir(work.path()).filePath(QStringLiteral("no-such-session")));
    // Climbs from the folder that doesn't exist to the real edits.txt beside it.
    gone.setEditLogPath(QStringLiteral("../edits.txt"));
    gone.removeAllFiles();

    QDir::setCurrent(previous);
    EXPECT_TRUE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("voice.wav"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(work.path()).filePath(QStringLiteral("edits.txt"))));
}

TEST(UploadPackageFiles, OpenFolderShowsTheSessionFolderOnly)
{
    UrlRecorder recorder;
    // Takes over file addresses for the whole process, so no real file manager opens during the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    SessionFolder session;
    UploadPackage package;
    session.fill(package);
    package.openFolder();
    UploadPackage unset;
    unset.openFolder();
    // Unregistered before the assertions, because a failed ASSERT_EQ leaves the function and would
    // skip it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Exactly one address: the package without a folder must not open anything. It has to be an
    // ASSERT, as at(0) below needs an entry.
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.at(0), QUrl::fromLocalFile(session.path()));
}

#include "UploadPackageValidationTest.moc"
