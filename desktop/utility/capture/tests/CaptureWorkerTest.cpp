#include "capture/CaptureWorker.h"

#include "core/ErrorCodes.h"
#include "core/tests/support/ReportedErrors.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

// Each grab shows a new flat colour and a cursor at (grab, 2 * grab).
class FakeGrabber : public CaptureGrabber
{
public:
    explicit FakeGrabber(QSize size) : outputSize(size) {}
    QImage grabImage(const QRect &, int &cursorX, int &cursorY) override
    {
        QImage image(outputSize, QImage::Format_RGB32);
        image.fill(colourOf(grabs));
        cursorX = grabs;
        cursorY = 2 * grabs;
        ++grabs;
        return image;
    }
    void requestClear() override {}
    static QColor colourOf(int grab) { return QColor::fromRgb(10 * grab % 256, 40, 200 - grab); }

    QSize outputSize;
    int grabs = 0;
};

CaptureGrabberFactory fakeFactory()
{
    return [](const QSize &size) { return std::make_unique<FakeGrabber>(size); };
}

struct ReadBack
{
    std::vector<QImage> images;
    std::vector<FrameInfo> infos;
};

ReadBack readAll(const QString &file)
{
    ReadBack result;
    VideoDecoderRleDiff decoder(file);
    EXPECT_TRUE(decoder.isOk()) << file.toStdString();
    for (qint64 i = 0; i < decoder.frameCount(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        decoder.readNextFrame(image, info, error);
        EXPECT_EQ(error, 0);
        result.images.push_back(image);
        result.infos.push_back(info);
    }
    return result;
}

class CaptureWorkerTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    const qint64 frameInterval = TimeUtils::ticksPerSecond() / 10;
    const QRect region{0, 0, 640, 400};
};

} // namespace

TEST_F(CaptureWorkerTest, WritesEachGrabOneLateWithItsRegionAndCursor)
{
    CaptureWorker worker(frameInterval, region, QDir(dir.path()), fakeFactory());
    QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
    worker.beginCapture();
    const int grabs = 4;
    for (int i = 0; i < grabs - 1; ++i) {
        ASSERT_TRUE(worker.captureFrame());
        QThread::msleep(100); // enough recorded time for the end snip to fit
    }
    worker.updateCaptureRegion(QRect(10, 20, 320, 200));
    worker.endCapture(); // the final grab

    ASSERT_EQ(complete.count(), 1);
    const QString file = complete.at(0).at(0).toString();
    EXPECT_EQ(file, QDir(dir.path()).absoluteFilePath(QStringLiteral("tessaline_capture.rle")));
    EXPECT_FALSE(worker.hasSession());

    const ReadBack back = readAll(file);
    ASSERT_EQ(back.images.size(), size_t(grabs - 1));
    // Grab 0 only fed the writer's first frame; grabs 1.. are the written frames.
    for (int i = 0; i < grabs - 1; ++i) {
        EXPECT_EQ(back.images[i].pixelColor(5, 5).rgb(), FakeGrabber::colourOf(i + 1).rgb()) << i;
        EXPECT_EQ(back.infos[i].cursorX, i + 1);
        EXPECT_EQ(back.infos[i].cursorY, 2 * (i + 1));
        EXPECT_GE(back.infos[i].interval.toMicroseconds(), 90000) << i;
    }
    // The region change applied to the final grab only, which is never written.
    EXPECT_EQ(back.infos.back().region, region);

    RawVideoEditList edits(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    ASSERT_FALSE(edits.isEmpty());
    const EditInterval &snip = *edits.begin();
    EXPECT_EQ(snip.kind, EditInterval::Snip);
    EXPECT_EQ(snip.duration().toMilliseconds(), 200); // 2 frames at 10 fps
}

TEST_F(CaptureWorkerTest, PauseForcesAKeyFrameSpanningItAndLandsInTheEditList)
{
    // A clock of our own, so that every interval is exact however busy the machine is.
    const qint64 ms = TimeUtils::ticksPerSecond() / 1000;
    qint64 now = 1000 * ms;
    CaptureWorker worker(frameInterval, region, QDir(dir.path()), fakeFactory());
    worker.setClock([&now] { return now; });
    QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
    worker.beginCapture();
    for (int i = 0; i < 3; ++i) { // grabs at 0, 100 and 200 ms
        worker.captureFrame();
        now += 100 * ms;
    }
    now -= 50 * ms;
    worker.pauseCapture(); // at 250 ms
    now += 400 * ms;
    worker.resumeCapture(); // at 650 ms: the pause lasted 400 ms
    now += 50 * ms;
    worker.captureFrame(); // at 700 ms: closes the pause
    now += 100 * ms;
    worker.captureFrame();
    now += 100 * ms;
    worker.endCapture(); // final grab at 900 ms

    ASSERT_EQ(complete.count(), 1);
    const ReadBack back = readAll(complete.at(0).at(0).toString());
    ASSERT_EQ(back.infos.size(), size_t(5));
    const qint64 intervalsUs[] = {100000, 100000, 500000, 100000, 100000};
    for (size_t i = 0; i < back.infos.size(); ++i) {
        EXPECT_EQ(back.infos[i].interval.toMicroseconds(), intervalsUs[i]) << i;
        // The frame grabbed before the pause stands through it and starts a key frame.
        EXPECT_EQ(back.infos[i].isKeyFrame, i == 0 || i == 2) << i;
    }
    // The recorded duration leaves the pause out, from the pause to the
    // resume (not to the next grab): 900 - 400 ms.
    const auto duration = complete.at(0).at(2).value<TimeUtils::TimeCode>();
    EXPECT_EQ(duration.toMilliseconds(), 500);
    EXPECT_EQ(complete.at(0).at(1).value<TimeUtils::PrecisionTimeStamp>().toMicroseconds(), 1000000);
    EXPECT_DOUBLE_EQ(worker.activeSeconds(), -1.0) << "the session is gone after the end";

    RawVideoEditList edits(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    std::vector<EditInterval> intervals(edits.begin(), edits.end());
    ASSERT_EQ(intervals.size(), size_t(2));
    EXPECT_EQ(intervals[0].kind, EditInterval::Pause);
    EXPECT_EQ(intervals[0].start.toMilliseconds(), 200); // 250 ms in whole frames
    EXPECT_EQ(intervals[0].end.toMilliseconds(), 600);   // 650 ms in whole frames
    EXPECT_EQ(intervals[1].kind, EditInterval::Snip);
    EXPECT_EQ(intervals[1].start.toMilliseconds(), 700); // the last 250 ms of 900, in whole frames
    EXPECT_EQ(intervals[1].end.toMilliseconds(), 900);
}

TEST_F(CaptureWorkerTest, EndWhilePausedClosesThePauseWithTheFinalGrab)
{
    CaptureWorker worker(frameInterval, region, QDir(dir.path()), fakeFactory());
    QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
    worker.captureFrame();
    QThread::msleep(10);
    worker.captureFrame();
    worker.pauseCapture();
    QThread::msleep(300);
    worker.endCapture();

    ASSERT_EQ(complete.count(), 1);
    const ReadBack back = readAll(complete.at(0).at(0).toString());
    ASSERT_EQ(back.infos.size(), size_t(2));
    EXPECT_TRUE(back.infos[1].isKeyFrame);
    RawVideoEditList edits(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    std::vector<EditInterval> intervals(edits.begin(), edits.end());
    ASSERT_EQ(intervals.size(), size_t(2));
    EXPECT_EQ(intervals[0].kind, EditInterval::Pause);
    EXPECT_EQ(intervals[1].kind, EditInterval::Snip);
    // The raw timeline holds the pause, so the end snip (250 ms in whole
    // frames) fits.
    EXPECT_GT(intervals[1].duration().toMilliseconds(), 0);
    EXPECT_LE(intervals[1].duration().toMilliseconds(), 300);
}

// The frame grabbed before a pause stands through it and is read back in its
// colours however long the pause; a grab as late without a pause is a stall,
// which the reader hands out in grey.
TEST_F(CaptureWorkerTest, TheFrameBeforeAPauseIsReadBackInItsColoursAStallInGrey)
{
    const qint64 ms = TimeUtils::ticksPerSecond() / 1000;
    const struct
    {
        const char *name;
        qint64 pauseMs; // 0: the third grab is simply that late
        qint64 gapMs;   // from the second grab to the third
    } cases[] = {{"a pause of 0.4 s", 400, 500}, {"a pause of 1.3 s", 1300, 1400}, {"a stall of 1.4 s", 0, 1400}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        qint64 now = 1000 * ms;
        CaptureWorker worker(frameInterval, region, QDir(folder.path()), fakeFactory());
        worker.setClock([&now] { return now; });
        QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
        worker.beginCapture();
        worker.captureFrame(); // at 0 ms
        now += 100 * ms;
        worker.captureFrame(); // at 100 ms: stands until the next grab
        if (c.pauseMs > 0) {
            now += 50 * ms;
            worker.pauseCapture();
            now += c.pauseMs * ms;
            worker.resumeCapture();
            now += (c.gapMs - 50 - c.pauseMs) * ms;
        } else {
            now += c.gapMs * ms;
        }
        worker.captureFrame();
        now += 100 * ms;
        worker.endCapture();

        ASSERT_EQ(complete.count(), 1);
        const ReadBack back = readAll(complete.at(0).at(0).toString());
        ASSERT_EQ(back.infos.size(), size_t(3));
        EXPECT_EQ(back.infos[1].interval.toMicroseconds(), c.gapMs * 1000);
        EXPECT_EQ(back.infos[1].forceKey, c.pauseMs > 0);
        // The construction grabs once before the first frame.
        const QColor grabbed = FakeGrabber::colourOf(2);
        const int grey = (11 * grabbed.red() + 16 * grabbed.green() + 5 * grabbed.blue()) / 32;
        const QColor expected = c.pauseMs > 0 ? grabbed : QColor(grey, grey, grey);
        const auto colourAt = [&](size_t frame) { return back.images[frame].pixelColor(5, 5).name().toStdString(); };
        EXPECT_EQ(colourAt(1), expected.name().toStdString());
        EXPECT_EQ(colourAt(2), FakeGrabber::colourOf(3).name().toStdString());
    }
}

TEST_F(CaptureWorkerTest, MissingFolderStillEndsInACompletion)
{
    CaptureWorker worker(frameInterval, region, QDir(dir.filePath(QStringLiteral("gone"))), fakeFactory());
    QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
    EXPECT_FALSE(worker.hasSession());
    EXPECT_FALSE(worker.captureFrame());
    EXPECT_EQ(worker.activeSeconds(), -1.0);
    EXPECT_EQ(worker.bitRate(), 0);
    worker.endCapture();
    ASSERT_EQ(complete.count(), 1);
    EXPECT_TRUE(complete.at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

TEST(CaptureWorkerOutputSizeTest, UnusableResolutionsFallBackAndOddSidesGrow)
{
    const struct
    {
        const char *text;
        QSize size;
        bool fellBack;
    } cases[] = {
        {"1280x800", {1280, 800}, false}, {"1279x801", {1280, 802}, false}, {"100x100", {320, 240}, true},
        {"banana", {320, 240}, true},      {"320x239", {320, 240}, true},    {"321x240", {322, 240}, false},
    };
    for (const auto &c : cases) {
        bool fellBack = false;
        EXPECT_EQ(CaptureWorker::outputSizeFor(QString::fromLatin1(c.text), &fellBack), c.size) << c.text;
        EXPECT_EQ(fellBack, c.fellBack) << c.text;
    }
}

TEST_F(CaptureWorkerTest, ARawVideoThatCannotBeCompletedIsReported)
{
    // With its name leading to a device that is always full, every frame is
    // buffered but the completed file never reaches the disk.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        QTemporaryDir folder;
        if (full) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
                                    QDir(folder.path()).filePath(QStringLiteral("tessaline_capture.rle"))));
        }
        CaptureWorker worker(frameInterval, region, QDir(folder.path()), fakeFactory());
        QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
        worker.beginCapture();
        ASSERT_TRUE(worker.captureFrame());
        worker.endCapture();
        ASSERT_EQ(complete.count(), 1);
        EXPECT_EQ(complete.at(0).at(3).toInt(), full ? ErrorCodes::FileWriteFailed : ErrorCodes::NoError);
    }
}

namespace {

// One request to the worker, at a time of the test's clock (ms).
struct Step
{
    enum Kind { Begin, Grab, Pause, Resume, End } kind;
    qint64 atMs;      // the instant the request stands for
    qint64 arrivesMs; // when it reaches the worker (the clock then)
};

struct Pause
{
    qint64 startMs;
    qint64 endMs;
};

struct TimelineCase
{
    const char *name;
    std::vector<Step> steps;
    qint64 rawTotalMs;       // the raw timeline, pauses included
    qint64 durationMs;       // recorded, in whole frames
    std::vector<Pause> pauses; // in the edit list, in whole frames
};

// Grabs every 100 ms from the first to the last instant (inclusive).
std::vector<Step> grabs(qint64 firstMs, qint64 lastMs)
{
    std::vector<Step> steps;
    for (qint64 t = firstMs; t <= lastMs; t += 100)
        steps.push_back({Step::Grab, t, t});
    return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// The raw timeline runs from the recording's start to its stop, as the
// requests stamped them, however late they reach the capture thread; pauses
// lie between their pause and resume; the recorded duration is the timeline
// less its pauses.
TEST_F(CaptureWorkerTest, TheRawTimelineRunsFromTheStartToTheStopAndLeavesOutExactlyThePauses)
{
    const TimelineCase cases[] = {
        // The recorder in front when the start came: it paused itself before
        // any frame; the user came back 8.3 s later and recorded 25.3 s.
        {"pause before the first frame",
         std::vector<Step>{{Step::Begin, 0, 0}, {Step::Pause, 5, 6}, {Step::Resume, 8300, 8310}}
             + grabs(8350, 33550) + std::vector<Step>{{Step::End, 33600, 33620}},
         33600, 25300, {{0, 8300}}},
        // The begin reaches the worker after its first grab; the stop is
        // stamped 90 ms before it reaches the worker.
        {"late begin and late stop",
         std::vector<Step>{{Step::Grab, 60, 60}, {Step::Begin, 0, 70}} + grabs(160, 5960)
             + std::vector<Step>{{Step::End, 6000, 6090}},
         6000, 6000, {}},
        // On a loaded machine the stop reached the worker only after two
        // more grabs: they are no part of the recording.
        {"grabs between the stop and its arrival",
         std::vector<Step>{{Step::Begin, 0, 0}} + grabs(0, 6140)
             + std::vector<Step>{{Step::End, 5950, 6160}},
         5950, 5900, {}},
        // Two pauses with no grab between them; a stop while paused.
        {"two pauses between grabs, stop while paused",
         std::vector<Step>{{Step::Begin, 0, 0}} + grabs(0, 1000)
             + std::vector<Step>{{Step::Pause, 1020, 1020}, {Step::Resume, 1220, 1220}, {Step::Pause, 1320, 1320},
                                 {Step::Resume, 1520, 1520}}
             + grabs(1550, 5950)
             + std::vector<Step>{{Step::Pause, 6000, 6000}, {Step::End, 9000, 9000}},
         9000, 5600, {{1000, 1200}, {1300, 1500}, {6000, 9000}}},
        // A user back within 70 ms, inside one frame: the list, which
        // stores whole frames, holds no pause (nor does the microphone's
        // file cut one); that frame stands 70 ms longer.
        {"pause within one frame",
         std::vector<Step>{{Step::Begin, 0, 0}} + grabs(0, 2100)
             + std::vector<Step>{{Step::Pause, 2124, 2124}, {Step::Resume, 2194, 2194}} + grabs(2200, 5900)
             + std::vector<Step>{{Step::End, 6000, 6000}},
         6000, 5900, {}},
        // 4.95 s recorded around a long pause: too short to keep.
        {"short recording with a long pause",
         std::vector<Step>{{Step::Begin, 0, 0}} + grabs(0, 2000)
             + std::vector<Step>{{Step::Pause, 2050, 2050}, {Step::Resume, 12050, 12050}} + grabs(12100, 14900)
             + std::vector<Step>{{Step::End, 14950, 14950}},
         14950, 4900, {{2000, 12000}}},
    };
    const qint64 ms = TimeUtils::ticksPerSecond() / 1000;
    for (const TimelineCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        qint64 now = 0;
        // The clock starts well after the counter's zero, as the real one does.
        const qint64 base = 1000000 * ms;
        CaptureWorker worker(frameInterval, region, QDir(folder.path()), fakeFactory());
        worker.setClock([&] { return base + now * ms; });
        // The stop is announced at its instant, as the capture thread does.
        std::atomic<qint64> announcedEnd{0};
        worker.setEndAnnouncement(&announcedEnd);
        const auto end = std::find_if(c.steps.cbegin(), c.steps.cend(), [](const Step &s) { return s.kind == Step::End; });
        QSignalSpy complete(&worker, &CaptureWorker::captureComplete);
        for (const Step &step : c.steps) {
            now = step.arrivesMs;
            if (end != c.steps.cend() && now >= end->atMs)
                announcedEnd.store(base + end->atMs * ms);
            const qint64 at = base + step.atMs * ms;
            switch (step.kind) {
            case Step::Begin: worker.beginCaptureAt(at); break;
            case Step::Grab: worker.captureFrame(); break;
            case Step::Pause: worker.pauseCaptureAt(at); break;
            case Step::Resume: worker.resumeCaptureAt(at); break;
            case Step::End: worker.endCaptureAt(at); break;
            }
        }
        ASSERT_EQ(complete.count(), 1);
        // The capture start is the timeline's origin: the begin's instant.
        EXPECT_EQ(complete.at(0).at(1).value<TimeUtils::PrecisionTimeStamp>().toMicroseconds(), base / 1000);
        EXPECT_EQ(complete.at(0).at(2).value<TimeUtils::TimeCode>().toMilliseconds(), c.durationMs);

        VideoDecoderRleDiff video(complete.at(0).at(0).toString());
        ASSERT_TRUE(video.isOk());
        qint64 totalUs = 0;
        const ReadBack back = readAll(complete.at(0).at(0).toString());
        for (const FrameInfo &info : back.infos)
            totalUs += info.interval.toMicroseconds();
        EXPECT_EQ(totalUs, c.rawTotalMs * 1000);
        EXPECT_EQ(video.durationTimeCode().toMilliseconds(), c.rawTotalMs / 100 * 100);

        RawVideoEditList edits(QDir(folder.path()).filePath(QStringLiteral("raw_video_edits.txt")));
        std::vector<Pause> pauses;
        for (const EditInterval &interval : edits)
            if (interval.kind == EditInterval::Pause)
                pauses.push_back({interval.start.toMilliseconds(), interval.end.toMilliseconds()});
        ASSERT_EQ(pauses.size(), c.pauses.size());
        for (size_t i = 0; i < pauses.size(); ++i) {
            EXPECT_EQ(pauses[i].startMs, c.pauses[i].startMs) << i;
            EXPECT_EQ(pauses[i].endMs, c.pauses[i].endMs) << i;
        }
        // The microphone's file cuts its pauses by the same rule
        // (RawVideoEditList::storedPauseEdge): the list's pauses lie exactly
        // there, so both leave out the same time.
        const auto begin = std::find_if(c.steps.cbegin(), c.steps.cend(), [](const Step &s) { return s.kind == Step::Begin; });
        const qint64 origin = base + (begin != c.steps.cend() ? begin->atMs : 0) * ms;
        size_t pause = 0;
        for (const Step &step : c.steps) {
            if ((step.kind != Step::Pause && step.kind != Step::Resume) || pause >= pauses.size())
                continue;
            const qint64 edgeMs = (RawVideoEditList::storedPauseEdge(origin, base + step.atMs * ms) - origin) / ms;
            if (step.kind == Step::Pause) {
                EXPECT_EQ(edgeMs, pauses[pause].startMs) << "pause " << pause;
            } else {
                EXPECT_EQ(edgeMs, pauses[pause].endMs) << "resume " << pause;
                ++pause;
            }
        }
    }
}

// A frame written after a pause spans the pause; that is no late frame. A
// frame late by itself still is.
TEST_F(CaptureWorkerTest, APauseIsNoLateFrame)
{
    QStringList messages;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            const qint64 ms = TimeUtils::ticksPerSecond() / 1000;
            qint64 now = 1000;
            CaptureWorker worker(frameInterval, region, QDir(dir.path()), fakeFactory());
            worker.setClock([&] { return now * ms; });
            worker.beginCapture();
            for (int i = 0; i < 12; ++i, now += 100)
                worker.captureFrame();
            worker.pauseCapture();
            now += 10400;
            worker.resumeCapture();
            now += 30;
            for (int i = 0; i < 12; ++i, now += 100)
                worker.captureFrame();
            now += 400; // one late frame
            worker.captureFrame();
            worker.endCapture();
        },
        messages);
    const QStringList late = messages.filter(QStringLiteral("Frame capture interval exceeded"));
    ASSERT_EQ(late.size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(late.first().contains(QStringLiteral("interval 500.0000 ms"))) << late.first().toStdString();
}

// The completion line of the log counts the active time from the timeline's
// start to the stop less the pauses: never below zero, also for a recording
// paused before its first frame until its stop (as when the recorder's own
// window came forward at once).
TEST_F(CaptureWorkerTest, TheLoggedActiveTimeIsTheTimelineLessItsPauses)
{
    struct Case
    {
        const char *name;
        int framesBeforePause; // grabs 100 ms apart after the begin
        qint64 pausedMs;       // from the pause to the stop
        const char *expected;
    };
    const Case cases[] = {
        {"paused before the first frame until the stop", 0, 9500, "while active for 0.0 s. Total elapsed time 9.5 s"},
        {"paused after three frames until the stop", 3, 2000, "while active for 0.3 s. Total elapsed time 2.3 s"},
        {"never paused", 5, 0, "while active for 0.5 s. Total elapsed time 0.5 s"},
    };
    QStringList messages;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            for (const Case &c : cases) {
                QTemporaryDir folder;
                const qint64 ms = TimeUtils::ticksPerSecond() / 1000;
                qint64 now = 1000 * ms;
                CaptureWorker worker(frameInterval, region, QDir(folder.path()), fakeFactory());
                worker.setClock([&now] { return now; });
                worker.beginCapture();
                for (int i = 0; i < c.framesBeforePause; ++i) {
                    worker.captureFrame();
                    now += 100 * ms;
                }
                if (c.pausedMs > 0) {
                    worker.pauseCapture();
                    now += c.pausedMs * ms;
                }
                worker.endCapture();
            }
        },
        messages);
    QStringList completions;
    for (const QString &message : messages)
        if (message.contains(QStringLiteral("Screen capture session completed")))
            completions << message;
    ASSERT_EQ(completions.size(), int(std::size(cases))) << messages.join('\n').toStdString();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(completions[int(i)].contains(QLatin1String(cases[i].expected)))
            << cases[i].name << ": " << completions[int(i)].toStdString();
}
