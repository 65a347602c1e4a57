// Post-processes a synthetic 30-second 1280x800 recording at 10 frames per
// second (a drawing program with a tool bar, a property panel with text, a
// sketch that grows and pans, the cursor wandering, clicks and wheel turns,
// 22050 Hz sound) through the real post-process thread, then encodes the
// same frames with ffmpeg's libvpx at the same settings. A first, untimed run
// keeps the frames our encoder receives (the overlay drawn) so that ffmpeg
// encodes exactly those, into I420 as we do; then the two sides alternate for
// several rounds, each reading its input (ours the raw video, ffmpeg the
// frames file; ffmpeg at the post-processor's background priority), first on
// all the processors the benchmark may use, then on two of them. Every goal
// is judged on the median of all its rounds, printed with the spread: the
// whole run at most 1.1 x ffmpeg; on 2 processors, its real-time figure
// (seconds of recording encoded per second) at least 1 / 1.1 of ffmpeg's own
// on the same processors in the same rounds; the colour conversion (timed inside the encoder) under 5 % of the run. The
// stage table gives each stage's median share of its own run (from the
// worker's probes). Then the load on the benchmark's processors while it ran,
// so that a verdict made on a busy machine shows as such. Exits 0 either way;
// pin it with taskset to processors of its own where the machine is shared.
//
//   scripts/bench postprocess [seconds (30)] [rounds (5)]
#include "benchmarks/FfmpegReference.h"
#include "core/ErrorLog.h"
#include "core/FrameInfo.h"
#include "core/InputEventLog.h"
#include "core/InputEventRecord.h"
#include "core/RawVideoEditList.h"
#include "core/VideoEncoderEx.h"
#include "core/VideoFactory.h"
#include "core/VideoEncoderRleDiff.h"
#include "core/WavHeader.h"
#include "postprocess/PostProcessFormats.h"
#include "postprocess/PostProcessThread.h"
#include "postprocess/VideoEncoderVPX.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstdio>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

namespace {

constexpr int width = 1280;
constexpr int height = 800;
constexpr int fps = 10;
constexpr int64_t frameUs = 1000000 / fps;
constexpr int64_t startUs = 1000000;

QPointF cursorAt(int i)
{
    // A slow figure of eight over the canvas.
    const double t = i / 40.0;
    return QPointF(640 + 380 * std::sin(t), 430 + 220 * std::sin(2 * t));
}

// Frame i: the drawing program's window with the sketch as it stands then.
QImage screenFrame(int i)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 240));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, width, 30, QColor(52, 58, 72));  // title bar
    p.setPen(Qt::white);
    p.drawText(12, 20, QStringLiteral("bracket-assembly.dwg - Sketch"));
    for (int b = 0; b < 18; ++b)                         // tool bar
        p.fillRect(8 + b * 38, 38, 30, 30, b == (i / 50) % 18 ? QColor(90, 140, 220) : QColor(210, 212, 220));
    const QRect panel(width - 260, 76, 252, height - 84);  // property panel
    p.fillRect(panel, Qt::white);
    p.setPen(QColor(40, 40, 40));
    for (int row = 0; row < 30; ++row)
        p.drawText(panel.x() + 10, panel.y() + 22 + row * 22,
                   QStringLiteral("Parameter %1   %2 mm").arg(row + 1).arg((row * 7 + i / 20) % 250));
    const QRect canvas(8, 76, width - 276, height - 84);   // drawing area, panned slowly
    p.fillRect(canvas, QColor(252, 252, 252));
    p.setClipRect(canvas);
    const int pan = (i / 3) % 200;
    p.setPen(QColor(225, 228, 235));
    for (int x = canvas.left() - pan % 40; x < canvas.right(); x += 40)
        p.drawLine(x, canvas.top(), x, canvas.bottom());
    for (int y = canvas.top(); y < canvas.bottom(); y += 40)
        p.drawLine(canvas.left(), y, canvas.right(), y);
    p.setPen(QPen(QColor(30, 70, 160), 2));
    for (int s = 0; s <= i / 6 && s < 90; ++s) {           // the sketch grows by a stroke every 0.6 s
        const double a = s * 0.7;
        const QPointF c(canvas.center().x() - pan + 260 * std::cos(a * 0.3), canvas.center().y() + 180 * std::sin(a * 0.5));
        p.drawEllipse(c, 12 + s % 30, 8 + s % 20);
        p.drawLine(c, c + QPointF(40 * std::cos(a), 40 * std::sin(a)));
    }
    return image;
}

void writeSession(const QString &folder, int frames)
{
    const QDir dir(folder);
    {
        VideoEncoderRleDiff raw(dir.filePath("capture.rle"), fps);
        for (int i = 0; i < frames; ++i) {
            FrameInfo info;
            info.interval = TimeUtils::PrecisionTimeStamp(frameUs);
            info.region = QRect(0, 0, width, height);
            const QPointF c = cursorAt(i);
            info.cursorX = int(c.x());
            info.cursorY = int(c.y());
            raw.appendFrame(screenFrame(i), info);
        }
        raw.finish();
    }
    RawVideoEditList().saveToFile(dir.filePath("raw_video_edits.txt"));

    InputEventLog log;
    log.openForWriting(dir.filePath("input-events.evt"));
    const int64_t ticksPerUs = TimeUtils::ticksPerSecond() / 1000000;
    for (int64_t t = 500000; t < frames * frameUs; t += 1700000) {  // a click every 1.7 s, a wheel turn between
        const QPointF c = cursorAt(int(t / frameUs));
        log.appendMouseEvent(InputEventRecord::LeftButtonDown, (startUs + t) * ticksPerUs, int(c.x()), int(c.y()));
        log.appendMouseEvent(InputEventRecord::LeftButtonUp, (startUs + t + 180000) * ticksPerUs, int(c.x()), int(c.y()));
        log.appendMouseEvent(InputEventRecord::WheelForward, (startUs + t + 900000) * ticksPerUs, int(c.x()), int(c.y()));
    }
    log.close();

    // Speech-like sound: a warbling tone in bursts.
    const AudioFormat format(22050, 1, 16, AudioFormat::SignedInt);
    const qint64 samples = qint64(frames) * 22050 / fps;
    QByteArray data(samples * 2, '\0');
    for (qint64 n = 0; n < samples; ++n) {
        const double t = double(n) / 22050.0;
        const double envelope = std::fmod(t, 1.3) < 0.9 ? 0.5 + 0.5 * std::sin(t * 9) : 0.0;
        qToLittleEndian<qint16>(qint16(9000 * envelope * std::sin(2 * M_PI * (180 + 40 * std::sin(t * 3)) * t)),
                                data.data() + 2 * n);
    }
    QFile wav(dir.filePath("capture.wav"));
    if (wav.open(QIODevice::WriteOnly)) {
        writeWavHeader(&wav, format, false);
        wav.write(data);
        writeWavHeader(&wav, format, true);
    }
}

// Stands in for the VP8 writer in a first, untimed run: keeps every frame
// the post-processor hands its encoder (the overlay drawn) as raw BGRA, so
// that ffmpeg later encodes exactly those frames.
class FrameRecorder : public VideoEncoderEx
{
public:
    FrameRecorder(const QString &rawFile, const QImage &first) : file(rawFile), size(first.size())
    {
        ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    void addFrame(const QImage &image) override
    {
        const QImage frame = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < frame.height(); ++y)
            file.write(reinterpret_cast<const char *>(frame.constScanLine(y)), qint64(frame.width()) * 4);
        ++frames;
    }
    bool finish() override
    {
        file.close();
        return ok;
    }
    void suspend() override { file.close(); }
    bool isOk() const override { return ok; }
    QString fileName() const override { return file.fileName(); }
    int frameCount() const override { return frames; }
    QSize frameSize() const override { return size; }

    static inline int recorded = 0;
    ~FrameRecorder() override { recorded = frames; }

private:
    QFile file;
    QSize size;
    bool ok = false;
    int frames = 0;
};

// A copy of the session in a fresh folder, so that every run starts alike.
QString freshSession(const QTemporaryDir &root, const QString &source, int run)
{
    const QString folder = root.filePath(QStringLiteral("run%1").arg(run));
    QDir().mkpath(folder);
    for (const char *name : {"capture.rle", "raw_video_edits.txt", "input-events.evt", "capture.wav"})
        QFile::copy(QDir(source).filePath(QLatin1String(name)), QDir(folder).filePath(QLatin1String(name)));
    return folder;
}

// One whole post-processing run; its wall time in seconds, or -1 on failure.
double postProcess(const QString &folder)
{
    const QDir dir(folder);
    PostProcessThread thread(dir.filePath("capture.rle"), dir.filePath("capture.wav"), dir.filePath("input-events.evt"),
                             TimeUtils::PrecisionTimeStamp(startUs));
    QEventLoop loop;
    bool completed = false;
    QObject::connect(&thread, &PostProcessThread::processingReady, &thread, [&] { thread.startProcessing(); });
    QObject::connect(&thread, &PostProcessThread::processingComplete, &loop, [&] { completed = true; loop.quit(); });
    QObject::connect(&thread, &PostProcessThread::processingErrorOccurred, &loop, [&] { loop.quit(); });
    QElapsedTimer wall;
    wall.start();
    thread.start(QThread::LowPriority);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    thread.quit();
    thread.wait();
    return completed ? seconds : -1.0;
}

// The mean milliseconds of a probe as logged at the end of a run.
double probeMeanMs(const QString &logText, const QString &probe)
{
    const QRegularExpression re(QRegularExpression::escape(probe) + QStringLiteral(": avg ([0-9.]+) ms"));
    double last = 0.0;
    for (auto it = re.globalMatch(logText); it.hasNext();)
        last = it.next().captured(1).toDouble();
    return last;
}

// What the log holds since the previous call: the lines of the run just ended.
class LogReader
{
public:
    explicit LogReader(const QString &path) : file(path) {}
    QString next()
    {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

private:
    QFile file;
};

// One run of ours: its wall time and its stages' seconds, from its own log lines.
struct OurRun {
    double seconds = -1.0;
    double decode = 0, overlay = 0, encode = 0, conversion = 0, audio = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int frames = seconds * fps;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString logPath = dir.filePath("post.log");
    ErrorLog::instance(logPath);
    LogReader logReader(logPath);
    std::printf("writing a %d s session of %dx%d frames...\n", seconds, width, height);
    const QString session = dir.filePath("session");
    QDir().mkpath(session);
    writeSession(session, frames);

    // The frames our encoder receives, overlay drawn, for ffmpeg.
    registerPostProcessFormats();
    const QString rawFile = dir.filePath("frames.bgra");
    registerVideoEncoder(VideoFormat::Vpx, [&](const QString &, int, const QImage &first) -> VideoEncoderEx * {
        return new FrameRecorder(rawFile, first);
    });
    int run = 0;
    if (postProcess(freshSession(dir, session, run++)) < 0) {
        std::fprintf(stderr, "post-processing failed\n");
        return 1;
    }
    VideoEncoderVPX::registerFormat();
    const int encodedFrames = FrameRecorder::recorded;
    if (encodedFrames < 1)
        return 1;
    logReader.next();

    const auto ourRun = [&]() {
        OurRun result;
        result.seconds = postProcess(freshSession(dir, session, run++));
        const QString logText = logReader.next();
        const auto stage = [&](const char *probe) { return probeMeanMs(logText, QLatin1String(probe)) * encodedFrames / 1000.0; };
        result.decode = stage("raw video decoding performance");
        result.overlay = stage("frame overlay performance");
        result.encode = stage("frame encoding performance");
        result.conversion = stage("colour conversion performance");
        result.audio = stage("frame audio encoding performance");
        return result;
    };
    FfmpegReference reference;
    auto ffmpegRun = [&] {
        reference = encodeWithFfmpeg(rawFile, width, height, fps, dir.filePath("ffmpeg.webm"),
                                     PostProcessThread::backgroundNiceValue);
        return reference.elapsedNs < 0 ? -1.0 : double(reference.elapsedNs) / 1e9;
    };
    // Rounds alternating which side goes first; false when a side failed.
    const auto alternate = [&](std::vector<OurRun> &ours, std::vector<double> &theirs, const char *label) {
        for (int r = 0; r < rounds; ++r) {
            OurRun mine;
            double other = 0;
            if (r % 2 == 0) {
                mine = ourRun();
                other = ffmpegRun();
            } else {
                other = ffmpegRun();
                mine = ourRun();
            }
            if (mine.seconds < 0 || other < 0)
                return false;
            std::printf("  %s round %d: ours %.2f s (%.2f x real time), ffmpeg %.2f s, ratio %.3f\n", label, r + 1,
                        mine.seconds, seconds / mine.seconds, other, mine.seconds / other);
            ours.push_back(mine);
            theirs.push_back(other);
        }
        return true;
    };

    // The two sides alternate, each reading its input: ours the raw video,
    // ffmpeg the frames file.
    const LoadSample loadBefore = LoadSample::now();
    std::printf("%d frames encoded per run; %d rounds alternating ours and ffmpeg on %d processors (%s), then %d on 2\n",
                encodedFrames, rounds, availableProcessors(), qPrintable(processorList(loadBefore.processors)), rounds);
    std::vector<OurRun> ours, oursTwo;
    std::vector<double> theirs, theirsTwo;
    if (!alternate(ours, theirs, "all"))
        return 1;
    // Two processors: the real-time goal, with ffmpeg beside it.
    const cpu_set_t allProcessors = restrictToProcessors(2);
    const LoadSample loadTwoBefore = LoadSample::now();
    const bool twoOk = alternate(oursTwo, theirsTwo, "2 processors");
    std::printf("  2 processors: ");
    printLoad(loadTwoBefore);
    restoreProcessors(allProcessors);
    if (!twoOk)
        return 1;

    std::vector<double> ratios, ourTimes, conversionShares, realTimeTwo, ratiosTwo, theirRealTimeTwo, realTimeRatiosTwo;
    std::vector<double> decodeShares, overlayShares, conversionStageShares, vp8Shares, audioShares;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const OurRun &r = ours[i];
        ratios.push_back(r.seconds / theirs[i]);
        ourTimes.push_back(r.seconds);
        // Each stage as a share of its own run's wall time.
        decodeShares.push_back(100.0 * r.decode / r.seconds);
        overlayShares.push_back(100.0 * r.overlay / r.seconds);
        conversionStageShares.push_back(100.0 * r.conversion / r.seconds);
        vp8Shares.push_back(100.0 * (r.encode - r.conversion) / r.seconds);
        audioShares.push_back(100.0 * r.audio / r.seconds);
    }
    for (std::size_t i = 0; i < oursTwo.size(); ++i) {
        realTimeTwo.push_back(seconds / oursTwo[i].seconds);
        theirRealTimeTwo.push_back(seconds / theirsTwo[i]);
        ratiosTwo.push_back(oursTwo[i].seconds / theirsTwo[i]);
        realTimeRatiosTwo.push_back(theirsTwo[i] / oursTwo[i].seconds);
    }
    const RatioSpread ratio = spreadOf(ratios), ourTime = spreadOf(ourTimes), theirTime = spreadOf(theirs);
    const RatioSpread realTime = spreadOf(realTimeTwo), ratioTwo = spreadOf(ratiosTwo);
    const RatioSpread theirRealTime = spreadOf(theirRealTimeTwo), realTimeRatio = spreadOf(realTimeRatiosTwo);
    const RatioSpread conversion = spreadOf(conversionStageShares);
    std::printf("session: %d s, %dx%d at %d fps, %u kbit/s, %u encoder threads\n", seconds, width, height, fps,
                reference.kbps, reference.threads);
    std::printf("ours (median): %.2f s (%.2f..%.2f) = %.2f x real time; ffmpeg (median) %.2f s (%.2f..%.2f)\n",
                ourTime.median, ourTime.low, ourTime.high, seconds / ourTime.median, theirTime.median, theirTime.low,
                theirTime.high);
    std::printf("stages, each a share of its own run (median, spread over %d rounds):\n", rounds);
    const auto stageLine = [](const char *name, const std::vector<double> &shares, const char *note) {
        const RatioSpread s = spreadOf(shares);
        std::printf("  %-11s %5.1f %%  (%.1f..%.1f)%s\n", name, s.median, s.low, s.high, note);
    };
    stageLine("decode", decodeShares, "");
    stageLine("overlay", overlayShares, "");
    stageLine("conversion", conversionStageShares, "  (timed inside the encoder; part of its stage)");
    stageLine("VP8", vp8Shares, "  (encoder stage without the conversion)");
    stageLine("audio", audioShares, "");
    std::printf("ratio whole run / ffmpeg: median %.3f, spread %.3f..%.3f over %d rounds\n", ratio.median, ratio.low,
                ratio.high, rounds);
    std::printf("on 2 processors: ours median %.2f x real time (%.2f..%.2f), ratio to ffmpeg median %.3f (%.3f..%.3f) "
                "over %d rounds\n",
                realTime.median, realTime.low, realTime.high, ratioTwo.median, ratioTwo.low, ratioTwo.high, rounds);
    std::printf("on 2 processors: ffmpeg median %.2f x real time (%.2f..%.2f); ours / ffmpeg's real time median %.3f "
                "(%.3f..%.3f)\n",
                theirRealTime.median, theirRealTime.low, theirRealTime.high, realTimeRatio.median, realTimeRatio.low,
                realTimeRatio.high);
    printGoal("whole run (overlay, conversion, audio) vs ffmpeg libvpx", ratio.median, 1.1, true);
    printGoal("real time on 2 processors, ours / ffmpeg's", realTimeRatio.median, 1.0 / 1.1, false);
    printGoal("colour conversion share of the run", conversion.median, 5.0, true, "%");
    printLoad(loadBefore);
    ErrorLog::instance()->close();
    return 0;
}
