// A test program: a black window that turns white for a moment on request
// while a 1000 Hz burst starts in the sound it writes into the FIFO of a
// PulseAudio pipe source (22050 Hz mono 16-bit). Usage: FlashWindow FIFO. It prints "ready <window id>" once the window is
// mapped and its sound runs; each line "flash" on its standard input makes a
// flash (white for 300 ms) with its burst (150 ms) and is answered by
// "flashed"; it ends when its input closes.
//
// Started as "FlashWindow FIFO resting", it stands for a microphone that
// rests while nobody records: it hands nothing over until the line "wake",
// and again from the line "rest" on. The sound of the time it rested is
// lost, as a device that was not capturing has none; once awake it goes on
// with the sound of the moment.
//
// The sound is one stream that never stops: silence, and a burst from the
// moment of a flash on, written at the clock's pace a little ahead of it, so
// that the source delivers it as a microphone would and a burst starts within
// a few milliseconds of its flash.
#include "ProgramWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace {

constexpr int Rate = 22050;
// How far ahead of the clock the sound is written.
constexpr qint64 LeadMs = 10;
constexpr int BurstSamples = Rate * 150 / 1000;
constexpr int FlashMs = 300;

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;

    // The microphone: a pipe source of the sound server reads this FIFO.
    QFile player(QString::fromLocal8Bit(argv[1]));
    if (!player.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 3;

    // The samples written so far, counted from the clock's start. After a
    // stall the missed silence is written at once: the source's count of
    // samples keeps following the clock, as a device's does.
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    int burstLeft = 0;
    qint64 burstPhase = 0;
    bool resting = argc > 2 && QByteArrayView(argv[2]) == "resting";
    const auto feed = [&] {
        const qint64 nowSamples = clock.nsecsElapsed() * Rate / 1000000000;
        const qint64 wanted = nowSamples + Rate * LeadMs / 1000 - written;
        if (wanted <= 0)
            return;
        if (resting) {
            written += wanted;
            return;
        }
        QByteArray samples(qsizetype(wanted) * 2, '\0');
        for (qint64 i = 0; i < wanted && burstLeft > 0; ++i, --burstLeft, ++burstPhase) {
            const auto value = qint16(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(burstPhase) / Rate));
            samples[qsizetype(2 * i)] = char(value & 0xff);
            samples[qsizetype(2 * i + 1)] = char((value >> 8) & 0xff);
        }
        player.write(samples);
        written += wanted;
    };
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setInterval(5);
    QObject::connect(&feeder, &QTimer::timeout, feed);
    feeder.start();

    QWidget window;
    window.setWindowTitle(QStringLiteral("flash"));
    window.setAutoFillBackground(true);
    const auto paint = [&](Qt::GlobalColor colour) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, colour);
        window.setPalette(palette);
        // Painted and sent to the display now, not at the next turn of the
        // event loop.
        window.repaint();
        QApplication::sync();
    };
    paint(Qt::black);
    if (!ProgramWindow::show(window, QRect(100, 100, 640, 400)))
        return 4;
    ProgramWindow::sayReady(window);

    const ProgramWindow::InputLines input([&](const QByteArray &line) {
        if (line == "rest" || line == "wake") {
            feed();
            resting = line == "rest";
            return;
        }
        if (line != "flash")
            return;
        // What is written from now on is heard a lead later: the burst
        // starts with the samples that follow those already written.
        feed();
        paint(Qt::white);
        burstLeft = BurstSamples;
        burstPhase = 0;
        QTimer::singleShot(FlashMs, &window, [&] { paint(Qt::black); });
        std::printf("flashed\n");
        std::fflush(stdout);
    });
    return application.exec();
}
