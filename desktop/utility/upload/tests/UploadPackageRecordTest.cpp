/*
 * Saves upload packages to the program's settings, reads them back as a later program run would,
 * and compares the two. Data goes from an UploadPackage through saveToQueue into the settings
 * file, is copied by Restart to a private file and is parsed there into a fresh package. Restart
 * can also begin from hand-written file text, which checks reading apart from saving. The copy is
 * taken when a Restart is built, so it shows only what was saved before that. The tests share the
 * same queue elements, so a test has to save the elements it reads first.
 */
#include "upload/UploadPackage.h"

#include "core/ApplicationSettings.h"
#include "core/TimeCode.h"
#include "postprocess/PostProcessWorker.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using P = UploadPackage;

const QString ListKey = QStringLiteral("Packages/List");

// Saves the package as element `index` of the queue in the program's
// settings, as the upload manager does.
void saveToQueue(const UploadPackage &package, int index = 0)
{
    // The object opened here has to write under the group that Restart::restore opens, "1.0", or a
    // restored package would keep its defaults.
    ApplicationSettings settings;
    // No size is given, so QSettings derives it from the highest index used before endArray. With
    // one element saved per call, the stored size is index + 1 of the latest call.
    settings.beginWriteArray(ListKey);
    // Indexes count from 0 in the code but from 1 in the file: index 0 is written as List\1 and
    // index 10 as List\11.
    settings.setArrayIndex(index);
    package.save(settings);
    // Closes the array and writes its size entry; beginWriteArray and endArray have to stay paired
    // around the save.
    settings.endArray();
    // Puts the pending changes on disk now, since the next step in the tests is a copy of the file
    // itself.
    settings.sync();
}

// A copy of the settings file read by a settings object of its own: what the
// next program run sees, every value parsed again from the file's text.
class Restart
{
public:
    // Takes the copy at construction. Later saves do not reach it, so a test that saves twice
    // needs a second Restart.
    Restart()
    {
        // Settings objects for the same file share their values in memory within one process, with
        // the types they were set with. Reading through a copy under another path avoids that, so
        // numbers and flags really come back from text.
        ApplicationSettings settings;
        settings.sync();
        m_path = m_dir.filePath(QStringLiteral("Vidorra.conf"));
        QFile::copy(settings.fileName(), m_path);
    }

    // Starts from file text written by the test, for records that saving would not produce, such
    // as unknown names or incomplete ones. The text has to contain the [1.0] section itself.
    explicit Restart(const QByteArray &fileText)
    {
        m_path = m_dir.filePath(QStringLiteral("Vidorra.conf"));
        TestSupport::writeFile(m_path, fileText);
    }

    // Restores element `index` into the package.
    void restore(UploadPackage &package, int index = 0) const
    {
        // The format is named explicitly because the default one depends on the platform, while
        // both constructors leave an INI file behind.
        QSettings settings(m_path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("1.0"));
        // The returned array size is not used. An index without an entry in the file reads as
        // missing values, so the package falls back to its defaults.
        settings.beginReadArray(ListKey);
        settings.setArrayIndex(index);
        package.restore(settings);
        settings.endArray();
    }

    // Gives the raw text, for tests that care how a value is written and not only that it comes
    // back.
    QByteArray fileText() const { return TestSupport::readFile(m_path); }

private:
    // Each Restart has a folder of its own, deleted with it. In Restart().restore(package) the
    // temporary lives until the end of the statement, so the file is there for the whole read.
    QTemporaryDir m_dir;
    QString m_path;
};

// A complete suspend state with all five keys that a restore requires. The two offsets are 64-bit
// numbers here but come back from the file as text, so the tests compare them after a conversion.
QVariantMap fullRestoreState()
{
    return {{QStringLiteral("audio last time stamp"), QStringLiteral("0:00:12+03@10")},
            {QStringLiteral("audio file offset"), QVariant::fromValue<qulonglong>(542474)},
            {QStringLiteral("event log time"), QVariant::fromValue<qlonglong>(12300000)},
            {QStringLiteral("previous expanded time code"), QStringLiteral("0:00:14+00@10")},
            {QStringLiteral("final video processed"), QStringLiteral("0:00:12+04@10")}};
}

// Gives the fields values that differ from their defaults, so that one lost in saving or restoring
// shows up as a difference. The folder comes first because file paths are kept relative to it. A
// new stored field should be set here and compared in expectSameRecord.
void fillEverything(UploadPackage &package)
{
    package.setDirectoryPath(QStringLiteral("/home/u/Quorvane Vidorra/2026-12-14-10-00-00 (2)"));
    // Absolute paths below the folder: the setters have to shorten them and the getters have to
    // give them back in full.
    const QString dir = package.directoryPath() + QLatin1Char('/');
    package.setCategory(QStringLiteral("Modelling, drafting"));
    package.setTessalineUrl(QUrl(QStringLiteral("https://example.test/v/abc?x=1&y=2")));
    package.setTessalineShortUrl(QUrl(QStringLiteral("https://ex.test/abc")));
    package.setShareTessalineUrl(QUrl(QStringLiteral("https://example.test/share/abc")));
    package.setTessalineGuid(QStringLiteral("6f1c0c1e-1f0a-4c59-9d5e-0a1b2c3d4e5f"));
    package.setDatetime(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 5)));
    package.setDescription(QStringLiteral("Line one\nLine two, with \"quotes\" and = signs"));
    package.setLanguage(QStringLiteral("de"));
    package.setSkillLevel(QStringLiteral("advanced"));
    package.setTitle(QStringLiteral("@home: sketch ; constraints, part 2"));
    package.setSharingOption(P::private_);
    package.setIncludeAudio(false);
    package.setRawVideoPath(dir + QStringLiteral("tessaline_capture.rle"));
    package.setRawAudioPath(dir + QStringLiteral("tessaline_capture_audio.wav"));
    package.setRawEventLogPath(dir + QStringLiteral("input-events.evt"));
    package.setRawVideoEditsPath(dir + QStringLiteral("raw_video_edits.txt"));
    package.setRawWaypointsPath(dir + QStringLiteral("waypoints_capture.xml"));
    package.setRawExtraWaypointsPath(dir + QStringLiteral("waypoints_capture_extra.xml"));
    package.setRawImageFilePaths({dir + QStringLiteral("00000001.png"), dir + QStringLiteral("00000002.png")});
    package.setRawStartTime(Q_INT64_C(987654321012));
    package.setPostProcessVideoPath(dir + QStringLiteral("post-processed.webm"));
    package.setPostProcessAudioPath(dir + QStringLiteral("post-processed-audio.ogg"));
    package.setVideoPath(dir + QStringLiteral("post-processed.webm"), QSize(1280, 800));
    package.setAudioPath(dir + QStringLiteral("post-processed-audio.ogg"));
    package.setWaypointsPath(dir + QStringLiteral("waypoints.xml"));
    package.setEditLogPath(dir + QStringLiteral("edits.txt"));
    package.setProcessedInputLogPath(dir + QStringLiteral("keyboard_events.json"));
    package.setImageFilePaths({QStringLiteral("00000001.png")});
    package.setPackagePath(dir + QStringLiteral("package.zip"));
    package.setPackageSize(Q_INT64_C(5000000000));
    package.setUserNotification(P::background);
    package.setUploadUrl(QUrl(QStringLiteral("https://upload.example.test/chunks/77")));
    package.setUploadId(QStringLiteral("77"));
    package.setUploadToken(QStringLiteral("s3cr3t-upload-token"));
    package.setUserName(QStringLiteral("jane"));
    package.setUploadChunkSize(262144);
    package.setUploadChunksSent(12);
    package.setUploadErrorCode(1003);
    package.setPostProcessProgress(42);
    package.setRestoreState(fullRestoreState());
    package.setState(P::uploading);
    package.setProgress(66);
    package.setCrashGuard(true);
    package.setRequestPending(true);
    package.setUploadStatusKnown(true);
    package.setUploadRate(1000);
    package.setTimeRemaining(12);
    // At 10 frames per second, 75 seconds and 3 frames make 75300 ms, so the part that comes from
    // the frames is covered too.
    TimeUtils::TimeCode duration(10);
    duration.seconds = 75;
    duration.frame = 3;
    package.setDuration(duration);
}

// Compares through the getters, with EXPECT so that one difference does not hide the others.
// Values that a restart drops are left out, as is the restore state, whose numbers return as text
// and which has a test of its own.
void expectSameRecord(const UploadPackage &a, const UploadPackage &b)
{
    EXPECT_EQ(a.category(), b.category());
    EXPECT_EQ(a.tessalineUrl(), b.tessalineUrl());
    EXPECT_EQ(a.tessalineShortUrl(), b.tessalineShortUrl());
    EXPECT_EQ(a.shareTessalineUrl(), b.shareTessalineUrl());
    EXPECT_EQ(a.tessalineGuid(), b.tessalineGuid());
    EXPECT_EQ(a.crashGuard(), b.crashGuard());
    EXPECT_EQ(a.datetime(), b.datetime());
    EXPECT_EQ(a.directoryPath(), b.directoryPath());
    EXPECT_EQ(a.duration(), b.duration());
    EXPECT_EQ(a.description(), b.description());
    EXPECT_EQ(a.language(), b.language());
    EXPECT_EQ(a.skillLevel(), b.skillLevel());
    EXPECT_EQ(a.title(), b.title());
    EXPECT_EQ(a.sharingOption(), b.sharingOption());
    EXPECT_EQ(a.includeAudio(), b.includeAudio());
    EXPECT_EQ(a.rawVideoPath(), b.rawVideoPath());
    EXPECT_EQ(a.rawAudioPath(), b.rawAudioPath());
    EXPECT_EQ(a.rawEventLogPath(), b.rawEventLogPath());
    EXPECT_EQ(a.rawVideoEditsPath(), b.rawVideoEditsPath());
    EXPECT_EQ(a.rawWaypointsPath(), b.rawWaypointsPath());
    EXPECT_EQ(a.rawExtraWaypointsPath(), b.rawExtraWaypointsPath());
    EXPECT_EQ(a.rawImageFilePaths(), b.rawImageFilePaths());
    EXPECT_EQ(a.rawStartTime(), b.rawStartTime());
    EXPECT_EQ(a.postProcessVideoPath(), b.postProcessVideoPath());
    EXPECT_EQ(a.postProcessAudioPath(), b.postProcessAudioPath());
    // Set to 42 while progress() is 66, so a mix-up of the two progress values would fail here.
    EXPECT_EQ(a.postProcessProgress(), b.postProcessProgress());
    EXPECT_EQ(a.videoPath(), b.videoPath());
    EXPECT_EQ(a.videoResolution(), b.videoResolution());
    // The MIME types were not set directly by fillEverything; they follow from setting the media
    // paths, and restoring has to produce them again.
    EXPECT_EQ(a.videoMimeType(), b.videoMimeType());
    EXPECT_EQ(a.audioPath(), b.audioPath());
    EXPECT_EQ(a.audioMimeType(), b.audioMimeType());
    EXPECT_EQ(a.waypointsPath(), b.waypointsPath());
    EXPECT_EQ(a.editLogPath(), b.editLogPath());
    EXPECT_EQ(a.processedInputLogPath(), b.processedInputLogPath());
    EXPECT_EQ(a.imageFilePaths(), b.imageFilePaths());
    EXPECT_EQ(a.packagePath(), b.packagePath());
    // 5000000000 does not fit in 32 bits, so this also fails if the size is narrowed on the way.
    EXPECT_EQ(a.packageSize(), b.packageSize());
    EXPECT_EQ(a.progress(), b.progress());
    EXPECT_EQ(a.state(), b.state());
    EXPECT_EQ(a.userNotification(), b.userNotification());
    EXPECT_EQ(a.uploadUrl(), b.uploadUrl());
    EXPECT_EQ(a.uploadId(), b.uploadId());
    EXPECT_EQ(a.uploadToken(), b.uploadToken());
    EXPECT_EQ(a.userName(), b.userName());
    EXPECT_EQ(a.uploadChunkSize(), b.uploadChunkSize());
    EXPECT_EQ(a.uploadChunksSent(), b.uploadChunksSent());
    EXPECT_EQ(a.uploadErrorCode(), b.uploadErrorCode());
}

} // namespace

// Runs the whole record through the file once, then checks the values that are reset and the
// signals sent while restoring.
TEST(UploadPackageRecord, EveryFieldSurvivesARestart)
{
    UploadPackage saved;
    fillEverything(saved);
    saveToQueue(saved);

    UploadPackage restored;
    // The spies are connected before the restore, since they record only what is emitted after
    // their creation.
    QSignalSpy states(&restored, &UploadPackage::stateChanged);
    QSignalSpy progress(&restored, &UploadPackage::progressChanged);
    Restart().restore(restored);

    expectSameRecord(saved, restored);
    // What a restart does not keep.
    EXPECT_FALSE(restored.requestPending());
    // The saved package had this set to true, so the false comes from the restart and not from a
    // value left unset.
    EXPECT_FALSE(restored.uploadStatusKnown());
    // The getter gives -1 outside the uploading state too, but this package is uploading again, so
    // -1 means that the 12 seconds set before saving were not kept.
    EXPECT_EQ(restored.timeRemaining(), -1);
    EXPECT_EQ(restored.packageFile(), nullptr);
    // The state change and the restore state are announced; the progress too.
    ASSERT_GE(states.count(), 1);
    // The first signal already carries the restored state. Further ones may follow, because
    // setting the crash guard or the restore state announces the state as well.
    EXPECT_EQ(states.first().at(0).toInt(), int(P::uploading));
    ASSERT_EQ(progress.count(), 1);
    // The one progress signal carries the post-processing progress, 42, and not the stored
    // progress of 66.
    EXPECT_EQ(progress.at(0).at(0).toInt(), 42);
}

// Saves one package per state and looks at the text, then reads all of them back from the same
// copy.
TEST(UploadPackageRecord, StatesAndNamesAreStoredAsNames)
{
    // Covers the state values 0 to 15, each saved at the index equal to its number. A state added
    // to the enumeration needs a higher limit here.
    for (int s = 0; s < 16; ++s) {
        const auto state = P::State(s);
        SCOPED_TRACE(P::stateName(state).toStdString());
        UploadPackage saved;
        saved.setState(state);
        saved.setSharingOption(P::unlisted);
        saved.setUserNotification(P::foreground);
        saveToQueue(saved, s);
    }
    const Restart restart;
    const QByteArray text = restart.fileText();
    // State 10 was saved at index 10, which the file calls element 11. Finding the name there
    // shows that a later renumbering of the states would not change the meaning of stored records.
    EXPECT_TRUE(text.contains("List\\11\\state=readyToUpload")) << text.constData();
    EXPECT_TRUE(text.contains("List\\1\\sharingOption=unlisted"));
    EXPECT_TRUE(text.contains("List\\1\\userNotification=foreground"));
    for (int s = 0; s < 16; ++s) {
        SCOPED_TRACE(s);
        UploadPackage restored;
        QSignalSpy states(&restored, &UploadPackage::stateChanged);
        restart.restore(restored, s);
        EXPECT_EQ(restored.state(), P::State(s));
        EXPECT_EQ(restored.sharingOption(), P::unlisted);
        EXPECT_EQ(restored.userNotification(), P::foreground);
        // Only a state other than the initial one is announced.
        EXPECT_EQ(states.count(), s == 0 ? 0 : 1);
    }
}

// Feeds small hand-written records to a restore, one row at a time, to pin down how text is
// understood and what replaces missing or unknown values.
TEST(UploadPackageRecord, StoredValuesReadBackFromTheirText)
{
    struct Row {
        const char *name;
        // Separated by line breaks and given without the array prefix, which the loop below puts
        // in front of each line.
        const char *values; // lines of the record
        std::function<void(const UploadPackage &)> check;
    };
    // A stored state may be a name or a number. Text that is neither, or a number outside the
    // range, gives notFound, whereas a record with no state at all gives preparing.
    const Row rows[] = {
        {"state by name", "state=uploadFailed",
         [](const UploadPackage &p) { EXPECT_EQ(p.state(), P::uploadFailed); }},
        {"state by number", "state=9", [](const UploadPackage &p) { EXPECT_EQ(p.state(), P::assemblyComplete); }},
        {"state unknown", "state=uploadingSlowly",
         [](const UploadPackage &p) { EXPECT_EQ(p.state(), P::notFound); }},
        {"state out of range", "state=99", [](const UploadPackage &p) { EXPECT_EQ(p.state(), P::notFound); }},
        {"state missing", "title=x", [](const UploadPackage &p) { EXPECT_EQ(p.state(), P::preparing); }},
        {"numbers", "duration=75300\npackageSize=5000000000\nrawStartTime=-17\nuploadChunksSent=12\nprogress=66",
         [](const UploadPackage &p) {
             EXPECT_EQ(p.duration(), 75300);
             EXPECT_EQ(p.packageSize(), Q_INT64_C(5000000000));
             // A negative start time is a valid value and is not replaced by a default.
             EXPECT_EQ(p.rawStartTime(), -17);
             EXPECT_EQ(p.uploadChunksSent(), 12);
             EXPECT_EQ(p.progress(), 66);
         }},
        {"flags", "crashGuard=true\nincludeAudio=false",
         [](const UploadPackage &p) {
             EXPECT_TRUE(p.crashGuard());
             EXPECT_FALSE(p.includeAudio());
         }},
        {"missing values fall back", "title=x",
         [](const UploadPackage &p) {
             // Audio is the flag that defaults to true: a record without the entry still includes
             // it.
             EXPECT_TRUE(p.includeAudio());
             EXPECT_FALSE(p.crashGuard());
             EXPECT_EQ(p.sharingOption(), P::undefined);
             EXPECT_EQ(p.userNotification(), P::none);
             EXPECT_TRUE(p.uploadToken().isEmpty());
             EXPECT_TRUE(p.imageFilePaths().isEmpty());
             EXPECT_TRUE(p.restoreState().isEmpty());
             EXPECT_TRUE(p.videoMimeType().isEmpty());
         }},
        {"unknown names", "sharingOption=friends\nuserNotification=loud",
         [](const UploadPackage &p) {
             // Unlike an unknown state, an unknown option or notification falls back to the same
             // value as a missing one.
             EXPECT_EQ(p.sharingOption(), P::undefined);
             EXPECT_EQ(p.userNotification(), P::none);
         }},
        {"long title", "title=" "0123456789012345678901234567890123456789012345678901234567890123456789"
                       "01234567890123456789012345678901234567890123456789012345678901234567890123456789",
         [](const UploadPackage &p) { EXPECT_EQ(p.title().size(), 100); }},
        {"paths relative to the folder", "directoryPath=/data/s1\nvideoPath=post-processed.webm\n"
                                         "videoResolution=@Size(640 480)\naudioPath=a.ogg",
         [](const UploadPackage &p) {
             // The record holds only the file name; the getter joins it to the folder.
             EXPECT_EQ(p.videoPath(), QStringLiteral("/data/s1/post-processed.webm"));
             EXPECT_EQ(p.videoResolution(), QSize(640, 480));
             // The record has no MIME type entries, so both types here result from restoring the
             // paths.
             EXPECT_EQ(p.videoMimeType(), QStringLiteral("video/webm"));
             EXPECT_EQ(p.audioMimeType(), QStringLiteral("application/ogg"));
         }},
        {"absolute paths made relative", "directoryPath=/data/s1\nrawVideoPath=/data/s1/raw/x.rle",
         [](const UploadPackage &p) {
             EXPECT_EQ(p.rawVideoPath(), QStringLiteral("/data/s1/raw/x.rle"));
             // The getter returns the same text whether a path is kept absolute or relative, so a
             // second package shows the relative case: raw/x.rle below /moved gives
             // /moved/raw/x.rle.
             UploadPackage moved;
             moved.setDirectoryPath(QStringLiteral("/moved"));
             moved.setRawVideoPath(QStringLiteral("raw/x.rle"));
             EXPECT_EQ(moved.rawVideoPath(), QStringLiteral("/moved/raw/x.rle"));
         }},
        {"four of five state keys", "audio%20last%20time%20stamp=0:00:01+00@10\naudio%20file%20offset=44\n"
                                    "event%20log%20time=100\nfinal%20video%20processed=0:00:01+00@10",
         [](const UploadPackage &p) { EXPECT_TRUE(p.restoreState().isEmpty()); }},
        {"all five state keys", "audio%20last%20time%20stamp=0:00:01+00@10\naudio%20file%20offset=44\n"
                                "event%20log%20time=100\nprevious%20expanded%20time%20code=0:00:02+00@10\n"
                                "final%20video%20processed=0:00:01+00@10",
         [](const UploadPackage &p) {
             const QVariantMap state = p.restoreState();
             // The keys hold spaces, which the INI format writes as %20 and QSettings decodes. The
             // restore state is all or nothing: the row above lacks one key and gives an empty
             // map.
             ASSERT_EQ(state.size(), 5);
             EXPECT_EQ(state.value(QStringLiteral("audio file offset")).toULongLong(), 44u);
             EXPECT_EQ(state.value(QStringLiteral("event log time")).toLongLong(), 100);
             EXPECT_EQ(state.value(QStringLiteral("previous expanded time code")).toString(),
                       QStringLiteral("0:00:02+00@10"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Builds what saveToQueue would leave for index 0: the section of the group, the array
        // size and the entries of element 1.
        QByteArray text = "[1.0]\nPackages\\List\\size=1\n";
        for (const QByteArray &line : QByteArray(row.values).split('\n'))
            text += "Packages\\List\\1\\" + line + '\n';
        // A new package for each row, so that values from an earlier row cannot stand in for
        // missing ones.
        UploadPackage restored;
        Restart(text).restore(restored);
        row.check(restored);
    }
}

// An interrupted upload has to come back in the same state with its chunk count, token and
// address, as these are what it needs to go on. The pending request belongs to the ended run and
// is dropped.
TEST(UploadPackageRecord, UploadingPackageComesBackUploadingWithItsToken)
{
    UploadPackage saved;
    saved.setDirectoryPath(QStringLiteral("/data/s1"));
    saved.setState(P::uploading);
    saved.setUploadChunksSent(12);
    saved.setUploadToken(QStringLiteral("tok-123"));
    saved.setUploadUrl(QUrl(QStringLiteral("https://upload.example.test/u/9")));
    saved.setTessalineUrl(QUrl(QStringLiteral("https://example.test/v/9")));
    saved.setRequestPending(true);
    saveToQueue(saved);

    // One copy serves both the look at the text and the restore, so both checks concern the same
    // record.
    const Restart restart;
    // The token is not in the file in the clear.
    EXPECT_FALSE(restart.fileText().contains("tok-123"));
    UploadPackage restored;
    restart.restore(restored);
    EXPECT_EQ(restored.state(), P::uploading);
    EXPECT_EQ(restored.uploadChunksSent(), 12);
    EXPECT_EQ(restored.uploadToken(), QStringLiteral("tok-123"));
    EXPECT_EQ(restored.uploadUrl(), saved.uploadUrl());
    EXPECT_EQ(restored.tessalineUrl(), saved.tessalineUrl());
    EXPECT_FALSE(restored.requestPending());
}

// Checks the suspend state both ways: a stored one comes back complete, and clearing it also
// removes it from a record that already held it.
TEST(UploadPackageRecord, SuspendStateRoundTripsAndAClearedOneStaysCleared)
{
    UploadPackage package;
    package.setDirectoryPath(QStringLiteral("/data/s1"));
    package.setState(P::readyToProcess);
    package.setPostProcessVideoPath(QStringLiteral("/data/s1/post-processed.webm"));
    package.setPostProcessAudioPath(QStringLiteral("/data/s1/post-processed-audio.ogg"));
    package.setPostProcessProgress(37);
    package.setRestoreState(fullRestoreState());
    saveToQueue(package);

    UploadPackage resumed;
    Restart().restore(resumed);
    const QVariantMap state = resumed.restoreState();
    // A QVariantMap keeps its keys sorted, so the lists compare equal whatever the order of
    // insertion.
    ASSERT_EQ(state.keys(), fullRestoreState().keys());
    // Compared as text because the file gives back strings: the offset 542474 was saved as a
    // number and returns as "542474".
    for (const QString &key : PostProcessWorker::stateKeys())
        EXPECT_EQ(state.value(key).toString(), fullRestoreState().value(key).toString()) << key.toStdString();
    EXPECT_EQ(resumed.postProcessProgress(), 37);
    EXPECT_EQ(resumed.postProcessVideoPath(), QStringLiteral("/data/s1/post-processed.webm"));
    EXPECT_EQ(resumed.postProcessAudioPath(), QStringLiteral("/data/s1/post-processed-audio.ogg"));

    // The run was started afresh: the same queue element saved again must not
    // bring the old state back.
    package.setRestoreState(QVariantMap());
    // QSettings keeps entries that are not written again, so saving an empty state has to remove
    // the five old ones from this element.
    saveToQueue(package);
    UploadPackage afterRestart;
    // Needs a new Restart, because the earlier one holds the file as it was before the second
    // save.
    Restart().restore(afterRestart);
    EXPECT_TRUE(afterRestart.restoreState().isEmpty());
}

// The state entries lie next to the record's own entries in the same array element, so a key of
// the same name would compete with a field.
TEST(UploadPackageRecord, AStateEntryNeverOverwritesARecordValue)
{
    UploadPackage package;
    package.setState(P::uploadFailed);
    QVariantMap state = fullRestoreState();
    // "state" is also the record's entry for the package state. If the map were written as it is,
    // the package could return as uploadComplete.
    state.insert(QStringLiteral("state"), QStringLiteral("uploadComplete"));
    package.setRestoreState(state);
    saveToQueue(package);

    UploadPackage restored;
    Restart().restore(restored);
    EXPECT_EQ(restored.state(), P::uploadFailed);
    // The map went in with six entries; only the five known keys return.
    EXPECT_EQ(restored.restoreState().size(), 5);
}
