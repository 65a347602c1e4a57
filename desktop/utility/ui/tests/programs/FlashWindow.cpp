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
//
// Started as "FlashWindow -sink SINK", it plays its sound into that sink of
// the sound server instead (a null sink whose monitor is the microphone), a
// small buffer ahead, and answers each flash once its burst has been played
// with "flashed <ms>": how long after the flash the sink played the burst's
// first sample. That is asked of the stream's timing while the burst waits
// in the buffer, last just before it plays, so that a stall of this program
// or of the sound server before then is counted in it. The sink's monitor
// hands a sample on when the sink takes it, at most the sink's latency
// (about 20 ms with this buffer) before it is played.
#include "ProgramWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <pulse/simple.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = 22050;
// How far ahead of the clock the sound is written.
constexpr qint64 LeadMs = 10;
constexpr int BurstSamples = Rate * 150 / 1000;
constexpr int FlashMs = 300;

qint16 burstSample(qint64 phase)
{
    return qint16(16000.0 * std::sin(2.0 * M_PI * 1000.0 * double(phase) / Rate));
}

// The sound played into a sink: silence, and a burst after each flash, from
// a thread of its own that the server's requests pace.
class SinkPlayer
{
public:
    // ANSWER is called on that thread with the burst's delay after its flash
    // once the sink has played its first sample.
    SinkPlayer(const QElapsedTimer &clock, std::function<void(double)> answer)
        : clock(clock), answer(std::move(answer))
    {
    }
    ~SinkPlayer()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        if (stream)
            pa_simple_free(stream);
    }

    bool open(const char *sink)
    {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, Rate, 1};
        // A few tens of milliseconds ahead: little to wait for, enough to
        // ride out a busy machine's stalls.
        const auto bytes = [](int ms) { return uint32_t(Rate * ms / 1000 * 2); };
        const pa_buffer_attr buffering{uint32_t(-1), bytes(60), uint32_t(-1), bytes(10), uint32_t(-1)};
        // The stream's threads run in real time, as the sound server's own do
        // (where allowed): on a busy machine a player that is not scheduled
        // runs dry, and the sink breaks a burst or plays part of it twice.
        int policy = SCHED_OTHER;
        sched_param normal{};
        pthread_getschedparam(pthread_self(), &policy, &normal);
        sched_param realTime{};
        realTime.sched_priority = 4;
        pthread_setschedparam(pthread_self(), SCHED_RR, &realTime);
        int error = 0;
        stream = pa_simple_new(nullptr, "FlashWindow", PA_STREAM_PLAYBACK, sink, "flash bursts", &spec, nullptr,
                               &buffering, &error);
        if (stream)
            thread = std::thread([this] { play(); });
        pthread_setschedparam(pthread_self(), policy, &normal);
        return stream != nullptr;
    }

    // The flash shows since FLASHNS on the clock: the burst follows.
    void burstAfter(qint64 flashNs) { flashAt = flashNs; }

private:
    void play()
    {
        constexpr qint64 ChunkSamples = Rate / 100;
        qint64 written = 0;
        int burstLeft = 0;
        qint64 burstPhase = 0;
        // The burst waiting to be played: its first sample's place in the
        // stream, its flash, and when it is to be played by the last look.
        qint64 burstAt = -1;
        qint64 burstFlashNs = 0;
        double playedAtNs = 0;
        std::vector<char> samples(size_t(ChunkSamples) * 2);
        while (running) {
            const qint64 flashNs = flashAt.exchange(-1);
            if (flashNs >= 0) {
                burstLeft = BurstSamples;
                burstPhase = 0;
                burstAt = written;
                burstFlashNs = flashNs;
            }
            for (qint64 i = 0; i < ChunkSamples; ++i) {
                const qint16 value = burstLeft > 0 ? burstSample(burstPhase++) : qint16(0);
                burstLeft = std::max(burstLeft - 1, 0);
                samples[size_t(2 * i)] = char(value & 0xff);
                samples[size_t(2 * i + 1)] = char((value >> 8) & 0xff);
            }
            if (pa_simple_write(stream, samples.data(), samples.size(), nullptr) < 0)
                return;
            written += ChunkSamples;
            if (burstAt < 0)
                continue;
            // All written so far is played after the latency; the burst's
            // first sample the written samples after it earlier.
            const pa_usec_t latencyUs = pa_simple_get_latency(stream, nullptr);
            if (latencyUs == pa_usec_t(-1))
                return;
            const qint64 nowNs = clock.nsecsElapsed();
            const double untilNs = double(latencyUs) * 1000.0 - double(written - burstAt) * 1e9 / Rate;
            if (untilNs > 0) {
                playedAtNs = double(nowNs) + untilNs;
                continue;
            }
            if (playedAtNs == 0)
                playedAtNs = double(nowNs) + untilNs;
            answer((playedAtNs - double(burstFlashNs)) / 1e6);
            burstAt = -1;
            playedAtNs = 0;
        }
    }

    const QElapsedTimer &clock;
    std::function<void(double)> answer;
    pa_simple *stream = nullptr;
    std::thread thread;
    std::atomic<bool> running{true};
    std::atomic<qint64> flashAt{-1};
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QElapsedTimer clock;
    clock.start();

    // Into a sink: its monitor is the microphone.
    const bool toSink = QByteArrayView(argv[1]) == "-sink";
    std::unique_ptr<SinkPlayer> sinkPlayer;
    if (toSink) {
        if (argc < 3)
            return 2;
        sinkPlayer = std::make_unique<SinkPlayer>(clock, [](double delayMs) {
            QMetaObject::invokeMethod(qApp, [delayMs] {
                std::printf("flashed %.1f\n", delayMs);
                std::fflush(stdout);
            }, Qt::QueuedConnection);
        });
        if (!sinkPlayer->open(argv[2]))
            return 3;
    }

    // Or the microphone: a pipe source of the sound server reads this FIFO.
    QFile player(QString::fromLocal8Bit(argv[1]));
    if (!toSink && !player.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 3;

    // The samples written so far, counted from the clock's start. After a
    // stall the missed silence is written at once: the source's count of
    // samples keeps following the clock, as a device's does.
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
            const qint16 value = burstSample(burstPhase);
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
    if (!toSink)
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
        if (sinkPlayer) {
            paint(Qt::white);
            sinkPlayer->burstAfter(clock.nsecsElapsed());
            QTimer::singleShot(FlashMs, &window, [&] { paint(Qt::black); });
            return;
        }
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
