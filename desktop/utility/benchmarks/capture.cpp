// Cost and timing of the screen capture thread at 10 frames per second.
// Run with: scripts/bench capture [seconds]   (default 20)
//
// Captures 1280x800 of the display while a window there scrolls text and
// moves a block 20 times a second, through the real capture thread, X11
// grabber and raw video writer, and prints:
//   - the capture thread's CPU time as a fraction of one core (goal <= 3 %),
//     and beside it the X server's, with and without capture (the
//     difference is what the grabs cost it; the rest is the window's drawing),
//   - the share of frames grabbed within 10 ms of their deadline (goal >= 98 %),
//     read back from the raw video's frame intervals: each deadline is one
//     interval after the previous pass began, so lateness = interval - 100 ms,
//   - the bytes of raw video written per second.
// The CPU share and the lateness depend on what else the machine runs.

#include "capture/CaptureThread.h"
#include "core/VideoDecoderRleDiff.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWaitCondition>
#include <QWidget>

#include <unistd.h>

namespace {

constexpr int Width = 1280;
constexpr int Height = 800;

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

    ChangingWindow window;
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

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
    // The X server's work without any capture first: the window's drawing.
    const qint64 xServer = xServerPid();
    const int baselineMs = std::min(5000, seconds * 500);
    const double xIdleBefore = processCpuSeconds(xServer);
    QElapsedTimer baseline;
    baseline.start();
    while (baseline.elapsed() < baselineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double xIdleShare = xIdleBefore >= 0
        ? (processCpuSeconds(xServer) - xIdleBefore) / (double(baseline.elapsed()) / 1000.0)
        : -1.0;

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
    out << "goal: capture thread CPU share of one core  " << cpuShare * 100 << " % (<= 3 %): "
        << (cpuShare <= 0.03 ? "met" : "NOT MET") << Qt::endl;
    out << "goal: frames within 10 ms of their deadline " << onTimeShare * 100 << " % (>= 98 %): "
        << (onTimeShare >= 0.98 ? "met" : "NOT MET") << Qt::endl;
    out << qSetRealNumberPrecision(1);
    out << "raw video written:         " << bytesPerSecond / 1024.0 << " KiB/s" << Qt::endl;
    char load[128] = {};
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        loadavg.read(load, sizeof load - 1);
    out << "load average:              " << QString::fromLatin1(load).trimmed() << Qt::endl;
    return 0;
}
