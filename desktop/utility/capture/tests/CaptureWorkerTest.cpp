#include "capture/CaptureWorker.h"

#include "core/ErrorCodes.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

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
    worker.resumeCapture();
    now += 50 * ms;
    worker.captureFrame(); // at 700 ms: closes the 450 ms pause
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
    // The recorded duration leaves the pause out: 900 - 450 ms.
    const auto duration = complete.at(0).at(2).value<TimeUtils::TimeCode>();
    EXPECT_EQ(duration.toMilliseconds(), 400); // 450 ms in whole frames at 10 fps
    EXPECT_EQ(complete.at(0).at(1).value<TimeUtils::PrecisionTimeStamp>().toMicroseconds(), 1000000);
    EXPECT_DOUBLE_EQ(worker.activeSeconds(), -1.0) << "the session is gone after the end";

    RawVideoEditList edits(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    std::vector<EditInterval> intervals(edits.begin(), edits.end());
    ASSERT_EQ(intervals.size(), size_t(2));
    EXPECT_EQ(intervals[0].kind, EditInterval::Pause);
    EXPECT_EQ(intervals[0].start.toMilliseconds(), 200); // 250 ms in whole frames
    EXPECT_EQ(intervals[0].end.toMilliseconds(), 700);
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
