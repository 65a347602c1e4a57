#include "capture/CaptureThread.h"

#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "testsupport/TestSupport.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>
#include <QWidget>
#include <gtest/gtest.h>

// Real captures of the Xvfb screen at 10 frames per second: timing and the
// pointer belong to the whole display, so these cases run alone.
namespace {

const qint64 frameInterval = TimeUtils::ticksPerSecond() / 10;

struct Frame
{
    QImage image;
    FrameInfo info;
};

std::vector<Frame> readFrames(const QString &file)
{
    std::vector<Frame> frames;
    VideoDecoderRleDiff decoder(file);
    EXPECT_TRUE(decoder.isOk()) << file.toStdString();
    for (qint64 i = 0; i < decoder.frameCount(); ++i) {
        Frame frame;
        ErrorCodes::ErrorCode error = 0;
        decoder.readNextFrame(frame.image, frame.info, error);
        EXPECT_EQ(error, 0) << "frame " << i;
        frames.push_back(frame);
    }
    return frames;
}

// A capture thread started the way the main window starts it (at once, or
// by start() once the test has connected to it), stopped and joined however
// the test ends.
class RunningCapture
{
public:
    enum Start { Now, Later };

    RunningCapture(const QDir &folder, const QRect &region, QMutex *startedMutex = nullptr,
                   QWaitCondition *startedCondition = nullptr, Start when = Now)
        : thread(startedMutex, startedCondition, &readyMutex, &readyCondition, folder, frameInterval, region),
          complete(&thread, &CaptureThread::captureComplete)
    {
        if (when == Now)
            start();
    }
    void start()
    {
        readyMutex.lock();
        thread.start();
        ready = readyCondition.wait(&readyMutex, 10000);
        readyMutex.unlock();
    }
    ~RunningCapture()
    {
        thread.quit();
        thread.wait();
    }

    // Waits for the completion and the end of the thread.
    bool finish()
    {
        return (complete.count() > 0 || complete.wait(20000)) && thread.wait(5000);
    }

    QMutex readyMutex;
    QWaitCondition readyCondition;
    CaptureThread thread;
    QSignalSpy complete;
    bool ready = false;
};

// The statistics signals come from the capture thread; they are collected
// in this thread, queued, as the main window receives them.
struct Statistics : QObject
{
    explicit Statistics(CaptureThread &thread)
    {
        connect(&thread, &CaptureThread::updateBitRate, this, [this](int rate) { bitRates.append(rate); });
        connect(&thread, &CaptureThread::updateSessionStats, this,
                [this](quint64 byteCount, float) { bytes.append(byteCount); });
    }
    QList<int> bitRates;
    QList<quint64> bytes;
};

// How often the capture thread of this process has gone to sleep so far
// (its voluntary context switches), or -1 when it is not found.
qint64 captureThreadSleeps()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "CaptureThread")
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return -1;
}

// The capture thread's sleeps during a second in which nothing is asked of it.
qint64 sleepsInAQuietSecond()
{
    const qint64 before = captureThreadSleeps();
    QTest::qWait(1000);
    const qint64 after = captureThreadSleeps();
    return before < 0 || after < 0 ? -1 : after - before;
}

class FlatWindow : public QWidget
{
public:
    FlatWindow(const QRect &rect, const QColor &colour)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(rect);
        setColour(colour);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
        QTest::qWait(200);
    }
    void setColour(const QColor &colour)
    {
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setAutoFillBackground(true);
        repaint();
    }
};

} // namespace

TEST(CaptureThreadSerialTest, CapturesAWindowAtTenFramesPerSecond)
{
    VIDORRA_REQUIRE_DISPLAY();
    QTemporaryDir dir;
    QCursor::setPos(1270, 1010); // the cursor is drawn in: keep it off the window
    const QRect region(100, 100, 400, 250);
    FlatWindow window(region, Qt::red);

    QMutex startedMutex;
    QWaitCondition startedCondition;
    RunningCapture capture(QDir(dir.path()), region, &startedMutex, &startedCondition);
    ASSERT_TRUE(capture.ready);
    Statistics statistics(capture.thread);

    startedMutex.lock();
    const qint64 begun = TimeUtils::performanceCounter();
    capture.thread.beginCapture();
    EXPECT_TRUE(startedCondition.wait(&startedMutex, 5000)) << "capture start announced";
    startedMutex.unlock();
    QTest::qWait(1500);
    window.setColour(Qt::blue);
    QTest::qWait(1500);
    const qint64 ended = TimeUtils::performanceCounter();
    capture.thread.endCaptureAt(ErrorCodes::RecordingStopped, ended);
    ASSERT_TRUE(capture.finish());

    ASSERT_EQ(capture.complete.count(), 1);
    const QList<QVariant> result = capture.complete.at(0);
    const QString file = result.at(0).toString();
    EXPECT_EQ(file, QDir(dir.path()).absoluteFilePath(QStringLiteral("tessaline_capture.rle")));
    EXPECT_EQ(result.at(3).value<ErrorCodes::ErrorCode>(), ErrorCodes::RecordingStopped);
    const qint64 startUs = result.at(1).value<TimeUtils::PrecisionTimeStamp>().toMicroseconds();
    EXPECT_GE(startUs, TimeUtils::PrecisionTimeStamp::fromTicks(begun).toMicroseconds());
    EXPECT_FALSE(statistics.bitRates.isEmpty()) << "statistics go out every 11th pass";

    const std::vector<Frame> frames = readFrames(file);
    const double elapsedMs = double(ended - begun) * 1000.0 / double(TimeUtils::ticksPerSecond());
    ASSERT_GE(frames.size(), size_t(4)) << elapsedMs << " ms recorded";
    ASSERT_LE(frames.size(), size_t(elapsedMs / 100) + 2);

    // A deadline never comes early; the final grab, made when the end
    // arrives, may come at any time. A pass that overruns makes the next
    // frame late, never lost: the frames stand end to end from the start to
    // the stop, however busy the machine is (how close each grab comes to its
    // deadline is the capture benchmark's measure).
    qint64 totalUs = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const qint64 us = frames[i].info.interval.toMicroseconds();
        totalUs += us;
        if (i + 1 < frames.size()) {
            EXPECT_GE(us, 99000) << "frame " << i;
        }
    }
    const qint64 recordedUs = TimeUtils::PrecisionTimeStamp::fromTicks(ended).toMicroseconds() - startUs;
    // The reader gives an interval within 0.1 ms of the nominal one as the
    // nominal one.
    EXPECT_NEAR(double(totalUs), double(recordedUs), 1000.0 + 100.0 * double(frames.size()))
        << "the frames cover the recording";
    const auto duration = result.at(2).value<TimeUtils::TimeCode>();
    EXPECT_NEAR(double(duration.toMilliseconds()), double(totalUs) / 1000.0, 100.0);

    // The window, letterboxed unscaled into the middle of the 1280 x 800
    // frame: red, then blue, nothing else; black bars around it.
    int blueFrom = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        const QImage &image = frames[i].image;
        ASSERT_EQ(image.size(), QSize(1280, 800));
        const QRgb centre = image.pixel(640, 400) & 0xffffff;
        EXPECT_TRUE(centre == 0xff0000 || centre == 0x0000ff) << "frame " << i << " " << std::hex << centre;
        EXPECT_EQ(image.pixel(441, 276) & 0xffffff, centre) << "frame " << i;
        EXPECT_EQ(image.pixel(5, 5) & 0xffffff, 0u) << "frame " << i;
        EXPECT_EQ(image.pixel(439, 400) & 0xffffff, 0u) << "frame " << i;
        if (centre == 0x0000ff && blueFrom < 0)
            blueFrom = int(i);
        if (blueFrom >= 0) {
            EXPECT_EQ(centre, 0x0000ffu) << "frame " << i << " after the change";
        }
    }
    EXPECT_GE(blueFrom, 2) << "red frames before the change";
    EXPECT_LE(blueFrom, int(frames.size()) - 2) << "blue frames after it";
}

TEST(CaptureThreadSerialTest, PauseSpansOneKeyFrameAndTheEndCodeTravels)
{
    VIDORRA_REQUIRE_DISPLAY();
    QTemporaryDir dir;
    const QRect region(0, 0, 640, 400);
    RunningCapture capture(QDir(dir.path()), region);
    ASSERT_TRUE(capture.ready);

    // The requests carry the instants at which the user asked; the test
    // reads them itself, so that how long each call waits for the busy
    // capture thread stays out of the comparison.
    const qint64 begun = TimeUtils::performanceCounter();
    capture.thread.beginCaptureAt(begun);
    QTest::qWait(800);
    const qint64 pausedAt = TimeUtils::performanceCounter();
    capture.thread.pauseCaptureAt(pausedAt);
    capture.thread.pauseCapture(); // a second pause is no new pause
    QTest::qWait(600);
    const qint64 resumedAt = TimeUtils::performanceCounter();
    capture.thread.resumeCaptureAt(resumedAt);
    QTest::qWait(800);
    const qint64 ended = TimeUtils::performanceCounter();
    capture.thread.endCaptureAt(ErrorCodes::AssistiveDevicesDisabled, ended);
    const qint64 activeMs = (ended - begun - (resumedAt - pausedAt)) * 1000 / TimeUtils::ticksPerSecond();
    ASSERT_TRUE(capture.finish());

    ASSERT_EQ(capture.complete.count(), 1);
    const QList<QVariant> result = capture.complete.at(0);
    EXPECT_EQ(result.at(3).value<ErrorCodes::ErrorCode>(), ErrorCodes::AssistiveDevicesDisabled);
    const std::vector<Frame> frames = readFrames(result.at(0).toString());
    ASSERT_GE(frames.size(), size_t(4));
    int spanning = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].info.interval.toMicroseconds() >= 600000) {
            ++spanning;
            EXPECT_TRUE(frames[i].info.isKeyFrame) << "frame " << i;
        }
    }
    EXPECT_EQ(spanning, 1);
    const auto duration = result.at(2).value<TimeUtils::TimeCode>();
    // From the begin to the stop less the pause, as the requests stamped
    // them, to a frame (however late they reached the capture thread).
    EXPECT_NEAR(double(duration.toMilliseconds()), double(activeMs), 150.0) << "the pause is left out";

    RawVideoEditList edits(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
    std::vector<EditInterval> intervals(edits.begin(), edits.end());
    ASSERT_EQ(intervals.size(), size_t(2));
    EXPECT_EQ(intervals[0].kind, EditInterval::Pause);
    EXPECT_GE(intervals[0].duration().toMilliseconds(), 400);
    EXPECT_EQ(intervals[1].kind, EditInterval::Snip);
}

TEST(CaptureThreadSerialTest, MissingFolderEndsInACompletionWithAnError)
{
    VIDORRA_REQUIRE_DISPLAY();
    QTemporaryDir dir;
    RunningCapture capture(QDir(dir.filePath(QStringLiteral("gone"))), QRect(0, 0, 320, 240));
    ASSERT_TRUE(capture.ready);
    capture.thread.beginCapture();
    QTest::qWait(300);
    capture.thread.endCapture();
    ASSERT_TRUE(capture.finish());
    ASSERT_EQ(capture.complete.count(), 1);
    EXPECT_TRUE(capture.complete.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(capture.complete.at(0).at(3).value<ErrorCodes::ErrorCode>(), ErrorCodes::FileWriteFailed);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// Before the begin and while paused nothing is grabbed: the loop sleeps
// until a request comes (it would wake 20 times a second to poll), and the
// statistics go out once as it falls asleep.
TEST(CaptureThreadSerialTest, LoopSleepsUntilARequestWhileNothingIsGrabbed)
{
    VIDORRA_REQUIRE_DISPLAY();
    QTemporaryDir dir;
    RunningCapture capture(QDir(dir.path()), QRect(0, 0, 320, 240), nullptr, nullptr, RunningCapture::Later);
    Statistics statistics(capture.thread);
    capture.start();
    ASSERT_TRUE(capture.ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !statistics.bytes.isEmpty(); }, 5000));
    ASSERT_FALSE(statistics.bitRates.isEmpty());
    EXPECT_EQ(statistics.bitRates.first(), 0);
    EXPECT_EQ(statistics.bytes.first(), 0u) << "nothing written before the first frame";

    // A sleep or two may end a wake-up under way as the second begins.
    EXPECT_LE(sleepsInAQuietSecond(), 2) << "before the begin";
    capture.thread.beginCapture();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statistics.bytes.last() > 0; }, 5000)) << "frames once begun";
    capture.thread.pauseCapture();
    QTest::qWait(300);
    EXPECT_LE(sleepsInAQuietSecond(), 2) << "while paused";
    const int beforeResume = int(statistics.bytes.size());
    capture.thread.resumeCapture();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statistics.bytes.size() > beforeResume; }, 5000))
        << "passes again once resumed";

    capture.thread.pauseCapture();
    QTest::qWait(300);
    capture.thread.quit();
    EXPECT_TRUE(capture.thread.wait(5000)) << "a quit wakes the loop";
    QTest::qWait(50);
    EXPECT_EQ(capture.complete.count(), 0);
}
