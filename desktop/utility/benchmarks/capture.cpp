// Cost and timing of the screen capture at 10 frames per second.
// Run with: scripts/bench capture [seconds (20)] [rounds (3)]
//
// First the whole recorder program: it records a window of 1280x800 that
// scrolls text (two lines every tenth of a second, as a terminal with output
// running through it) through all its threads (capture, audio, input, the
// application watcher, the GUI with its recording strip, border and level
// meter). In rounds, each phase `seconds` long, it alternates: the recorder
// recording; the recorder paused while `ffmpeg -f x11grab` grabs the same
// rectangle at the same rate writing raw frames to /dev/null; the recorder
// paused alone. Prints per phase the recorder's whole process and ffmpeg as
// shares of one core (from /proc), beside the X server's share, the
// recorder's busiest threads, and the goal: the recorder's whole process at
// most 1.3 times ffmpeg's share (median of the rounds' ratios; a ratio holds
// on any machine, a share of a core does not). Then the load on the
// processors.
//
// Then the capture thread alone:
// Captures 1280x800 of the display while a window there scrolls text and
// moves a block 20 times a second, through the real capture thread, X11
// grabber and raw video writer, after ffmpeg has grabbed the same rectangle
// of the same scene for as long, and prints:
//   - the capture thread's CPU time as a fraction of one core, against
//     ffmpeg's (goal: at most 1.0 times ffmpeg's), and beside it the X
//     server's, with and without capture (the difference is what the grabs
//     cost it; the rest is the window's drawing),
//   - the share of frames grabbed within 10 ms of their deadline (goal >= 98 %),
//     read back from the raw video's frame intervals: each deadline is one
//     interval after the previous pass began, so lateness = interval - 100 ms,
//   - the bytes of raw video written per second.
// The CPU share and the lateness depend on what else the machine runs.

#include "benchmarks/ProcessorLoad.h"
#include "capture/CaptureThread.h"
#include "core/Preferences.h"
#include "core/VideoDecoderRleDiff.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWaitCondition>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <vector>

#include <unistd.h>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;
// The recorder's whole process and the capture thread alone, each at most
// so many times ffmpeg grabbing the same rectangle in the same run.
constexpr double RecorderGoal = 1.3;
constexpr double CaptureThreadGoal = 1.0;

// Screen-like content that changes a little on every repaint.
class ChangingWindow : public QWidget
{
public:
    ChangingWindow()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(0, 0, Width, Height);
        connect(&timer, &QTimer::timeout, this, [this] {
            ++step;
            update();
        });
        timer.start(50);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(245, 245, 240));
        painter.setPen(Qt::black);
        const int lineHeight = 18;
        for (int line = 0; line * lineHeight < height(); ++line) {
            painter.drawText(20, line * lineHeight + 14,
                             QStringLiteral("line %1 of the scrolling document with some words to draw %2")
                                 .arg(line + step / 4)
                                 .arg((line + step / 4) * 7919 % 1000));
        }
        painter.fillRect((step * 13) % (Width - 120), 300 + (step * 7) % 200, 120, 80, QColor(40, 90, 200));
    }

private:
    QTimer timer;
    int step = 0;
};

// User and system seconds in a /proc stat line.
double statCpuSeconds(const QByteArray &line)
{
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The X server of DISPLAY (its lock file names its process), or 0.
qint64 xServerPid()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return 0;
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display.mid(colon + 1).section(QLatin1Char('.'), 0, 0)));
    return lock.open(QIODevice::ReadOnly) ? QString::fromLatin1(lock.readAll()).trimmed().toLongLong() : 0;
}

// CPU seconds used so far by a process, or -1.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return pid > 0 && stat.open(QIODevice::ReadOnly) ? statCpuSeconds(stat.readAll()) : -1.0;
}

// CPU seconds used so far by the thread of this process with the given name.
double threadCpuSeconds(const QString &name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromLatin1(comm.readAll()).trimmed() != name)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        return stat.open(QIODevice::ReadOnly) ? statCpuSeconds(stat.readAll()) : -1.0;
    }
    return -1.0;
}

// Waits, handling events, for so many milliseconds (asleep between them:
// processEvents alone would spin and take a processor from what is measured).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// ffmpeg grabbing the rectangle at the screen's origin that the recorder
// records, at the same rate, to raw frames thrown away: the reference.
class FfmpegGrab
{
public:
    ~FfmpegGrab()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGINT);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts it and waits until it runs steadily.
    bool start()
    {
        process.start(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-f"),
                       QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("10"),
                       QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(Width).arg(Height),
                       QStringLiteral("-i"), qEnvironmentVariable("DISPLAY") + QStringLiteral("+0,0"),
                       QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-y"),
                       QStringLiteral("/dev/null")});
        if (!process.waitForStarted(10000))
            return false;
        runFor(1500); // past its start
        return process.state() == QProcess::Running;
    }
    double cpuSeconds() const { return processCpuSeconds(process.processId()); }

private:
    QProcess process;
};

// Text scrolling through a window of 1280x800 at the screen's top left, as
// output runs through a terminal: two new lines at the bottom every tenth of
// a second.
class ScrollingTextWindow : public QWidget
{
public:
    ScrollingTextWindow()
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setWindowTitle(QStringLiteral("scrolling text"));
        setGeometry(0, 0, Width, Height);
        QFont font(QStringLiteral("Monospace"));
        font.setPixelSize(13);
        setFont(font);
        connect(&timer, &QTimer::timeout, this, [this] {
            lines += 2;
            update();
        });
        timer.start(100);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor(220, 220, 220));
        const int lineHeight = 16;
        const int visible = height() / lineHeight;
        for (int row = 0; row < visible; ++row) {
            const int line = lines + row;
            painter.drawText(4, row * lineHeight + 12,
                             QStringLiteral("%1  build step %2: compiling module_%3.cpp ... %4 warnings, %5 ms")
                                 .arg(line, 6)
                                 .arg(line % 97)
                                 .arg(line * 7919 % 1000)
                                 .arg(line % 3)
                                 .arg(line * 31 % 900));
        }
    }

private:
    QTimer timer;
    int lines = 0;
};

// The recorder program on this display, with settings of its own.
class Recorder
{
public:
    explicit Recorder(quint16 port) : port(port) {}
    ~Recorder() { end(); }

    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(VIDORRA_PROGRAM), {});
        return process.waitForStarted(10000);
    }
    qint64 pid() const { return process.processId(); }
    // The recording state its web interface reports; empty when it does not answer.
    QString state() const
    {
        const QByteArray reply = get(QStringLiteral("/record/state"));
        return QJsonDocument::fromJson(reply).object().value(QStringLiteral("recordingState")).toString();
    }
    bool waitFor(const QString &wanted, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (state() == wanted)
                return true;
            runFor(100);
            if (process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    // A request of the web interface ("/record/lesson/start", "/show", ...)
    // made by a child of this program, the owner of the scene's window.
    QByteArray get(const QString &path) const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                            QStringLiteral("http://127.0.0.1:%1%2?appid=bench").arg(port).arg(path)});
        curl.waitForFinished(15000);
        return curl.readAllStandardOutput();
    }
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // As a user's later start with -stop ends it; then a signal.
        QProcess stopper;
        stopper.start(QStringLiteral(VIDORRA_PROGRAM), {QStringLiteral("-stop")});
        stopper.waitForFinished(30000);
        if (!process.waitForFinished(30000)) {
            process.terminate();
            if (!process.waitForFinished(10000))
                process.kill();
            process.waitForFinished(5000);
        }
    }

private:
    quint16 port;
    QProcess process;
};

// CPU seconds per thread name of a process (threads of one name summed).
QMap<QString, double> threadSeconds(qint64 pid)
{
    QMap<QString, double> seconds;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + QLatin1Char('/') + task + QStringLiteral("/comm"));
        QFile stat(base + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (comm.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly))
            seconds[QString::fromLatin1(comm.readAll()).trimmed()] += statCpuSeconds(stat.readAll());
    }
    return seconds;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


// The whole recorder against ffmpeg on the scrolling scene; false when the
// recorder could not be driven.
bool benchmarkRecorder(QTextStream &out, int seconds, int rounds)
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    const quint16 port = probe.serverPort();
    probe.close();
    QTemporaryDir data;
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        Preferences preferences;
        preferences.setLocalDataPath(data.path());
        preferences.setRecordAudio(true);
        preferences.setShowAspectRatioDialog(false);
        preferences.setConfirmExitWhileUploading(false);
    }

    ScrollingTextWindow scene;
    scene.show();
    Recorder recorder(port);
    if (!recorder.start() || !recorder.waitFor(QStringLiteral("ready"), 90000)) {
        out << "the recorder did not become ready" << Qt::endl;
        return false;
    }
    // The scene's window becomes the target: the request comes from a child
    // of its process. Then it is brought in front again.
    recorder.get(QStringLiteral("/show"));
    runFor(1000);
    const auto toFront = [&] {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(scene.winId())});
        runFor(300);
    };
    toFront();
    recorder.get(QStringLiteral("/record/lesson/start"));
    if (!recorder.waitFor(QStringLiteral("started"), 30000)) {
        out << "the recorder did not start recording: " << recorder.state() << Qt::endl;
        return false;
    }
    toFront();
    runFor(2000); // past the start's own work

    const qint64 xServer = xServerPid();
    struct Phase {
        std::vector<double> recorder, x, other;
    } recording, grabbing, idle;
    std::vector<double> ratios; // recorder / ffmpeg, per round
    QMap<QString, double> recordingThreads;
    double recordingSeconds = 0;
    const LoadSample loadBefore = LoadSample::now();
    const double recorderAtLoadBefore = processCpuSeconds(recorder.pid());
    const double xAtLoadBefore = processCpuSeconds(xServer);
    out << "whole recorder on a scrolling-text window of " << Width << "x" << Height << " at 10 fps, " << rounds
        << " rounds of " << seconds << " s per phase:" << Qt::endl;
    for (int round = 0; round < rounds; ++round) {
        // Recording.
        if (round > 0) {
            recorder.get(QStringLiteral("/record/lesson/resume"));
            if (!recorder.waitFor(QStringLiteral("resumed"), 30000))
                return false;
            toFront();
            runFor(1000);
        }
        const QMap<QString, double> threadsBefore = threadSeconds(recorder.pid());
        double recorderBefore = processCpuSeconds(recorder.pid());
        double xBefore = processCpuSeconds(xServer);
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        double elapsed = double(wall.nsecsElapsed()) / 1e9;
        recording.recorder.push_back((processCpuSeconds(recorder.pid()) - recorderBefore) / elapsed);
        recording.x.push_back((processCpuSeconds(xServer) - xBefore) / elapsed);
        for (auto it = threadsBefore.cbegin(); it != threadsBefore.cend(); ++it)
            recordingThreads[it.key()] += threadSeconds(recorder.pid()).value(it.key()) - it.value();
        recordingSeconds += elapsed;

        // Paused, with ffmpeg grabbing the same rectangle.
        recorder.get(QStringLiteral("/record/lesson/pause"));
        if (!recorder.waitFor(QStringLiteral("paused"), 30000))
            return false;
        {
            FfmpegGrab ffmpeg;
            if (!ffmpeg.start()) {
                out << "ffmpeg did not start" << Qt::endl;
                return false;
            }
            const double ffmpegBefore = ffmpeg.cpuSeconds();
            recorderBefore = processCpuSeconds(recorder.pid());
            xBefore = processCpuSeconds(xServer);
            wall.restart();
            runFor(seconds * 1000);
            elapsed = double(wall.nsecsElapsed()) / 1e9;
            grabbing.recorder.push_back((ffmpeg.cpuSeconds() - ffmpegBefore) / elapsed);
            grabbing.x.push_back((processCpuSeconds(xServer) - xBefore) / elapsed);
            grabbing.other.push_back((processCpuSeconds(recorder.pid()) - recorderBefore) / elapsed);
        }
        ratios.push_back(grabbing.recorder.back() > 0 ? recording.recorder.back() / grabbing.recorder.back() : 0.0);

        // Paused, nothing grabbing: the scene's own drawing.
        recorderBefore = processCpuSeconds(recorder.pid());
        xBefore = processCpuSeconds(xServer);
        wall.restart();
        runFor(seconds * 1000);
        elapsed = double(wall.nsecsElapsed()) / 1e9;
        idle.recorder.push_back((processCpuSeconds(recorder.pid()) - recorderBefore) / elapsed);
        idle.x.push_back((processCpuSeconds(xServer) - xBefore) / elapsed);

        out << "  round " << round + 1 << ": recorder " << recording.recorder.back() * 100 << " % (X server "
            << recording.x.back() * 100 << " %); ffmpeg " << grabbing.recorder.back() * 100 << " % (X server "
            << grabbing.x.back() * 100 << " %, recorder paused " << grabbing.other.back() * 100
            << " %); neither: X server " << idle.x.back() * 100 << " % (recorder paused " << idle.recorder.back() * 100
            << " %); recorder / ffmpeg " << qSetRealNumberPrecision(2) << ratios.back() << "x"
            << qSetRealNumberPrecision(1) << Qt::endl;
    }
    // The recorder is not waited for yet and the X server is no child, so
    // getrusage does not count them: their time is added as this benchmark's.
    const double ownHelpers = processCpuSeconds(recorder.pid()) - recorderAtLoadBefore
        + std::max(0.0, processCpuSeconds(xServer) - xAtLoadBefore);
    recorder.get(QStringLiteral("/record/lesson/stop"));
    recorder.waitFor(QStringLiteral("stopped"), 30000);

    const double recorderShare = median(recording.recorder), ffmpegShare = median(grabbing.recorder);
    const double xRecording = median(recording.x), xGrabbing = median(grabbing.x), xIdle = median(idle.x);
    out << "medians of " << rounds << " rounds, shares of one core:" << Qt::endl;
    out << "  recorder recording (whole process):  " << recorderShare * 100 << " %   X server " << xRecording * 100
        << " % (" << (xRecording - xIdle) * 100 << " % more than without grabbing)" << Qt::endl;
    out << "  ffmpeg x11grab, raw frames:           " << ffmpegShare * 100 << " %   X server " << xGrabbing * 100
        << " % (" << (xGrabbing - xIdle) * 100 << " % more than without grabbing)" << Qt::endl;
    out << "  recorder paused:                      " << median(idle.recorder) * 100 << " %   X server " << xIdle * 100
        << " % (the scene's drawing)" << Qt::endl;
    out << "  recorder's threads while recording (share of one core):";
    QList<QPair<double, QString>> busiest;
    for (auto it = recordingThreads.cbegin(); it != recordingThreads.cend(); ++it)
        busiest.append({it.value() / recordingSeconds, it.key()});
    std::sort(busiest.begin(), busiest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &thread : busiest) {
        if (thread.first >= 0.0005)
            out << " " << thread.second << " " << thread.first * 100 << " %;";
    }
    out << Qt::endl;
    out << qSetRealNumberPrecision(2);
    const double ratio = median(ratios);
    out << "goal: whole recorder while recording / ffmpeg x11grab " << ratio << "x (<= " << RecorderGoal
        << "x): " << (ratio <= RecorderGoal ? "met" : "NOT MET") << "; recorder " << recorderShare * 100
        << " %, ffmpeg " << ffmpegShare * 100 << " % of one core" << Qt::endl;
    out << qSetRealNumberPrecision(1);
    out.flush();
    printLoad(loadBefore, ownHelpers);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the benchmark's settings and logs away from the real home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    QTextStream out(stdout);
    const int seconds = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 20;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    out << Qt::fixed << qSetRealNumberPrecision(1);
    if (!benchmarkRecorder(out, seconds, rounds))
        return 1;
    out << Qt::endl << "capture thread alone:" << Qt::endl;

    ChangingWindow window;
    window.show();
    runFor(500);

    QTemporaryDir session;
    QMutex readyMutex;
    QWaitCondition readyCondition;
    CaptureThread thread(nullptr, nullptr, &readyMutex, &readyCondition, QDir(session.path()),
                         TimeUtils::ticksPerSecond() / 10, QRect(0, 0, Width, Height));
    thread.setObjectName(QStringLiteral("CaptureThread"));
    readyMutex.lock();
    thread.start();
    readyCondition.wait(&readyMutex);
    readyMutex.unlock();

    QString file;
    QObject::connect(&thread, &CaptureThread::captureComplete, &app,
                     [&](const QString &videoFile, const TimeUtils::PrecisionTimeStamp &, const TimeUtils::TimeCode &,
                         ErrorCodes::ErrorCode code) {
                         file = videoFile;
                         if (code != ErrorCodes::RecordingStopped)
                             out << "capture ended with code " << code << Qt::endl;
                         app.quit();
                     });

    out << "capturing " << Width << "x" << Height << " at 10 fps for " << seconds << " s" << Qt::endl;
    const LoadSample threadLoadBefore = LoadSample::now();
    // The X server's work without any capture first: the window's drawing.
    const qint64 xServer = xServerPid();
    const int baselineMs = std::min(5000, seconds * 500);
    const double xIdleBefore = processCpuSeconds(xServer);
    QElapsedTimer baseline;
    baseline.start();
    runFor(baselineMs);
    const double xIdleShare = xIdleBefore >= 0
        ? (processCpuSeconds(xServer) - xIdleBefore) / (double(baseline.elapsed()) / 1000.0)
        : -1.0;

    // ffmpeg grabbing the same scene for as long, the reference.
    double ffmpegShare = -1.0, xFfmpegShare = -1.0;
    {
        FfmpegGrab ffmpeg;
        if (ffmpeg.start()) {
            const double ffmpegBefore = ffmpeg.cpuSeconds();
            const double xFfmpegBefore = processCpuSeconds(xServer);
            QElapsedTimer phase;
            phase.start();
            runFor(seconds * 1000);
            const double elapsed = double(phase.nsecsElapsed()) / 1e9;
            ffmpegShare = (ffmpeg.cpuSeconds() - ffmpegBefore) / elapsed;
            xFfmpegShare = (processCpuSeconds(xServer) - xFfmpegBefore) / elapsed;
        }
    }

    const double cpuBefore = threadCpuSeconds(thread.objectName());
    const double xBefore = processCpuSeconds(xServer);
    QElapsedTimer wall;
    wall.start();
    thread.beginCapture();
    double cpuUsed = 0.0;
    double xUsed = -1.0;
    double wallUsed = 0.0;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        cpuUsed = threadCpuSeconds(thread.objectName()) - cpuBefore;
        if (xBefore >= 0)
            xUsed = processCpuSeconds(xServer) - xBefore;
        wallUsed = double(wall.elapsed()) / 1000.0;
        thread.endCapture();
    });
    app.exec();
    thread.wait();

    VideoDecoderRleDiff decoder(file);
    if (file.isEmpty() || !decoder.isOk()) {
        out << "no raw video to read back" << Qt::endl;
        return 1;
    }
    const qint64 frames = decoder.frameCount();
    qint64 onTime = 0, counted = 0, totalUs = 0, worstLateUs = 0;
    for (qint64 i = 0; i < frames; ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        decoder.readNextFrame(image, info, error);
        const qint64 us = info.interval.toMicroseconds();
        totalUs += us;
        if (i + 1 == frames)
            break; // the final grab answers the end request, not a deadline
        const qint64 lateUs = us - 100000;
        ++counted;
        onTime += lateUs <= 10000 ? 1 : 0;
        worstLateUs = std::max(worstLateUs, lateUs);
    }
    const double cpuShare = wallUsed > 0 ? cpuUsed / wallUsed : 0.0;
    const double onTimeShare = counted ? double(onTime) / double(counted) : 0.0;
    const double bytesPerSecond = totalUs ? double(QFileInfo(file).size()) / (double(totalUs) / 1e6) : 0.0;
    out << Qt::fixed << qSetRealNumberPrecision(1);
    out << "frames written:            " << frames << Qt::endl;
    const double xShare = wallUsed > 0 && xUsed >= 0 ? xUsed / wallUsed : -1.0;
    out << "capture thread CPU:        " << cpuShare * 100 << " % of one core (" << cpuUsed << " s in " << wallUsed
        << " s)" << Qt::endl;
    if (xShare >= 0 && xIdleShare >= 0)
        out << "X server CPU:              " << xShare * 100 << " % of one core while capturing (" << xUsed
            << " s), " << xIdleShare * 100 << " % without capture: the grabs cost it "
            << (xShare - xIdleShare) * 100 << " %" << Qt::endl;
    else
        out << "X server CPU:              not known (no lock file for DISPLAY)" << Qt::endl;
    out << "frames within 10 ms:       " << onTimeShare * 100 << " % (" << onTime << " of " << counted << ", worst "
        << double(worstLateUs) / 1000.0 << " ms late)" << Qt::endl;
    out << qSetRealNumberPrecision(2);
    if (ffmpegShare > 0) {
        const double threadRatio = cpuShare / ffmpegShare;
        out << "ffmpeg x11grab, same scene: " << ffmpegShare * 100 << " % of one core (X server " << xFfmpegShare * 100
            << " %)" << Qt::endl;
        out << "goal: capture thread / ffmpeg x11grab        " << threadRatio << "x (<= " << CaptureThreadGoal
            << "x): " << (threadRatio <= CaptureThreadGoal ? "met" : "NOT MET") << Qt::endl;
    } else {
        out << "goal: capture thread / ffmpeg x11grab: NOT MET (ffmpeg did not run)" << Qt::endl;
    }
    out << "goal: frames within 10 ms of their deadline " << onTimeShare * 100 << " % (>= 98 %): "
        << (onTimeShare >= 0.98 ? "met" : "NOT MET") << Qt::endl;
    out << qSetRealNumberPrecision(1);
    out << "raw video written:         " << bytesPerSecond / 1024.0 << " KiB/s" << Qt::endl;
    out.flush();
    printLoad(threadLoadBefore, xUsed > 0 ? xUsed : 0.0);
    return 0;
}
