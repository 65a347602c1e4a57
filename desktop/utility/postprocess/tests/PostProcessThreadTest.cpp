#include "core/ErrorLog.h"
#include "core/InputEventRecord.h"
#include "core/RawVideoEditList.h"
#include "core/WindowSystemResources.h"
#include "postprocess/PostProcessThread.h"
#include "postprocess/WebmWriter.h"
#include "support/EbmlReader.h"
#include "support/MediaTools.h"
#include "support/PostProcessRun.h"
#include "support/SessionFixture.h"
#include "support/WavFiles.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <numeric>
#include <thread>

namespace {

using PostProcessRun::Result;
using SessionFixture::Session;

const QSize threadOutputSize(1280, 800);

Result runSession(const QString &folder, const Session &session, const PostProcessRun::Options &options = {})
{
    const QString raw = SessionFixture::write(folder, session);
    return PostProcessRun::run(raw, SessionFixture::audioFile(folder), SessionFixture::eventLogFile(folder), options);
}

// The colour of an output frame, averaged inside the letterboxed region away
// from the cursor and the rings.
QColor sampleColour(const QImage &frame, const QSize &rawSize)
{
    const QRect target = WindowSystemResources::letterboxRect(rawSize, frame.size(), true);
    const QImage probe = frame.copy(target.left() + 8, target.top() + 8, 12, 12)
                             .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QColor(probe.pixel(0, 0));
}

int colourDistance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The raw frame whose colour is closest to a decoded one.
int nearestFrame(QColor colour, int frameCount)
{
    int best = -1;
    int bestDistance = 1 << 30;
    for (int i = 0; i < frameCount; ++i) {
        const int d = colourDistance(colour, SessionFixture::frameColour(i));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

std::vector<QImage> outputFrames(const QString &video)
{
    return MediaTools::decodeFrames(video, threadOutputSize.width(), threadOutputSize.height());
}

// Decoding the output is most of these tests' time: a test that looks at the
// frames in more than one way decodes them once.
std::vector<int> shownFrames(const std::vector<QImage> &frames, const Session &session)
{
    std::vector<int> shown;
    for (const QImage &frame : frames)
        shown.push_back(nearestFrame(sampleColour(frame, session.frameSize), session.frameCount));
    return shown;
}

// Checks each output frame's 100 ms of sound against the block of the raw
// frame it shows: tone or silence, judged away from the block edges where
// the codec blurs the step.
void expectEnvelope(const QByteArray &samples, const std::vector<int> &frames, const std::vector<bool> &blocks)
{
    for (size_t k = 0; k < frames.size(); ++k) {
        const double level = PostProcessRun::rms(samples, int(k) * SessionFixture::samplesPerFrame + 400, 1400);
        if (blocks[size_t(frames[k])])
            EXPECT_GT(level, 4000.0) << "output frame " << k << " should carry the tone of raw frame " << frames[k];
        else
            EXPECT_LT(level, 300.0) << "output frame " << k << " should be silent like raw frame " << frames[k];
    }
}

} // namespace

TEST(PostProcessThreadTest, EditedTimelineReachesBothOutputs)
{
    struct Case
    {
        const char *name;
        Session session;
    };
    Session plain;
    plain.frameCount = 12;
    plain.audioBlocks = SessionFixture::toneBlocks(12, 3);
    Session edited;
    edited.frameCount = 24;
    // A pause of 0.7 s after frame 5, a snip of frames 10..13 and the
    // capture's closing snip of the last 300 ms. The sound has no pause.
    edited.pauseAfterFrame = {{5, 700000}};
    edited.edits = {{600000, 1300000, true}, {1700000, 2100000, false}, {2800000, 3100000, false}};
    edited.audioBlocks = SessionFixture::toneBlocks(24, 2);
    const Case cases[] = {{"no edits", plain}, {"pause and snips", edited}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const Result result = runSession(dir.path(), c.session);
        ASSERT_TRUE(result.completed);
        const std::vector<int> expected = SessionFixture::expectedFrames(c.session);
        const QDir folder(dir.path());
        EXPECT_EQ(result.video, folder.absoluteFilePath("post-processed.webm"));
        EXPECT_EQ(result.audio, folder.absoluteFilePath("post-processed-audio.ogg"));
        EXPECT_EQ(result.readyVideo, result.video);
        EXPECT_EQ(result.readyAudio, result.audio);
        EXPECT_EQ(result.size, threadOutputSize);
        EXPECT_EQ(result.duration, TimeUtils::TimeCode(uint64_t(expected.size()), 10));
        EXPECT_EQ(result.duration.fps, 10u);
        EXPECT_EQ(result.editList, folder.absoluteFilePath("raw_video_edits.txt"));

        int width = 0;
        int height = 0;
        EXPECT_EQ(MediaTools::ffprobeFrameCount(result.video, &width, &height), int(expected.size()));
        EXPECT_EQ(QSize(width, height), threadOutputSize);
        const std::vector<QImage> frames = outputFrames(result.video);
        EXPECT_EQ(shownFrames(frames, c.session), expected);
        // Outside the letterboxed region the canvas is black.
        ASSERT_FALSE(frames.empty());
        EXPECT_LT(QColor(frames.front().pixel(4, 4)).lightness(), 24);

        EXPECT_EQ(TestSupport::runProgram("ogginfo", {result.audio}), 0);
        const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(result.audio, dir.path());
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].size() / 2, qsizetype(expected.size()) * SessionFixture::samplesPerFrame);
        expectEnvelope(streams[0], expected, c.session.audioBlocks);
    }
}

// The capture grabs each frame a little after its interval's mark. Each
// output frame, whose sound is the 100 ms from its instant on, must show the
// frame grabbed nearest that instant, not the one grabbed a frame earlier,
// also across a snip, and in its own colours on both sides of a pause: the
// frame before a pause stands through it, longer than a stalled grab, yet is
// no stall.
TEST(PostProcessThreadTest, EachOutputFrameShowsTheFrameGrabbedNearestItsInstant)
{
    const struct
    {
        const char *name;
        int64_t grabDelayUs;
        bool snip;
        int64_t pauseAfterFrame4Us; // recorded from 0.5 s on, when not 0
    } cases[] = {{"grabs 3 ms late", 3000, false, 0},
                 {"grabs 30 ms late", 30000, false, 0},
                 {"grabs 70 ms late: the frame before is nearer", 70000, false, 0},
                 {"grabs 20 ms late, a snip", 20000, true, 0},
                 {"grabs on time, a pause of 0.7 s", 0, false, 700000},
                 {"grabs on time, a pause of 1.3 s", 0, false, 1300000},
                 {"grabs 30 ms late, a pause of 1.3 s", 30000, false, 1300000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.frameCount = 16;
        session.grabDelayUs = c.grabDelayUs;
        if (c.snip)
            session.edits = {{1100000, 1500000, false}};
        if (c.pauseAfterFrame4Us > 0) {
            // A few frames on each side of the pause are enough.
            session.frameCount = 8;
            session.pauseAfterFrame = {{4, c.pauseAfterFrame4Us}};
            session.edits = {{500000, 500000 + c.pauseAfterFrame4Us, true}};
        }
        QTemporaryDir dir;
        const Result result = runSession(dir.path(), session);
        ASSERT_TRUE(result.completed);

        // Output instants on the edited timeline, mapped to raw time by hand.
        const std::vector<int64_t> grabs = SessionFixture::grabTimes(session);
        int64_t editedEndUs = grabs.back() + 100000;
        for (const SessionFixture::RemovedSpan &span : session.edits)
            editedEndUs -= span.endUs - span.startUs;
        std::vector<int> expected;
        for (int64_t instant = 0; instant + 100000 <= editedEndUs; instant += 100000) {
            int64_t raw = instant;
            for (const SessionFixture::RemovedSpan &span : session.edits)
                if (raw >= span.startUs)
                    raw += span.endUs - span.startUs;
            int nearest = 0;
            for (size_t i = 0; i < grabs.size(); ++i)
                if (std::llabs(grabs[i] - raw) < std::llabs(grabs[size_t(nearest)] - raw))
                    nearest = int(i);
            expected.push_back(nearest);
        }
        const std::vector<QImage> frames = outputFrames(result.video);
        std::string colours;
        for (const QImage &frame : frames)
            colours += sampleColour(frame, session.frameSize).name().toStdString() + " ";
        std::string wanted;
        for (int i = 0; i < session.frameCount; ++i)
            wanted += SessionFixture::frameColour(i).name().toStdString() + " ";
        EXPECT_EQ(shownFrames(frames, session), expected) << colours << "\n" << wanted;
    }
}

TEST(PostProcessThreadTest, ProgressRisesOnceEachToHundred)
{
    QTemporaryDir dir;
    Session session;
    session.frameCount = 30;
    const Result result = runSession(dir.path(), session);
    ASSERT_TRUE(result.completed);
    // 30 frames: 3, 6, ... 96 after each frame but the last, then 100.
    QList<int> expected;
    for (int frame = 1; frame < 30; ++frame)
        if (frame * 100 / 30 > (expected.isEmpty() ? 0 : expected.last()))
            expected.append(frame * 100 / 30);
    expected.append(100);
    EXPECT_EQ(result.progress, expected);
}

TEST(PostProcessThreadTest, CancelRemovesBothOutputs)
{
    struct Case
    {
        const char *name;
        int afterReports;
    } cases[] = {{"while running", 1}, {"before the start", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Session session;
        session.frameCount = 60;
        session.audioBlocks = SessionFixture::toneBlocks(60, 5);
        PostProcessRun::Options options;
        options.cancelAfterReports = c.afterReports;
        const Result result = runSession(dir.path(), session, options);
        ASSERT_TRUE(result.completed);
        EXPECT_TRUE(result.video.isEmpty());
        EXPECT_EQ(result.size, QSize(-1, -1));
        EXPECT_EQ(result.duration.fps, TimeUtils::TimeCode::NoRate);
        EXPECT_TRUE(result.duration.isZero());
        EXPECT_TRUE(result.audio.isEmpty());
        EXPECT_TRUE(result.editList.isEmpty());
        EXPECT_FALSE(result.progress.contains(100));
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("post-processed.webm")));
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("post-processed-audio.ogg")));
    }
}

TEST(PostProcessThreadTest, MissingOrBadInputs)
{
    {
        SCOPED_TRACE("missing WAV: video only");
        QTemporaryDir dir;
        Session session;
        session.frameCount = 5;
        const Result result = runSession(dir.path(), session);
        ASSERT_TRUE(result.completed);
        EXPECT_TRUE(result.audio.isEmpty());
        EXPECT_TRUE(result.readyAudio.isEmpty());
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("post-processed-audio.ogg")));
        EXPECT_EQ(MediaTools::ffprobeFrameCount(result.video), 5);
    }
    {
        SCOPED_TRACE("missing event log: the outputs are still made");
        QTemporaryDir dir;
        Session session;
        session.frameCount = 5;
        session.writeEventLog = false;
        session.audioBlocks = SessionFixture::toneBlocks(5, 1);
        const Result result = runSession(dir.path(), session);
        ASSERT_TRUE(result.completed);
        EXPECT_EQ(MediaTools::ffprobeFrameCount(result.video), 5);
        EXPECT_EQ(TestSupport::runProgram("ogginfo", {result.audio}), 0);
    }
    {
        SCOPED_TRACE("missing raw video: the reader's code, no output");
        QTemporaryDir dir;
        const Result result = PostProcessRun::run(QDir(dir.path()).filePath("capture.rle"), QString(),
                                                  SessionFixture::eventLogFile(dir.path()));
        EXPECT_FALSE(result.completed);
        EXPECT_FALSE(result.ready);
        ASSERT_EQ(result.errors.size(), 1);
        EXPECT_NE(result.errors.first(), 0);
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("post-processed.webm")));
    }
    {
        SCOPED_TRACE("not a raw video: error 1");
        QTemporaryDir dir;
        const QString bogus = QDir(dir.path()).filePath("capture.par");
        ASSERT_TRUE(TestSupport::writeFile(bogus, QByteArray(16, '\0')));
        const Result result = PostProcessRun::run(bogus, QString(), QString());
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.errors, QList<int>{1});
    }
    {
        SCOPED_TRACE("audio output cannot be written: an error, not a video without its sound");
        QTemporaryDir dir;
        Session session;
        session.frameCount = 5;
        session.audioBlocks = SessionFixture::toneBlocks(5, 1);
        ASSERT_TRUE(QDir(dir.path()).mkpath("post-processed-audio.ogg"));
        const Result result = runSession(dir.path(), session);
        EXPECT_FALSE(result.completed);
        EXPECT_EQ(result.errors, QList<int>{1});
    }
}

TEST(PostProcessThreadTest, VideoWhoseClosingSectionCannotBeWrittenIsAnError)
{
    // A first run tells where the frames end and the cue index begins. The
    // second run, under a file size limit just past that offset, writes every
    // frame but not the closing section: it must not be reported complete.
    // Both runs encode on one processor: the encoder takes as many threads
    // as processors are idle, and a different count gives a different file.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const auto restoreAffinity = qScopeGuard([&] { sched_setaffinity(0, sizeof allowed, &allowed); });
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    QTemporaryDir dir;
    Session session;
    session.frameCount = 5;
    const Result first = runSession(dir.path(), session);
    ASSERT_TRUE(first.completed);
    QFile video(first.video);
    ASSERT_TRUE(video.open(QIODevice::ReadOnly));
    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(video.readAll(), top));
    video.close();
    ASSERT_EQ(top.size(), 2u);
    const EbmlElement *cues = top[1].child(WebmIds::Cues);
    ASSERT_NE(cues, nullptr);
    ASSERT_TRUE(QFile::remove(first.video));

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = rlim_t(cues->offset + 1);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Result second = PostProcessRun::run(QDir(dir.path()).filePath("capture.rle"), QString(),
                                              SessionFixture::eventLogFile(dir.path()));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(second.ready);
    EXPECT_FALSE(second.completed);
    EXPECT_EQ(second.errors, QList<int>{1});
    EXPECT_GE(QFileInfo(first.video).size(), cues->offset) << "every frame should have been written";
}

TEST(PostProcessThreadTest, UnreadableSoundBecomesSilence)
{
    // The WAV header promises 10 blocks; the file holds 7 of tone. The
    // missing samples are encoded as silence and the run still completes
    // with all of its sound.
    QTemporaryDir dir;
    Session session;
    session.frameCount = 10;
    session.audioBlocks = std::vector<bool>(10, true);
    SessionFixture::write(dir.path(), session);
    QFile wav(SessionFixture::audioFile(dir.path()));
    ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
    ASSERT_TRUE(wav.resize(44 + 7 * SessionFixture::samplesPerFrame * 2));
    wav.close();
    const Result result = PostProcessRun::run(QDir(dir.path()).filePath("capture.rle"),
                                              SessionFixture::audioFile(dir.path()),
                                              SessionFixture::eventLogFile(dir.path()));
    ASSERT_TRUE(result.completed);
    const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(result.audio, dir.path());
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].size() / 2, 10 * SessionFixture::samplesPerFrame);
    std::vector<bool> heard = std::vector<bool>(7, true);
    heard.resize(10, false);
    expectEnvelope(streams[0], {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, heard);
}

// Re-recorded takes as the preview leaves them in the edit list: one that
// starts on a frame (1.1 s, a time a hair short of itself in seconds) and
// one that starts exactly where another ends (0.4 s). The processed Ogg, read
// back by oggdec, holds each take's tone from its first frame to its last and
// the recording's silence around them, and no frame's sound is reported
// unreadable in the log.
TEST(PostProcessThreadTest, TakesReachTheProcessedSoundFromTheirFirstFrameToTheirLast)
{
    struct Take
    {
        int firstFrame;
        int frames;
    };
    const struct
    {
        const char *name;
        std::vector<Take> takes;
    } cases[] = {
        {"a take on a frame", {{11, 5}}},
        {"a take that starts where another ends", {{2, 2}, {4, 5}}},
    };
    // The process has one log; each case reads what it added.
    QTemporaryDir logDir;
    const QString logPath = QDir(logDir.path()).filePath("log.txt");
    ErrorLog *log = ErrorLog::instance(logPath);
    ASSERT_TRUE(log);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Two frames after the last take, kept short: each frame is encoded.
        const int frameCount = c.takes.back().firstFrame + c.takes.back().frames + 2;
        Session session;
        session.frameCount = frameCount;
        session.audioBlocks = std::vector<bool>(size_t(frameCount), false);
        const QString raw = SessionFixture::write(dir.path(), session);
        const QString editsPath = QDir(dir.path()).filePath("raw_video_edits.txt");
        RawVideoEditList edits(editsPath);
        std::vector<bool> heard(size_t(frameCount), false);
        for (size_t i = 0; i < c.takes.size(); ++i) {
            const Take &take = c.takes[i];
            const QString name = QStringLiteral("tessaline_capture_audio_%1.wav").arg(i + 1);
            const int samples = take.frames * SessionFixture::samplesPerFrame;
            QByteArray tone(qsizetype(samples) * 2, '\0');
            for (int n = 0; n < samples; ++n)
                qToLittleEndian<qint16>(qint16(12000 * std::sin(2 * M_PI * 440.0 * n / 22050.0)), tone.data() + 2 * n);
            ASSERT_TRUE(WavFiles::write(QDir(dir.path()).filePath(name), WavFiles::mono16, tone));
            edits.addTake(TimeUtils::TimeCode(uint64_t(take.firstFrame), 10),
                          TimeUtils::TimeCode(uint64_t(take.firstFrame + take.frames), 10), name);
            std::fill(heard.begin() + take.firstFrame, heard.begin() + take.firstFrame + take.frames, true);
        }
        edits.saveToFile(editsPath);

        const qsizetype logged = TestSupport::readFile(logPath).size();
        const Result result = PostProcessRun::run(raw, SessionFixture::audioFile(dir.path()),
                                                  SessionFixture::eventLogFile(dir.path()));
        ASSERT_TRUE(result.completed);
        const QByteArray lines = TestSupport::readFile(logPath).mid(logged);
        EXPECT_FALSE(lines.contains("could not be read")) << lines.toStdString();
        EXPECT_EQ(TestSupport::runProgram("ogginfo", {result.audio}), 0);
        const std::vector<QByteArray> streams = PostProcessRun::decodeOggStreams(result.audio, dir.path());
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].size() / 2, frameCount * SessionFixture::samplesPerFrame);
        std::vector<int> shown(static_cast<size_t>(frameCount));
        std::iota(shown.begin(), shown.end(), 0);
        expectEnvelope(streams[0], shown, heard);
    }
    log->close();
}

TEST(PostProcessThreadTest, ClicksDrawRingsOnlyWhenTheButtonChangesAcrossFrames)
{
    QTemporaryDir dir;
    Session session;
    session.frameCount = 16;
    // A press in frame 4's span; a press and release inside frame 11's span.
    session.events = {{350000, InputEventRecord::LeftButtonDown}, {550000, InputEventRecord::LeftButtonUp},
                      {1030000, InputEventRecord::LeftButtonDown}, {1060000, InputEventRecord::LeftButtonUp}};
    const Result result = runSession(dir.path(), session);
    ASSERT_TRUE(result.completed);
    const std::vector<QImage> frames = MediaTools::decodeFrames(result.video, 1280, 800);
    ASSERT_EQ(frames.size(), 16u);
    // Blue-dominant pixels on the drawn region (the frame colours hold no blue).
    const QRect region = WindowSystemResources::letterboxRect(session.frameSize, threadOutputSize, true);
    const auto blue = [&](const QImage &frame) {
        int count = 0;
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const QColor c(frame.pixel(x, y));
                count += c.blue() > c.red() + 60 && c.blue() > c.green() + 30;
            }
        return count;
    };
    EXPECT_GT(blue(frames[4]), 40);
    EXPECT_LT(blue(frames[2]), 5);
    EXPECT_LT(blue(frames[11]), 5);
    EXPECT_LT(blue(frames[14]), 5);
}

TEST(PostProcessThreadTest, PriorityIsLoweredForTheThreadAndItsChildren)
{
    int nice = 0;
    int policy = -1;
    int childNice = 0;
    int childPolicy = -1;
    std::thread worker([&] {
        PostProcessThread::lowerCurrentThreadPriority();
        const pid_t tid = pid_t(syscall(SYS_gettid));
        nice = getpriority(PRIO_PROCESS, id_t(tid));
        policy = sched_getscheduler(tid);
        std::thread child([&] {
            const pid_t childTid = pid_t(syscall(SYS_gettid));
            childNice = getpriority(PRIO_PROCESS, id_t(childTid));
            childPolicy = sched_getscheduler(childTid);
        });
        child.join();
    });
    worker.join();
    EXPECT_GE(nice, 10);
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_GE(childNice, 10);
    EXPECT_EQ(childPolicy, SCHED_BATCH);
    // The calling thread is untouched.
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}
