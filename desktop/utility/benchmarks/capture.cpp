// Cost and timing of the screen capture at 10 frames per second.
// Run with: scripts/bench capture [seconds (20)] [rounds (3)]
// (pinned, for example: taskset -c 2,3 scripts/bench capture)
//
// First the whole recorder program, hidden in its tray, not recording, for
// `seconds`. Then it records a window of 1280x800 that scrolls text (two
// lines every tenth of a second, as a terminal with output running through
// it) through all its threads (capture, audio, input, the application
// watcher, the GUI with its recording strip, border and level meter). In
// rounds, each phase `seconds` long, it alternates: the recorder recording;
// the recorder paused while `ffmpeg -f x11grab` grabs the same rectangle at
// the same rate writing raw frames to /dev/null; the recorder paused alone.
// Prints per phase the recorder's whole process and ffmpeg as shares of one
// core (from /proc), beside the X server's share, the recorder's capture
// thread (its own run time in nanoseconds, from schedstat) and the wake-ups
// a second (voluntary context switches of all threads), the recorder's
// busiest threads, and the goals, as ratios to ffmpeg in the same run (a
// ratio holds on any machine, a share of a core does not):
//   1. the whole recorder while recording at most 1.3 times ffmpeg (median
//      of the rounds' ratios);
//   2. the recorder paused (window shown, and hidden), and idle in the tray,
//      at most 0.1 times ffmpeg in processor time and in wake-ups a second;
//   3. the capture thread while recording at most 1.0 times ffmpeg.
// Then the load on the benchmark's processors and on the others.
//
// Then the capture thread alone, on the same scene: through the real
// capture thread, X11 grabber and raw video writer, it prints
//   - the share of frames grabbed within 10 ms of their deadline (goal >= 98 %),
//     read back from the raw video's frame intervals: each deadline is one
//     interval after the previous pass began, so lateness = interval - 100 ms,
//   - the thread's processor time and the X server's, with and without
//     capture (the difference is what the grabs cost it),
//   - the bytes of raw video written per second.
// The shares and the lateness depend on what else the machine runs.

#include "benchmarks/FfmpegReference.h"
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
// The recorder's whole process and its capture thread while recording, each
// at most so many times ffmpeg grabbing the same rectangle in the same run;
// the recorder paused or idle at most so many times ffmpeg, in processor time
// and in wake-ups.
constexpr double RecorderGoal = 1.3;
constexpr double CaptureThreadGoal = 1.0;
constexpr double WaitingGoal = 0.1;
// A hidden recorder's pause lets go of the microphone once the stream is
// five seconds past it; the wait covers that and the sound server's block.
constexpr double AudioLetGoMs = 9000;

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

// What the threads of a process (pid 0: this one) have used so far, from
// their own counters: the run time to the nanosecond (schedstat) and the
// wake-ups (voluntary context switches: each ends a sleep). Threads that
// ended are no longer counted.
struct TaskCounters {
    double runSeconds = 0;
    qint64 wakeUps = 0;
};

TaskCounters taskCounters(const QString &taskDir)
{
    TaskCounters counters;
    QFile schedstat(taskDir + QStringLiteral("/schedstat"));
    if (schedstat.open(QIODevice::ReadOnly))
        counters.runSeconds = double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
    QFile status(taskDir + QStringLiteral("/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                counters.wakeUps = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return counters;
}

QString taskBase(qint64 pid)
{
    return pid > 0 ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
}

TaskCounters processCounters(qint64 pid)
{
    TaskCounters sum;
    const QString base = taskBase(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const TaskCounters one = taskCounters(base + QLatin1Char('/') + task);
        sum.runSeconds += one.runSeconds;
        sum.wakeUps += one.wakeUps;
    }
    return sum;
}

// The counters of the thread of a process (pid 0: this one) with the given
// name; runSeconds -1 when there is none.
TaskCounters threadCounters(qint64 pid, const QString &name)
{
    const QString base = taskBase(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromLatin1(comm.readAll()).trimmed() == name)
            return taskCounters(base + QLatin1Char('/') + task);
    }
    return {-1.0, 0};
}

// Counters so far per thread name of a process (threads of one name summed).
QMap<QString, TaskCounters> threadCountersByName(qint64 pid)
{
    QMap<QString, TaskCounters> byName;
    const QString base = taskBase(pid);
    for (const QString &task : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const TaskCounters one = taskCounters(base + QLatin1Char('/') + task);
        TaskCounters &sum = byName[QString::fromLatin1(comm.readAll()).trimmed()];
        sum.runSeconds += one.runSeconds;
        sum.wakeUps += one.wakeUps;
    }
    return byName;
}

// A process's share of one core and its wake-ups a second over a stretch of
// time. The share is its live threads' run time in nanoseconds (fine enough
// for a recorder that does nearly nothing), unless the process's whole time
// in clock ticks (ended threads included) is larger by more than the two
// ticks that rounding its two readings can make: then threads that ended
// took the rest.
class ProcessMeter
{
public:
    explicit ProcessMeter(qint64 pid) : pid(pid) { restart(); }
    void restart()
    {
        ticksBefore = processCpuSeconds(pid);
        before = processCounters(pid);
        threadsBefore = threadCountersByName(pid);
        wall.restart();
    }
    // Ends the stretch: share and wake-ups a second since the restart.
    void stop()
    {
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const TaskCounters after = processCounters(pid);
        const double ticks = processCpuSeconds(pid) - ticksBefore;
        const double run = after.runSeconds - before.runSeconds;
        share = (ticks - run > 2.0 / double(sysconf(_SC_CLK_TCK)) ? ticks : run) / elapsed;
        wakeUpsPerSecond = double(after.wakeUps - before.wakeUps) / elapsed;
        struct Thread {
            QString name;
            double wakeUps;
            double share;
        };
        QList<Thread> threads;
        const QMap<QString, TaskCounters> threadsAfter = threadCountersByName(pid);
        for (auto it = threadsAfter.cbegin(); it != threadsAfter.cend(); ++it) {
            const TaskCounters before = threadsBefore.value(it.key());
            threads.append({it.key(), double(it.value().wakeUps - before.wakeUps) / elapsed,
                            std::max(0.0, it.value().runSeconds - before.runSeconds) / elapsed});
        }
        std::sort(threads.begin(), threads.end(), [](const auto &a, const auto &b) { return a.wakeUps > b.wakeUps; });
        QStringList named;
        for (const Thread &thread : threads) {
            if (thread.wakeUps >= 0.05)
                named << QStringLiteral("%1 %2 (%3 %)")
                             .arg(thread.name)
                             .arg(thread.wakeUps, 0, 'f', 1)
                             .arg(thread.share * 100, 0, 'f', 3);
        }
        wakingThreads = named.join(QStringLiteral(", "));
    }
    double share = 0;
    double wakeUpsPerSecond = 0;
    // The threads that woke, with their wake-ups a second and their shares.
    QString wakingThreads;

private:
    qint64 pid;
    double ticksBefore = 0;
    TaskCounters before;
    QMap<QString, TaskCounters> threadsBefore;
    QElapsedTimer wall;
};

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
    qint64 pid() const { return process.processId(); }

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
        // Hidden, as a start with the session does: only in the tray.
        process.start(QStringLiteral(VIDORRA_PROGRAM), {QStringLiteral("-hide")});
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
    // Hidden in the tray, not recording, past its start: what it costs while
    // it waits for the user.
    runFor(3000);
    ProcessMeter trayMeter(recorder.pid());
    runFor(seconds * 1000);
    trayMeter.stop();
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
    // Per round: the recorder, its capture thread and the X server while
    // recording; ffmpeg and the X server while it grabs; the recorder paused
    // and the X server with neither grabbing.
    struct Round {
        double recorder = 0, captureThread = 0, xRecording = 0;
        double ffmpeg = 0, ffmpegWakeUps = 0, xGrabbing = 0, pausedBesideFfmpeg = 0;
        double paused = 0, pausedWakeUps = 0, xIdle = 0;
        QString pausedWaking;
    };
    std::vector<Round> measured;
    QMap<QString, double> recordingThreads;
    double recordingSeconds = 0;
    const LoadSample loadBefore = LoadSample::now();
    const double recorderAtLoadBefore = processCpuSeconds(recorder.pid());
    const double xAtLoadBefore = processCpuSeconds(xServer);
    out << "whole recorder on a scrolling-text window of " << Width << "x" << Height << " at 10 fps, " << rounds
        << " rounds of " << seconds << " s per phase:" << Qt::endl;
    out << "  idle in the tray: " << trayMeter.share * 100 << " % of one core, " << trayMeter.wakeUpsPerSecond
        << " wake-ups/s (" << trayMeter.wakingThreads << ")" << Qt::endl;
    const auto share = [](double before, double after, double elapsed) { return (after - before) / elapsed; };
    for (int round = 0; round < rounds; ++round) {
        Round r;
        // Recording.
        if (round > 0) {
            recorder.get(QStringLiteral("/record/lesson/resume"));
            if (!recorder.waitFor(QStringLiteral("resumed"), 30000))
                return false;
            toFront();
            runFor(1000);
        }
        const QMap<QString, double> threadsBefore = threadSeconds(recorder.pid());
        const double captureBefore = threadCounters(recorder.pid(), QStringLiteral("CaptureThread")).runSeconds;
        // Read as ffmpeg's share is read, so that the two compare alike.
        ProcessMeter recordingMeter(recorder.pid());
        double xBefore = processCpuSeconds(xServer);
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        double elapsed = double(wall.nsecsElapsed()) / 1e9;
        recordingMeter.stop();
        r.recorder = recordingMeter.share;
        r.captureThread =
            share(captureBefore, threadCounters(recorder.pid(), QStringLiteral("CaptureThread")).runSeconds, elapsed);
        r.xRecording = share(xBefore, processCpuSeconds(xServer), elapsed);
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
            ProcessMeter ffmpegMeter(ffmpeg.pid());
            ProcessMeter besideMeter(recorder.pid());
            xBefore = processCpuSeconds(xServer);
            wall.restart();
            runFor(seconds * 1000);
            elapsed = double(wall.nsecsElapsed()) / 1e9;
            ffmpegMeter.stop();
            besideMeter.stop();
            r.ffmpeg = ffmpegMeter.share;
            r.ffmpegWakeUps = ffmpegMeter.wakeUpsPerSecond;
            r.xGrabbing = share(xBefore, processCpuSeconds(xServer), elapsed);
            r.pausedBesideFfmpeg = besideMeter.share;
        }

        // Paused, nothing grabbing: the scene's own drawing.
        ProcessMeter pausedMeter(recorder.pid());
        xBefore = processCpuSeconds(xServer);
        wall.restart();
        runFor(seconds * 1000);
        elapsed = double(wall.nsecsElapsed()) / 1e9;
        pausedMeter.stop();
        r.paused = pausedMeter.share;
        r.pausedWakeUps = pausedMeter.wakeUpsPerSecond;
        r.pausedWaking = pausedMeter.wakingThreads;
        r.xIdle = share(xBefore, processCpuSeconds(xServer), elapsed);
        measured.push_back(r);

        out << "  round " << round + 1 << ": recorder " << r.recorder * 100 << " % (capture thread "
            << r.captureThread * 100 << " %, X server " << r.xRecording * 100 << " %); ffmpeg " << r.ffmpeg * 100
            << " %, " << r.ffmpegWakeUps << " wake-ups/s (X server " << r.xGrabbing * 100 << " %, recorder paused "
            << r.pausedBesideFfmpeg * 100 << " %); neither: X server " << r.xIdle * 100 << " % (recorder paused "
            << qSetRealNumberPrecision(2) << r.paused * 100 << " %, " << r.pausedWakeUps << " wake-ups/s: " << r.pausedWaking << "); "
            << "recorder / ffmpeg " << (r.ffmpeg > 0 ? r.recorder / r.ffmpeg : 0.0) << "x"
            << qSetRealNumberPrecision(1) << Qt::endl;
    }
    // Paused with the window hidden: no level meter to feed, so the pause
    // lets go of the microphone once a late resume can no longer need it.
    recorder.get(QStringLiteral("/hide"));
    runFor(int(AudioLetGoMs));
    ProcessMeter hiddenMeter(recorder.pid());
    runFor(seconds * 1000);
    hiddenMeter.stop();

    // The recorder is not waited for yet and the X server is no child, so
    // getrusage does not count them: their time is added as this benchmark's.
    const double ownHelpers = processCpuSeconds(recorder.pid()) - recorderAtLoadBefore
        + std::max(0.0, processCpuSeconds(xServer) - xAtLoadBefore);
    recorder.get(QStringLiteral("/record/lesson/stop"));
    recorder.waitFor(QStringLiteral("stopped"), 30000);

    const auto medianOf = [&](auto field) {
        std::vector<double> values;
        for (const Round &r : measured)
            values.push_back(field(r));
        return median(values);
    };
    const auto ratioOf = [&](auto field) {
        return medianOf([&](const Round &r) { return r.ffmpeg > 0 ? field(r) / r.ffmpeg : 0.0; });
    };
    const double recorderShare = medianOf([](const Round &r) { return r.recorder; });
    const double ffmpegShare = medianOf([](const Round &r) { return r.ffmpeg; });
    const double ffmpegWakeUps = medianOf([](const Round &r) { return r.ffmpegWakeUps; });
    const double pausedShare = medianOf([](const Round &r) { return r.paused; });
    const double pausedWakeUps = medianOf([](const Round &r) { return r.pausedWakeUps; });
    const double captureShare = medianOf([](const Round &r) { return r.captureThread; });
    const double xRecording = medianOf([](const Round &r) { return r.xRecording; });
    const double xGrabbing = medianOf([](const Round &r) { return r.xGrabbing; });
    const double xIdle = medianOf([](const Round &r) { return r.xIdle; });
    out << "medians of " << rounds << " rounds, shares of one core:" << Qt::endl;
    out << "  recorder recording (whole process):  " << recorderShare * 100 << " %   X server " << xRecording * 100
        << " % (" << (xRecording - xIdle) * 100 << " % more than without grabbing)" << Qt::endl;
    out << "  its capture thread (schedstat):       " << captureShare * 100 << " %" << Qt::endl;
    out << "  ffmpeg x11grab, raw frames:           " << ffmpegShare * 100 << " %   X server " << xGrabbing * 100
        << " % (" << (xGrabbing - xIdle) * 100 << " % more than without grabbing); " << ffmpegWakeUps
        << " wake-ups/s" << Qt::endl;
    out << qSetRealNumberPrecision(2);
    out << "  recorder paused:                      " << pausedShare * 100 << " %   X server " << xIdle * 100
        << " % (the scene's drawing); " << pausedWakeUps << " wake-ups/s" << Qt::endl;
    out << "  recorder paused, its window hidden:   " << hiddenMeter.share * 100 << " %; "
        << hiddenMeter.wakeUpsPerSecond << " wake-ups/s (" << hiddenMeter.wakingThreads << ")" << Qt::endl;
    out << "  recorder idle in the tray:            " << trayMeter.share * 100 << " %; " << trayMeter.wakeUpsPerSecond
        << " wake-ups/s" << Qt::endl;
    out << qSetRealNumberPrecision(1);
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
    out.flush();

    const double ratio = ratioOf([](const Round &r) { return r.recorder; });
    const double captureRatio = ratioOf([](const Round &r) { return r.captureThread; });
    const double pausedRatio = ratioOf([](const Round &r) { return r.paused; });
    const double pausedWakeRatio =
        medianOf([](const Round &r) { return r.ffmpegWakeUps > 0 ? r.pausedWakeUps / r.ffmpegWakeUps : 0.0; });
    const double hiddenRatio = ffmpegShare > 0 ? hiddenMeter.share / ffmpegShare : 0.0;
    const double hiddenWakeRatio = ffmpegWakeUps > 0 ? hiddenMeter.wakeUpsPerSecond / ffmpegWakeUps : 0.0;
    const double trayRatio = ffmpegShare > 0 ? trayMeter.share / ffmpegShare : 0.0;
    const double trayWakeRatio = ffmpegWakeUps > 0 ? trayMeter.wakeUpsPerSecond / ffmpegWakeUps : 0.0;
    printGoal("1. whole recorder recording / ffmpeg x11grab", ratio, RecorderGoal, true);
    printGoal("2. recorder paused, window shown / ffmpeg, processor time", pausedRatio, WaitingGoal, true);
    printGoal("2. recorder paused, window shown / ffmpeg, wake-ups a second", pausedWakeRatio, WaitingGoal, true);
    printGoal("2. recorder paused, window hidden / ffmpeg, processor time", hiddenRatio, WaitingGoal, true);
    printGoal("2. recorder paused, window hidden / ffmpeg, wake-ups a second", hiddenWakeRatio, WaitingGoal, true);
    printGoal("2. recorder idle in the tray / ffmpeg x11grab, processor time", trayRatio, WaitingGoal, true);
    printGoal("2. recorder idle in the tray / ffmpeg x11grab, wake-ups a second", trayWakeRatio, WaitingGoal, true);
    printGoal("3. capture thread recording / ffmpeg x11grab (schedstat)", captureRatio, CaptureThreadGoal, true);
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

    ScrollingTextWindow window;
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

    const double cpuBefore = threadCounters(0, thread.objectName()).runSeconds;
    const double xBefore = processCpuSeconds(xServer);
    QElapsedTimer wall;
    wall.start();
    thread.beginCapture();
    double cpuUsed = 0.0;
    double xUsed = -1.0;
    double wallUsed = 0.0;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, [&] {
        cpuUsed = threadCounters(0, thread.objectName()).runSeconds - cpuBefore;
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
    out << "capture thread CPU:        " << cpuShare * 100 << " % of one core (" << qSetRealNumberPrecision(3)
        << cpuUsed << " s in " << qSetRealNumberPrecision(1) << wallUsed << " s, schedstat)" << Qt::endl;
    if (xShare >= 0 && xIdleShare >= 0)
        out << "X server CPU:              " << xShare * 100 << " % of one core while capturing (" << xUsed
            << " s), " << xIdleShare * 100 << " % without capture: the grabs cost it "
            << (xShare - xIdleShare) * 100 << " %" << Qt::endl;
    else
        out << "X server CPU:              not known (no lock file for DISPLAY)" << Qt::endl;
    out << "frames within 10 ms:       " << onTimeShare * 100 << " % (" << onTime << " of " << counted << ", worst "
        << double(worstLateUs) / 1000.0 << " ms late)" << Qt::endl;
    out << qSetRealNumberPrecision(2);
    out << "goal: frames within 10 ms of their deadline " << onTimeShare * 100 << " % (>= 98 %): "
        << (onTimeShare >= 0.98 ? "met" : "NOT MET") << Qt::endl;
    out << qSetRealNumberPrecision(1);
    out << "raw video written:         " << bytesPerSecond / 1024.0 << " KiB/s" << Qt::endl;
    out.flush();
    printLoad(threadLoadBefore, xUsed > 0 ? xUsed : 0.0);
    return 0;
}
