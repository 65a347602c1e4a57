/*
 * Checks UploadPackage in memory: which state changes it accepts, when it signals, how values
 * depend on the state, how names and numbers convert, and how file paths follow the session
 * folder. Most tests build a fresh package, force it into a state with setState, which skips the
 * life cycle rules, and then call the operation under test. Signal spies are created after that
 * preparation where only the operation's own signals should count. The tests that need real files
 * take them from a SessionFolder, and one uses a settings file.
 */
#include "upload/UploadPackage.h"

#include "core/TimeCode.h"
#include "support/SessionFolder.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace {

using P = UploadPackage;

// The states the loops below run through. A new state has to be added by hand, or those loops pass
// without covering it; the check that State(16) has no name would then need changing too.
constexpr P::State AllStates[] = {
    P::preparing,        P::readyToProcess,     P::processing,      P::processingNeedsMoreSpace,
    P::processingFailed, P::processingComplete, P::readyToAssemble, P::assembling,
    P::assemblyFailed,   P::assemblyComplete,   P::readyToUpload,   P::uploading,
    P::uploadFailed,     P::uploadComplete,     P::notFound,        P::missingFiles,
};

// A package put into a state without going through the life cycle.
void forceState(UploadPackage &package, P::State state)
{
    package.setState(state);
}

} // namespace

// Tries each of the five operations from each of the 16 states, 80 combinations. Only the one
// matching start state may have an effect; elsewhere the call has to leave the package as it was,
// without a signal.
TEST(UploadPackageLifeCycle, StateOperationsActOnlyFromTheirOwnState)
{
    struct Operation {
        const char *name;
        std::function<void(UploadPackage &)> apply;
        // The only state from which the operation acts.
        P::State from;
        P::State to;
        // Steps into a new waiting stage start again at 0. Running out of space and going on
        // afterwards are a pause within processing, so there the progress stays.
        bool resetsProgress;
    };
    const Operation operations[] = {
        {"setReadyToProcess", [](UploadPackage &p) { p.setReadyToProcess(); }, P::preparing, P::readyToProcess, true},
        {"setNeedsMoreSpace", [](UploadPackage &p) { p.setNeedsMoreSpace(); }, P::processing,
         P::processingNeedsMoreSpace, false},
        {"clearNeedsMoreSpace", [](UploadPackage &p) { p.clearNeedsMoreSpace(); }, P::processingNeedsMoreSpace,
         P::processing, false},
        {"setReadyToAssemble", [](UploadPackage &p) { p.setReadyToAssemble(); }, P::processingComplete,
         P::readyToAssemble, true},
        {"setReadyToUpload", [](UploadPackage &p) { p.setReadyToUpload(); }, P::assemblyComplete, P::readyToUpload,
         true},
    };
    for (const Operation &op : operations) {
        for (P::State state : AllStates) {
            SCOPED_TRACE(std::string(op.name) + " from " + P::stateName(state).toStdString());
            // A new package for each combination, since an operation that succeeds changes the
            // state for whatever comes after it.
            UploadPackage package;
            forceState(package, state);
            package.setProgress(55);
            package.setPackageSize(1234);
            // Created after the setup, so that the signal from forcing the state is not counted.
            QSignalSpy changes(&package, &UploadPackage::stateChanged);
            op.apply(package);
            if (state == op.from) {
                EXPECT_EQ(package.state(), op.to);
                ASSERT_EQ(changes.count(), 1);
                EXPECT_EQ(changes.at(0).at(0).toInt(), int(op.to));
                // 55 was set above, so either outcome is distinct: 0 shows a reset and 55 shows
                // that the value was left alone.
                EXPECT_EQ(package.progress(), op.resetsProgress ? 0 : 55);
            } else {
                EXPECT_EQ(package.state(), state);
                EXPECT_EQ(changes.count(), 0);
                EXPECT_EQ(package.progress(), 55);
                // Matters for setReadyToProcess, which works out the size from the raw files. A
                // refused call must not replace 1234. The accepted case is left to the next test,
                // as the size may change there.
                EXPECT_EQ(package.packageSize(), 1234);
            }
        }
    }
}

// Uses real files with sizes that differ in each decimal place, so a wrong sum shows which file
// was left out or counted by mistake.
TEST(UploadPackageLifeCycle, ReadyToProcessSumsTheRawFilesAMissingOneCountingZero)
{
    SessionFolder session;
    session.write(QStringLiteral("input-events.evt"), QByteArray(100, 'e'));
    session.write(QStringLiteral("tessaline_capture.rle"), QByteArray(2000, 'v'));
    session.write(QStringLiteral("tessaline_capture_audio.wav"), QByteArray(300, 'a'));
    session.write(QStringLiteral("waypoints_capture.xml"), QByteArray(40, 'w'));
    // Makes sure that the file is absent while the package still has its path, which is the
    // missing file the sum has to accept.
    session.remove(QStringLiteral("waypoints_capture_extra.xml"));
    // Not counted: the edit list and the images.
    session.write(QStringLiteral("raw_video_edits.txt"), QByteArray(5000, 'x'));

    UploadPackage package;
    // Gives the package the paths of the session, which setReadyToProcess needs to find the files.
    session.fill(package);
    package.setProgress(30);
    package.setReadyToProcess();
    // 100 + 2000 + 300 + 40 = 2440, and 0 for the missing file. Counting the edit list would give
    // 7440.
    EXPECT_EQ(package.packageSize(), 2440);
    EXPECT_EQ(package.progress(), 0);
    EXPECT_EQ(package.state(), P::readyToProcess);
}

// Listeners hear of a state only when it differs from the current one. A new package is already
// preparing, so setting that is silent, and the second uploading is silent too.
TEST(UploadPackageLifeCycle, SetStateSignalsOnlyChanges)
{
    UploadPackage package;
    QSignalSpy changes(&package, &UploadPackage::stateChanged);
    package.setState(P::preparing);
    EXPECT_EQ(changes.count(), 0);
    package.setState(P::uploading);
    package.setState(P::uploading);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), int(P::uploading));
}

// The counterpart to the test above: these two setters emit stateChanged although the state stays
// the same, because that signal is how listeners learn that there is something to save.
TEST(UploadPackageLifeCycle, CrashGuardAndRestoreStateAnnounceTheUnchangedStateSoListenersSave)
{
    UploadPackage package;
    package.setState(P::processing);
    // Created after the change to processing, so the three signals below come from the setters
    // alone.
    QSignalSpy changes(&package, &UploadPackage::stateChanged);
    package.setCrashGuard(true);
    package.setRestoreState({{QStringLiteral("final video processed"), QStringLiteral("0:00:01+00@10")}});
    package.setCrashGuard(true);
    // One for each call, including the second setCrashGuard(true), which changes nothing. The
    // setter does not compare with the old value.
    ASSERT_EQ(changes.count(), 3);
    for (const QList<QVariant> &args : changes)
        EXPECT_EQ(args.at(0).toInt(), int(P::processing));
    EXPECT_TRUE(package.crashGuard());
    // The setter takes an incomplete map as it is. The demand for all five keys applies only when
    // a record is restored.
    EXPECT_EQ(package.restoreState().size(), 1);
}

// Processing and upload progress share one stored value, so each setter has to ignore calls
// outside its own state. A late report from one stage would otherwise overwrite the progress of
// the other.
TEST(UploadPackageLifeCycle, ProgressSettersActOnlyInTheirStateAndOnChange)
{
    struct Case {
        const char *name;
        P::State state;
        // Chooses the setter: true for setUploadProgress, false for setProcessingProgress.
        bool upload;
        // Either 0 or 1 for two equal calls, since the second brings no change.
        int expectedSignals;
    };
    const Case cases[] = {
        {"processing progress while processing", P::processing, false, 1},
        {"processing progress while ready to process", P::readyToProcess, false, 0},
        {"processing progress while uploading", P::uploading, false, 0},
        {"upload progress while uploading", P::uploading, true, 1},
        {"upload progress while processing", P::processing, true, 0},
        {"upload progress after a failed upload", P::uploadFailed, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UploadPackage package;
        package.setState(c.state);
        QSignalSpy progress(&package, &UploadPackage::progressChanged);
        // The same value twice: in the right state the first call signals and the second does not;
        // in a wrong state both are ignored.
        for (int i = 0; i < 2; ++i)
            c.upload ? package.setUploadProgress(40) : package.setProcessingProgress(40);
        ASSERT_EQ(progress.count(), c.expectedSignals);
        if (c.expectedSignals) {
            EXPECT_EQ(progress.at(0).at(0).toInt(), 40);
            EXPECT_EQ(package.progress(), 40);
        } else {
            // The ignored value must not be stored either, or it would appear once the state
            // changes.
            EXPECT_EQ(package.progress(), 0);
        }
    }
}

// Unlike the setters above, this one signals even for an equal value: two calls with 0 give two
// signals. It also works in the initial state, with no processing running.
TEST(UploadPackageLifeCycle, PostProcessProgressAlwaysSignals)
{
    UploadPackage package;
    QSignalSpy progress(&package, &UploadPackage::progressChanged);
    package.setPostProcessProgress(0);
    package.setPostProcessProgress(0);
    EXPECT_EQ(progress.count(), 2);
    EXPECT_EQ(package.postProcessProgress(), 0);
}

// Outside uploading the getters give fixed values, -1 for an unknown time and 0 for the rate,
// whatever was set before.
TEST(UploadPackageLifeCycle, TimeRemainingAndRateCountOnlyWhileUploading)
{
    UploadPackage package;
    package.setTimeRemaining(30);
    package.setUploadRate(5000);
    EXPECT_EQ(package.timeRemaining(), -1);
    EXPECT_EQ(package.uploadRate(), 0);
    package.setState(P::uploading);
    package.setTimeRemaining(30);
    EXPECT_EQ(package.timeRemaining(), 30);
    // The rate was set before the upload and not again, so it was stored all along and its getter
    // merely held it back.
    EXPECT_EQ(package.uploadRate(), 5000);
}

// Lists what the state-dependent queries answer in each of the 16 states. A change to one of them
// should be made in this table first, as it shows the effect on the neighbouring states.
TEST(UploadPackageLifeCycle, QueriesByState)
{
    struct Row {
        P::State state;
        int processingProgress; // -1: the stored progress
        // The same marker applies here: -1 stands for the stored progress.
        int uploadProgress;
        bool missing;
        // Covers failed processing, failed assembly and both missing states. A failed upload is
        // not among them, as it can be retried without a repair.
        bool needsRepair;
    };
    // Processing progress is 0 before the work and after its failure, the stored value during it,
    // and 100 from then on. The two missing states differ from the rest: 0 for processing, yet 100
    // for the upload.
    const Row rows[] = {
        {P::preparing, 0, 0, false, false},
        {P::readyToProcess, 0, 0, false, false},
        {P::processing, -1, 0, false, false},
        {P::processingNeedsMoreSpace, -1, 0, false, false},
        {P::processingFailed, 0, 0, false, true},
        {P::processingComplete, 100, 0, false, false},
        {P::readyToAssemble, 100, 0, false, false},
        {P::assembling, 100, 0, false, false},
        {P::assemblyFailed, 100, 0, false, true},
        {P::assemblyComplete, 100, 0, false, false},
        {P::readyToUpload, 100, 0, false, false},
        {P::uploading, 100, -1, false, false},
        {P::uploadFailed, 100, -1, false, false},
        {P::uploadComplete, 100, 100, false, false},
        {P::notFound, 0, 100, true, true},
        {P::missingFiles, 0, 100, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(P::stateName(row.state).toStdString());
        UploadPackage package;
        package.setState(row.state);
        package.setProgress(37);
        // 37 is neither 0 nor 100, so the stored progress cannot be confused with one of the fixed
        // answers.
        EXPECT_EQ(package.processingProgress(), row.processingProgress < 0 ? 37 : row.processingProgress);
        EXPECT_EQ(package.uploadProgress(), row.uploadProgress < 0 ? 37 : row.uploadProgress);
        EXPECT_EQ(package.isMissing(), row.missing);
        EXPECT_EQ(package.needsRepair(), row.needsRepair);
    }
}

// A failed upload can be retried as it is. The other states that allow a retry do so only when a
// package path is recorded.
TEST(UploadPackageLifeCycle, RetryNeedsAFailedUploadOrAStoredPackageFile)
{
    struct Row {
        P::State state;
        bool withPackagePath;
        bool canRetry;
    };
    // The last row shows that a path alone is not enough: readyToUpload has not failed yet, and
    // after failed processing a retry is refused even with a path.
    const Row rows[] = {
        {P::uploadFailed, false, true},       {P::assemblyFailed, false, false}, {P::assemblyFailed, true, true},
        {P::notFound, true, true},            {P::missingFiles, false, false},   {P::missingFiles, true, true},
        {P::readyToUpload, true, false},      {P::processingFailed, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(P::stateName(row.state).toStdString() + (row.withPackagePath ? " with" : " without"));
        UploadPackage package;
        package.setDirectoryPath(QStringLiteral("/somewhere/session"));
        // Only the path is set and no file is created, so the answer depends on the record and not
        // on the disk.
        if (row.withPackagePath)
            package.setPackagePath(QStringLiteral("/somewhere/session/package.zip"));
        package.setState(row.state);
        EXPECT_EQ(package.canRetryUpload(), row.canRetry);
    }
}

// The limit counts UTF-16 units, as QString does, and gives way by one where it would cut a
// character in half.
TEST(UploadPackageMetadata, TitleKeepsAtMostOneHundredCharactersWithoutSplittingACharacter)
{
    UploadPackage package;
    package.setTitle(QString(150, u't'));
    EXPECT_EQ(package.title(), QString(100, u't'));

    // A character outside the basic plane straddling the limit goes whole.
    const QString straddling = QString(99, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xAC") + QStringLiteral("b");
    package.setTitle(straddling);
    // The character outside the basic plane takes two units, at positions 99 and 100. Cutting at
    // 100 units would leave its first half, so the title ends after the 99 letters.
    EXPECT_EQ(package.title(), QString(99, u'a'));

    package.setTitle(QStringLiteral("short"));
    EXPECT_EQ(package.title(), QStringLiteral("short"));
}

// The time code counts seconds and frames, so the frame rate enters the conversion.
TEST(UploadPackageMetadata, DurationIsStoredInMilliseconds)
{
    UploadPackage package;
    // At 10 frames per second a frame lasts 100 ms: 62 * 1000 + 5 * 100 = 62500. The seconds may
    // exceed 59 without being carried into minutes.
    TimeUtils::TimeCode duration(10);
    duration.seconds = 62;
    duration.frame = 5;
    package.setDuration(duration);
    EXPECT_EQ(package.duration(), 62500);
}

// The caller gives only paths and a resolution; the package supplies the matching types, which are
// empty until a path is set.
TEST(UploadPackageMetadata, MediaPathsSetTheirMimeTypes)
{
    UploadPackage package;
    // An invalid size, so a package without a video differs from one with a real 0 by 0 value.
    EXPECT_EQ(package.videoResolution(), QSize(-1, -1));
    EXPECT_TRUE(package.videoMimeType().isEmpty());
    EXPECT_TRUE(package.audioMimeType().isEmpty());
    package.setDirectoryPath(QStringLiteral("/rec/s1"));
    package.setVideoPath(QStringLiteral("/rec/s1/post-processed.webm"), QSize(1280, 800));
    package.setAudioPath(QStringLiteral("/rec/s1/post-processed-audio.ogg"));
    EXPECT_EQ(package.videoMimeType(), QStringLiteral("video/webm"));
    EXPECT_EQ(package.audioMimeType(), QStringLiteral("application/ogg"));
    EXPECT_EQ(package.videoResolution(), QSize(1280, 800));
}

// Sets the values of an upload, clears them, and checks both what is gone and what stays. The
// upload address, id, token and GUID go, while the page address and the last error code remain.
TEST(UploadPackageMetadata, ClearUploadStateForgetsTheUploadButNotTheRecording)
{
    UploadPackage package;
    package.setUploadChunkSize(262144);
    package.setUploadChunksSent(12);
    package.setUploadRate(1000);
    package.setUploadToken(QStringLiteral("token"));
    package.setUploadId(QStringLiteral("id"));
    package.setTessalineGuid(QStringLiteral("guid"));
    package.setUploadUrl(QUrl(QStringLiteral("https://upload.example/u/1")));
    package.setUploadStatusKnown(true);
    package.setTessalineUrl(QUrl(QStringLiteral("https://example/v/1")));
    package.setUploadErrorCode(1001);
    package.clearUploadState();
    EXPECT_EQ(package.uploadChunkSize(), 0);
    EXPECT_EQ(package.uploadChunksSent(), 0);
    package.setState(P::uploading);
    // The state was switched to uploading just before, because the getter gives 0 in other states
    // and the check would then pass even if the rate had been kept.
    EXPECT_EQ(package.uploadRate(), 0);
    EXPECT_TRUE(package.uploadToken().isEmpty());
    EXPECT_TRUE(package.uploadId().isEmpty());
    EXPECT_TRUE(package.tessalineGuid().isEmpty());
    EXPECT_TRUE(package.uploadUrl().isEmpty());
    EXPECT_FALSE(package.uploadStatusKnown());
    EXPECT_EQ(package.tessalineUrl(), QUrl(QStringLiteral("https://example/v/1")));
    // The error code survives the clearing, so the reason for the last failure can still be read
    // when a new upload begins.
    EXPECT_EQ(package.uploadErrorCode(), 1001);
}

// Names must convert back to the state they came from, since records store states by name. Numbers
// are accepted as well, both as numbers and as text.
TEST(UploadPackageNames, StatesByNameAndFromStoredValues)
{
    for (P::State state : AllStates) {
        const QString name = P::stateName(state);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(P::stateFromVariant(name), state) << name.toStdString();
    }
    EXPECT_EQ(P::stateName(P::uploadFailed), QStringLiteral("uploadFailed"));
    // 16 is the first value past the last state. Values outside the range on either side have no
    // name, and nothing is read beyond the names.
    EXPECT_TRUE(P::stateName(P::State(16)).isEmpty());
    EXPECT_TRUE(P::stateName(P::State(-1)).isEmpty());

    struct Row {
        const char *name;
        QVariant stored;
        P::State expected;
    };
    // An empty text and a missing value are different cases: the first was stored and is not a
    // state, so it gives notFound, while an invalid QVariant gives the initial state. Names are
    // compared with their case.
    const Row rows[] = {
        {"number as text", QVariant(QStringLiteral("9")), P::assemblyComplete},
        {"number", QVariant(9), P::assemblyComplete},
        {"zero as text", QVariant(QStringLiteral("0")), P::preparing},
        {"unknown name", QVariant(QStringLiteral("uploadingNow")), P::notFound},
        {"wrong case", QVariant(QStringLiteral("UploadFailed")), P::notFound},
        {"empty text", QVariant(QString()), P::notFound},
        {"number too large", QVariant(16), P::notFound},
        {"negative number as text", QVariant(QStringLiteral("-1")), P::notFound},
        {"missing", QVariant(), P::preparing},
    };
    for (const Row &row : rows)
        EXPECT_EQ(P::stateFromVariant(row.stored), row.expected) << row.name;
}

TEST(UploadPackageNames, SharingOptionsAndNotificationsByName)
{
    // The trailing underscore in public_ and private_ is there because the plain words are C++
    // keywords. The stored names do without it.
    const std::pair<P::SharingOption, const char *> options[] = {
        {P::undefined, "undefined"}, {P::public_, "public"}, {P::unlisted, "unlisted"}, {P::private_, "private"}};
    for (const auto &[option, name] : options) {
        EXPECT_EQ(P::sharingOptionName(option), QLatin1String(name));
        EXPECT_EQ(P::sharingOptionFromName(QLatin1String(name)), option);
    }
    EXPECT_EQ(P::sharingOptionFromName(QString()), P::undefined);
    // The spelling used in the code is not a stored name. Numbers are not accepted here either, in
    // contrast to states, and all such input gives undefined.
    EXPECT_EQ(P::sharingOptionFromName(QStringLiteral("public_")), P::undefined);
    EXPECT_EQ(P::sharingOptionFromName(QStringLiteral("2")), P::undefined);

    const std::pair<P::UserNotification, const char *> notifications[] = {
        {P::none, "none"}, {P::foreground, "foreground"}, {P::background, "background"}};
    for (const auto &[notification, name] : notifications) {
        EXPECT_EQ(P::userNotificationName(notification), QLatin1String(name));
        EXPECT_EQ(P::userNotificationFromName(QLatin1String(name)), notification);
    }
    // The case has to match, and a mismatch gives none, not an error.
    EXPECT_EQ(P::userNotificationFromName(QStringLiteral("Foreground")), P::none);
}

// The default lives in the settings under a key relative to the group the caller has open, so
// reading and writing need the same group.
TEST(UploadPackageNames, DefaultSharingOptionIsStoredByName)
{
    // A file of its own, so the first check finds no stored value and the program's settings are
    // not touched.
    QSettings settings(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("sharing.ini")),
                       QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Packages"));
    // With nothing stored the default is public, whereas a package with no sharing option of its
    // own reports undefined.
    EXPECT_EQ(P::defaultSharingOption(settings), P::public_);
    P::setDefaultSharingOption(settings, P::private_);
    EXPECT_EQ(settings.value(QStringLiteral("defaultSharingOption")).toString(), QStringLiteral("private"));
    EXPECT_EQ(P::defaultSharingOption(settings), P::private_);
}

// The folder is derived from the first path that is set, in the order folder, package file,
// processed video, raw video.
TEST(UploadPackageFiles, DirectoryIsTheFirstKnownFolder)
{
    struct Row {
        const char *name;
        QString directoryPath, packagePath, videoPath, rawVideoPath;
        QString expected;
    };
    // Each row clears one more path than the row before, so the next in order has to take over.
    // The folders all differ, which shows which path was used.
    const Row rows[] = {
        {"folder set", "/rec/a", "/rec/b/package.zip", "/rec/c/v.webm", "/rec/d/r.rle", "/rec/a"},
        {"package file", "", "/rec/b/package.zip", "/rec/c/v.webm", "/rec/d/r.rle", "/rec/b"},
        {"processed video", "", "", "/rec/c/v.webm", "/rec/d/r.rle", "/rec/c"},
        {"raw video", "", "", "", "/rec/d/r.rle", "/rec/d"},
        {"nothing", "", "", "", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each path is set while the ones before it in the rules are unset,
        // so that it is stored as given.
        UploadPackage package;
        package.setPackagePath(row.packagePath);
        package.setVideoPath(row.videoPath, QSize());
        package.setRawVideoPath(row.rawVideoPath);
        package.setDirectoryPath(row.directoryPath);
        // With no path at all the result is a default QDir, whose path is "." and not empty, so it
        // cannot be compared with the expected text.
        if (row.expected.isEmpty())
            EXPECT_EQ(package.directory(), QDir());
        else
            EXPECT_EQ(package.directory().path(), row.expected);
    }
}

// Paths inside the folder may be given absolute or relative; the getters return absolute ones in
// both cases.
TEST(UploadPackageFiles, PathsAreKeptRelativeToTheFolderAndGivenBackAbsolute)
{
    UploadPackage package;
    package.setDirectoryPath(QStringLiteral("/rec/s1"));
    package.setRawVideoPath(QStringLiteral("/rec/s1/tessaline_capture.rle"));
    package.setWaypointsPath(QStringLiteral("waypoints.xml"));
    package.setPostProcessVideoPath(QStringLiteral("/rec/s1/post-processed.webm"));
    package.setImageFilePaths({QStringLiteral("/rec/s1/00000001.png")});

    EXPECT_EQ(package.relativePath(QStringLiteral("/rec/s1/tessaline_capture.rle")),
              QStringLiteral("tessaline_capture.rle"));
    EXPECT_EQ(package.rawVideoPath(), QStringLiteral("/rec/s1/tessaline_capture.rle"));
    EXPECT_EQ(package.waypointsPath(), QStringLiteral("/rec/s1/waypoints.xml"));
    EXPECT_EQ(package.postProcessVideoPath(), QStringLiteral("/rec/s1/post-processed.webm"));
    EXPECT_EQ(package.imageFilePaths(), QStringList{QStringLiteral("/rec/s1/00000001.png")});
    // A path that was not set stays empty and does not turn into the folder itself.
    EXPECT_TRUE(package.audioPath().isEmpty());

    // The folder moves (restored elsewhere): the files move with it.
    package.setDirectoryPath(QStringLiteral("/elsewhere/s1"));
    // Only the folder was changed. The raw video path follows because the package kept just the
    // file name.
    EXPECT_EQ(package.rawVideoPath(), QStringLiteral("/elsewhere/s1/tessaline_capture.rle"));

    // Without a folder an absolute path stays as given.
    UploadPackage loose;
    loose.setAudioPath(QStringLiteral("/rec/s2/post-processed-audio.ogg"));
    EXPECT_EQ(loose.audioPath(), QStringLiteral("/rec/s2/post-processed-audio.ogg"));
}

// Follows the package file through opening, a second opening, closing and a failed opening.
TEST(UploadPackageFiles, PackageFileOpensAsAChildAndCloses)
{
    SessionFolder session;
    UploadPackage package;
    session.fill(package);
    ASSERT_TRUE(package.openPackageFile());
    QFile *file = package.packageFile();
    ASSERT_NE(file, nullptr);
    // As a child of the package, the file object is deleted with it by Qt, so callers must not
    // delete it or keep the pointer longer than the package.
    EXPECT_EQ(file->parent(), &package);
    EXPECT_TRUE(file->isOpen());
    EXPECT_TRUE(package.openPackageFile());
    // Opening again succeeds but keeps the same object, so a pointer obtained earlier remains
    // usable.
    EXPECT_EQ(package.packageFile(), file);
    package.closePackageFile();
    // The accessor gives null once the file is closed, so callers have to ask for it again after
    // another opening.
    EXPECT_EQ(package.packageFile(), nullptr);

    session.remove(QStringLiteral("package.zip"));
    EXPECT_FALSE(package.openPackageFile());
    // A failed opening leaves no file object behind, so a null check on packageFile() is enough to
    // tell whether there is an open file.
    EXPECT_EQ(package.packageFile(), nullptr);
}
