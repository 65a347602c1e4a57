/*
 * Tests that post-processing can stop partway and carry on later, ending with the same frames and
 * length of sound as a run that was never stopped. Each suspend test writes a synthetic recording
 * into a temporary folder, runs it until a set number of progress reports has come, and passes the
 * state map from that result to a second run over the same output files. The state is useful only
 * together with the unfinished video, its encoder state file and the Ogg file, so these must stay
 * as the suspended run left them. State or files that disagree must lead to a complete run from
 * the beginning, not to an error or a damaged output.
 */
#include "core/InputEventRecord.h"
#include "postprocess/AudioTrack.h"
#include "postprocess/PostProcessWorker.h"
#include "postprocess/VideoEncoderVPX.h"
#include "postprocess/VpxSuspendSnapshot.h"
#include "support/MediaTools.h"
#include "support/PostProcessRun.h"
#include "support/SessionFixture.h"
#include "support/WavFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <limits>

namespace {

using PostProcessRun::Result;
using SessionFixture::Session;

// The frame decoding below spells out 1280 and 800 again, so a change of size has to be made there
// too.
const QSize outputSize(1280, 800);

// Twelve raw frames, a pause after frame 3 and a snip of frames 7 and 8: ten
// output frames.
Session editedSession()
{
    Session session;
    session.frameCount = 12;
    session.pauseAfterFrame = {{3, 400000}};
    // The flag is true for the pause and false for the snip. The first span has to match
    // pauseAfterFrame: the pause moves frame 4 from 0.4 s to 0.8 s, which puts frames 7 and 8 at
    // 1.1 s and 1.2 s, just the span the snip removes.
    session.edits = {{400000, 800000, true}, {1100000, 1300000, false}};
    // Times are on the raw timeline: the button goes up at 0.45 s, inside the pause, and the wheel
    // turns at 1.35 s, after the snip.
    session.events = {{250000, InputEventRecord::LeftButtonDown}, {450000, InputEventRecord::LeftButtonUp},
                      {1350000, InputEventRecord::WheelForward}};
    session.audioBlocks = SessionFixture::toneBlocks(12, 2);
    return session;
}

// One recording on disk with the outputs made from it. The temporary directory is deleted with the
// object, so a Folder has to outlive each check that reads its files.
struct Folder
{
    explicit Folder(const Session &session)
    {
        raw = SessionFixture::write(dir.path(), session);
    }
    QString path(const char *name) const { return QDir(dir.path()).absoluteFilePath(QString::fromLatin1(name)); }
    QString video() const { return path("post-processed.webm"); }
    QString audio() const { return path("post-processed-audio.ogg"); }
    QString wav() const { return SessionFixture::audioFile(dir.path()); }
    QString eventLog() const { return SessionFixture::eventLogFile(dir.path()); }
    // The sound and event log paths are passed on even when the session wrote no such file; the
    // run has to cope with their absence.
    Result run(const PostProcessRun::Options &options = {}) const
    {
        return PostProcessRun::run(raw, wav(), eventLog(), options);
    }
    // Unlike run(), this also names the two output files, because the resumed run has to continue
    // the ones the suspended run left.
    Result resume(const QMap<QString, QVariant> &state, const PostProcessRun::Options &options = {}) const
    {
        return PostProcessRun::resume(raw, wav(), video(), audio(), eventLog(), state, options);
    }

    QTemporaryDir dir;
    QString raw;
};

// The state as it comes back from the upload package's INI settings file:
// every value as text.
QMap<QString, QVariant> throughSettings(const QMap<QString, QVariant> &state, const QString &folder)
{
    const QString file = QDir(folder).filePath("package.ini");
    {
        // The inner scope destroys the writing object, which stores its pending changes, before
        // the same file is opened for reading.
        QSettings settings(file, QSettings::IniFormat);
        for (auto it = state.begin(); it != state.end(); ++it)
            settings.setValue("Package/" + it.key(), it.value());
    }
    QSettings settings(file, QSettings::IniFormat);
    QMap<QString, QVariant> read;
    // A key that is not in the file stays out of the map instead of becoming an invalid value, so
    // a state without an event log time comes back without one.
    for (const QString &key : PostProcessWorker::stateKeys())
        if (settings.contains("Package/" + key))
            read.insert(key, settings.value("Package/" + key));
    return read;
}

// Counts 16-bit samples, two bytes each, over all the streams of a decoded sound file.
qint64 totalSamples(const std::vector<QByteArray> &streams)
{
    qint64 n = 0;
    for (const QByteArray &s : streams)
        n += s.size() / 2;
    return n;
}

} // namespace

TEST(PostProcessStateTest, AudioOffsetsKeepTheFractionOfASecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WavFiles::write(dir.filePath("mic.wav"), WavFiles::mono16, WavFiles::constant16(22050 * 13, 0)));
    AudioTrack track(QDir(dir.path()), "mic.wav", TimeUtils::TimeCode(10), WavFiles::mono16, nullptr);
    ASSERT_NE(track.firstSegment(), nullptr);
    ASSERT_EQ(track.firstSegment()->dataOffset, 44);
    const struct
    {
        int64_t positionUs;
        quint64 offset;
    } cases[] = {{12300000, 542474}, {0, 44}, {100000, 44 + 2 * 2205}, {45, 45}};
    // An offset is the header's 44 bytes plus 44100 bytes per second, cut to whole bytes. 12.3 s
    // gives 542430 + 44 = 542474. 45 microseconds give 1.98 bytes, cut to 1, so offset 45 lies
    // inside the first sample and turns back into time 0.
    for (const auto &c : cases) {
        EXPECT_EQ(PostProcessWorker::audioFileOffset(TimeUtils::PrecisionTimeStamp(c.positionUs), &track), c.offset)
            << c.positionUs;
        // Back to the sample's own time: whole samples survive exactly.
        const int64_t samples = c.positionUs * 22050 / 1000000;
        EXPECT_EQ(PostProcessWorker::audioPositionForOffset(c.offset, &track).toMicroseconds(),
                  samples * 1000000 / 22050)
            << c.positionUs;
    }
    // An offset in front of the sound data counts as the start of the recording, not as a negative
    // time.
    EXPECT_EQ(PostProcessWorker::audioPositionForOffset(0, &track).toMicroseconds(), 0);
    // These strings are the keys under which the state is stored and looked up, so changing one
    // would leave a state saved under the old name incomplete.
    EXPECT_EQ(PostProcessWorker::stateKeys(),
              QStringList({"final video processed", "previous expanded time code", "event log time",
                           "audio file offset", "audio last time stamp"}));
}

TEST(PostProcessSuspendTest, SuspendedRunResumesToTheUninterruptedResult)
{
    const Session session = editedSession();
    const std::vector<int> expected = SessionFixture::expectedFrames(session);
    Folder whole(session);
    const Result reference = whole.run();
    ASSERT_TRUE(reference.completed);

    // With ten output frames, three reports stop the run in the middle, while zero stops it before
    // anything is encoded. The second case has a state with no progress in it and still has to
    // resume.
    struct Case
    {
        const char *name;
        int suspendAfterReports;
    } cases[] = {{"after some frames", 3}, {"before the first frame", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Folder parts(session);
        PostProcessRun::Options options;
        options.suspendAfterReports = c.suspendAfterReports;
        const Result first = parts.run(options);
        ASSERT_TRUE(first.suspended);
        EXPECT_FALSE(first.completed);
        EXPECT_TRUE(first.errors.isEmpty());
        EXPECT_EQ(first.suspendedPercent, first.progress.isEmpty() ? 0 : first.progress.last());
        for (const QString &key : PostProcessWorker::stateKeys())
            EXPECT_TRUE(first.state.contains(key)) << key.toStdString();
        const TimeUtils::TimeCode done = TimeUtils::TimeCode::fromString(first.state.value("final video processed").toString());
        if (c.suspendAfterReports == 0) {
            EXPECT_TRUE(done.isZero());
            // Position 0 of a recording with sound is its data offset, not 0.
            EXPECT_EQ(first.state.value("audio file offset").toULongLong(), 44u);
        } else {
            // Only a lower bound: the run may finish further frames between the third report and
            // its stop.
            EXPECT_GE(done.toFrameCount(), uint64_t(c.suspendAfterReports));
        }
        // The encoder's state lies in a file of its own beside the video, because the state map
        // alone is not enough to go on encoding.
        EXPECT_TRUE(QFile::exists(VideoEncoderVPX::stateFileName(parts.video())));

        const QMap<QString, QVariant> saved = throughSettings(first.state, parts.dir.path());
        const Result second = parts.resume(saved);
        ASSERT_TRUE(second.completed);
        EXPECT_EQ(second.video, parts.video());
        EXPECT_EQ(second.audio, parts.audio());
        EXPECT_EQ(second.duration, reference.duration);
        EXPECT_EQ(second.size, outputSize);
        ASSERT_FALSE(second.progress.isEmpty());
        EXPECT_GT(second.progress.first(), 0);
        EXPECT_EQ(second.progress.last(), 100);

        EXPECT_EQ(MediaTools::ffprobeFrameCount(parts.video()), int(expected.size()));
        QString why;
        EXPECT_TRUE(MediaTools::mkvmergeAccepts(parts.video(), &why)) << why.toStdString();
        const std::vector<QImage> a = MediaTools::decodeFrames(whole.video(), 1280, 800);
        const std::vector<QImage> b = MediaTools::decodeFrames(parts.video(), 1280, 800);
        ASSERT_EQ(a.size(), expected.size());
        // Both sizes are checked first because the loop indexes the two lists together.
        ASSERT_EQ(b.size(), a.size());
        // Frames are compared by likeness, not bit for bit: the encoding is lossy, and a resumed
        // encoder need not make the same choices as one that ran through.
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_GT(MediaTools::psnr(a[i], b[i]), 30.0) << "frame " << i;

        EXPECT_EQ(TestSupport::runProgram("ogginfo", {parts.audio()}), 0);
        const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(parts.audio(), parts.dir.path());
        // Before the first frame no audio was written: the resumed run's
        // stream is the only one.
        EXPECT_EQ(streams.size(), c.suspendAfterReports == 0 ? 1u : 2u);
        // The sum over the streams has to equal ten frames' worth of sound, so no sample may be
        // lost or doubled where the two runs meet.
        EXPECT_EQ(totalSamples(streams), qint64(expected.size()) * SessionFixture::samplesPerFrame);
    }
}

// A run suspended after every frame it makes, as recordings that follow one
// another suspend it, resumes each time where it stopped. The saved audio
// offset is whole bytes and may lie a byte short of its sample (0.7 s is
// saved so); turned back into time it lay a sample behind the position the
// edit list gives, so the next suspension's state no longer checked out and
// the recording was processed again from its beginning.
TEST(PostProcessSuspendTest, RunSuspendedAgainAndAgainResumesEachTime)
{
    Session session = editedSession();
    session.frameCount = 24;
    session.audioBlocks = SessionFixture::toneBlocks(24, 2);
    const std::vector<int> expected = SessionFixture::expectedFrames(session);
    Folder folder(session);
    PostProcessRun::Options options;
    // 24 raw frames less the two snipped ones leave 22 output frames. Each is worth more than 4
    // percent, so progress rises with every frame and one report is enough to stop a run.
    options.suspendAfterReports = 1;
    Result result = folder.run(options);
    int runs = 1;
    bool midSample = false; // a suspension before the last saved an offset inside a sample
    TimeUtils::TimeCode done(10);
    // The bound ends the loop if runs keep being suspended without getting anywhere; the check for
    // completion after it then fails instead of the test hanging.
    while (result.suspended && runs <= int(expected.size())) {
        const TimeUtils::TimeCode reached =
            TimeUtils::TimeCode::fromString(result.state.value("final video processed").toString());
        // Each suspension has to lie strictly beyond the one before. A run that started over would
        // stop at its first frame again and be caught here.
        ASSERT_GT(reached, done) << "run " << runs << " began again from the beginning";
        done = reached;
        // Samples take two bytes, so an odd distance from the 44-byte header lies inside one. For
        // 0.7 s the exact distance is 30870; saved a byte short, it is 30869.
        midSample = midSample || (result.state.value("audio file offset").toULongLong() - 44) % 2 == 1;
        result = folder.resume(throughSettings(result.state, folder.dir.path()), options);
        ++runs;
    }
    ASSERT_TRUE(result.completed);
    // Guards the test itself: if a changed session no longer produced such an offset, the rest
    // would pass without trying the case it is for.
    ASSERT_TRUE(midSample) << "no suspension fell where the saved offset lies inside a sample";
    EXPECT_EQ(MediaTools::ffprobeFrameCount(folder.video()), int(expected.size()));
    // Every run continued the sound file with a stream of its own: none
    // began it again.
    const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(folder.audio(), folder.dir.path());
    EXPECT_EQ(int(streams.size()), runs);
    EXPECT_EQ(totalSamples(streams), qint64(expected.size()) * SessionFixture::samplesPerFrame);
}

TEST(PostProcessSuspendTest, StateThatDoesNotCheckOutRestartsFromTheBeginning)
{
    const Session session = editedSession();
    const std::vector<int> expected = SessionFixture::expectedFrames(session);
    Folder suspended(session);
    PostProcessRun::Options options;
    options.suspendAfterReports = 3;
    const Result first = suspended.run(options);
    ASSERT_TRUE(first.suspended);
    // The three files are kept in memory so that every case starts from the same suspended run
    // without encoding it again.
    const QByteArray video = TestSupport::readFile(suspended.video());
    const QByteArray side = TestSupport::readFile(VideoEncoderVPX::stateFileName(suspended.video()));
    const QByteArray audio = TestSupport::readFile(suspended.audio());

    using State = QMap<QString, QVariant>;
    struct Case
    {
        const char *name;
        // A case sets only the alteration it needs. The other stays an empty function, which has
        // to be tested before the call because calling it would throw.
        std::function<void(State &)> alterState;
        // The return type has to be void because the alterations use ASSERT macros, which return
        // from the enclosing function. A failure there leaves the alteration, not the test.
        std::function<void(const Folder &)> alterFiles;
    };
    const Case cases[] = {
        {"a key missing", [](State &s) { s.remove("audio last time stamp"); }, nullptr},
        {"frame count ahead of the video",
         [](State &s) {
             TimeUtils::TimeCode t = TimeUtils::TimeCode::fromString(s["final video processed"].toString());
             ++t;
             s["final video processed"] = t.toString();
         },
         nullptr},
        {"audio offset moved", [](State &s) { s["audio file offset"] = s["audio file offset"].toULongLong() + 2000; },
         nullptr},
        {"video written past its snapshot (a crash while resumed)", nullptr,
         [](const Folder &f) {
             QFile file(f.video());
             ASSERT_TRUE(file.open(QIODevice::Append));
             // The snapshot is the last part of a suspended video, so with bytes appended the end
             // of the file no longer holds it.
             file.write(QByteArray(3000, '\x5a'));
         }},
        {"event log time beyond any clock",
         [](State &s) { s["event log time"] = qlonglong(std::numeric_limits<qint64>::max() - 1000); }, nullptr},
        {"event log time before the clock's start", [](State &s) { s["event log time"] = qlonglong(-5); }, nullptr},
        {"encoder settings libvpx refuses", nullptr,
         [](const Folder &f) {
             // A profile above 3 passes the snapshot's checks; libvpx refuses it.
             const int profileWord = 88 + 8;
             QByteArray video = TestSupport::readFile(f.video());
             QByteArray side = TestSupport::readFile(VideoEncoderVPX::stateFileName(f.video()));
             // The same word is changed in both copies of the snapshot, at the end of the video
             // and 8 bytes into the state file. Changing only one would make the copies differ,
             // and the state could be turned down before libvpx sees it.
             qToLittleEndian<quint32>(4, video.data() + video.size() - VpxSuspendSnapshot::byteSize + profileWord);
             qToLittleEndian<quint32>(4, side.data() + 8 + profileWord);
             ASSERT_TRUE(TestSupport::writeFile(f.video(), video));
             ASSERT_TRUE(TestSupport::writeFile(VideoEncoderVPX::stateFileName(f.video()), side));
         }},
        {"audio cut off", nullptr,
         [&](const Folder &f) { ASSERT_TRUE(TestSupport::writeFile(f.audio(), audio.left(audio.size() - 100))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder with the same session gives each case unaltered inputs, and nothing from
        // an earlier case's resumed run carries over.
        Folder copy(session);
        ASSERT_TRUE(TestSupport::writeFile(copy.video(), video));
        ASSERT_TRUE(TestSupport::writeFile(VideoEncoderVPX::stateFileName(copy.video()), side));
        ASSERT_TRUE(TestSupport::writeFile(copy.audio(), audio));
        State state = first.state;
        if (c.alterState)
            c.alterState(state);
        // Has to come after the three files are written, since the alterations read or extend them
        // in place.
        if (c.alterFiles)
            c.alterFiles(copy);

        const Result again = copy.resume(state);
        ASSERT_TRUE(again.completed);
        EXPECT_TRUE(again.errors.isEmpty());
        EXPECT_EQ(again.duration, TimeUtils::TimeCode(uint64_t(expected.size()), 10));
        EXPECT_EQ(MediaTools::ffprobeFrameCount(copy.video()), int(expected.size()));
        QString why;
        EXPECT_TRUE(MediaTools::mkvmergeAccepts(copy.video(), &why)) << why.toStdString();
        // The encoder state has no use once the video is complete, so a finished run leaves none
        // behind.
        EXPECT_FALSE(QFile::exists(VideoEncoderVPX::stateFileName(copy.video())));
        // A fresh sound file: one stream with all of the sound.
        EXPECT_EQ(TestSupport::runProgram("ogginfo", {copy.audio()}), 0);
        const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(copy.audio(), copy.dir.path());
        EXPECT_EQ(streams.size(), 1u);
        EXPECT_EQ(totalSamples(streams), qint64(expected.size()) * SessionFixture::samplesPerFrame);
    }
}

TEST(PostProcessSuspendTest, RunWithoutSoundOrEventLogResumes)
{
    Session session = editedSession();
    session.audioBlocks.clear();
    session.writeEventLog = false;
    Folder folder(session);
    PostProcessRun::Options options;
    options.suspendAfterReports = 3;
    const Result first = folder.run(options);
    ASSERT_TRUE(first.suspended);
    // Without a sound track there is no header to skip, so the offset is 0 and not the 44 of a
    // recording with sound.
    EXPECT_EQ(first.state.value("audio file offset").toULongLong(), 0u);
    EXPECT_FALSE(first.state.contains("event log time"));
    // Called directly because Folder::resume would pass the paths of a WAV and an Ogg file, and
    // this recording has neither.
    const Result second = PostProcessRun::resume(folder.raw, QString(), folder.video(), QString(),
                                                 folder.eventLog(), first.state);
    ASSERT_TRUE(second.completed);
    EXPECT_TRUE(second.audio.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.audio()));
    EXPECT_EQ(MediaTools::ffprobeFrameCount(folder.video()),
              int(SessionFixture::expectedFrames(session).size()));
}
