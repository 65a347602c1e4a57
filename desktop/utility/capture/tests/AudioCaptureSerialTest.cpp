// Microphone capture against the test environment's PulseAudio. Its "sine"
// source delivers its tone in two-second blocks, so most cases record a 440 Hz
// tone that a sine generator plays into the null sink, remapped into an
// ordinary source that delivers continuously.
#include "capture/AudioCaptureThread.h"
#include "capture/AudioCaptureWorker.h"
#include "core/RawVideoEditList.h"
#include "core/WavHeader.h"

#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr double BytesPerSecond = 22050 * 2;

struct WavFacts
{
    AudioFormat format;
    quint32 riffSize = 0;
    quint32 dataSize = 0;
    qint64 fileSize = 0;
    float peak = 0;
    double seconds = 0;
};

WavFacts readWav(const QString &path)
{
    WavFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    facts.format = readWavHeader(&file);
    const QByteArray all = TestSupport::readFile(path);
    facts.fileSize = all.size();
    if (all.size() < 44)
        return facts;
    facts.riffSize = qFromLittleEndian<quint32>(all.constData() + 4);
    facts.dataSize = qFromLittleEndian<quint32>(all.constData() + 40);
    facts.peak = AudioCaptureWorker::peakLevel(all.mid(44), 16);
    facts.seconds = double(all.size() - 44) / BytesPerSecond;
    return facts;
}

// "Maximum amplitude" and "Rough frequency" as sox measures them.
bool soxStat(const QString &path, double *maximum, double *frequency)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {path, QStringLiteral("-n"), QStringLiteral("stat")});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return false;
    const QString text = QString::fromUtf8(sox.readAllStandardError());
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (line.startsWith(QLatin1String("Maximum amplitude")))
            *maximum = value.toDouble();
        else if (line.startsWith(QLatin1String("Rough   frequency")) || line.startsWith(QLatin1String("Rough frequency")))
            *frequency = value.toDouble();
    }
    return true;
}

int pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    return TestSupport::runProgram(QStringLiteral("pactl"), arguments, output);
}

// Processes events until a chunk with sound has been measured: sound servers
// take a moment to start a new stream.
bool waitForSound(QSignalSpy &peaks)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        for (const QList<QVariant> &args : peaks)
            if (args.at(0).toFloat() > 0.05f)
                return true;
        peaks.wait(100);
    }
    return false;
}

class AudioCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasSoundServer() || QMediaDevices::defaultAudioInput().isNull())
            GTEST_SKIP() << "needs the test environment's sound server";
        ASSERT_TRUE(dir.isValid());
        qRegisterMetaType<AudioCaptureWorker::CaptureSessionInfo>("AudioCaptureWorker::CaptureSessionInfo");
        QByteArray index;
        ASSERT_EQ(pactl({"load-module", "module-sine", "sink=null", "frequency=440"}, &index), 0);
        modules << QString::fromLatin1(index.trimmed());
        ASSERT_EQ(pactl({"load-module", "module-remap-source", "master=null.monitor", "source_name=vidorra_tone",
                         "channels=1"},
                        &index),
                  0);
        modules << QString::fromLatin1(index.trimmed());
        QElapsedTimer waited;
        waited.start();
        while (tone.isNull() && waited.elapsed() < 5000) {
            for (const QAudioDevice &device : QMediaDevices::audioInputs())
                if (device.id() == "vidorra_tone")
                    tone = device;
            QTest::qWait(50);
        }
        ASSERT_FALSE(tone.isNull());
    }

    void TearDown() override
    {
        for (const QString &module : modules)
            pactl({"unload-module", module});
    }

    // Loads a source module (unloaded at the end) and waits for its device,
    // named by the module's "source_name".
    void loadSource(const QStringList &module, QAudioDevice &device)
    {
        QByteArray index;
        ASSERT_EQ(pactl(QStringList{QStringLiteral("load-module")} + module, &index), 0);
        modules << QString::fromLatin1(index.trimmed());
        const QByteArray name = module.filter(QStringLiteral("source_name=")).value(0).section(u'=', 1).toUtf8();
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            for (const QAudioDevice &candidate : QMediaDevices::audioInputs())
                if (candidate.id() == name)
                    device = candidate;
            return !device.isNull();
        }, 10000));
    }

    QTemporaryDir dir;
    QStringList modules;
    QAudioDevice tone;
};

TEST_F(AudioCaptureTest, DefaultFormatIs22050HzMono16Bit)
{
    const AudioFormat format = AudioCaptureWorker::defaultAudioFormat();
    EXPECT_EQ(format, AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian));
}

TEST_F(AudioCaptureTest, TwoSecondRecordingHoldsTheTone)
{
    AudioCaptureThread thread(tone, AudioCaptureWorker::defaultAudioFormat(),
                              QDir(dir.path()));
    QSignalSpy complete(&thread, &AudioCaptureThread::captureComplete);
    QSignalSpy peaks(&thread, &AudioCaptureThread::updatePeakLevel);
    QSignalSpy stats(&thread, &AudioCaptureThread::updateSessionStats);
    thread.start();
    ASSERT_TRUE(waitForSound(peaks));
    QTest::qWait(2000);
    thread.endCapture();
    ASSERT_TRUE(complete.wait(10000));
    thread.quit();
    ASSERT_TRUE(thread.wait(10000));

    const QString path = complete.at(0).at(0).toString();
    EXPECT_EQ(path, QDir(dir.path()).absoluteFilePath("tessaline_capture_audio.wav"));
    const double seconds = complete.at(0).at(1).toDouble();
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const WavFacts wav = readWav(path);
    EXPECT_EQ(wav.format, AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian));
    EXPECT_EQ(qint64(wav.riffSize), wav.fileSize - 8);
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
    EXPECT_GE(wav.seconds, 1.9);
    EXPECT_NEAR(wav.seconds, seconds, 0.3); // all the audio the input delivered
    EXPECT_GT(wav.peak, 0.05f);

    double maximum = 0, frequency = 0;
    ASSERT_TRUE(soxStat(path, &maximum, &frequency));
    EXPECT_NEAR(maximum, wav.peak, 0.01);
    EXPECT_NEAR(frequency, 440.0, 30.0);

    // The meter saw the same tone.
    ASSERT_FALSE(peaks.isEmpty());
    float highest = 0;
    for (const QList<QVariant> &args : peaks)
        highest = std::max(highest, args.at(0).toFloat());
    EXPECT_NEAR(highest, wav.peak, 0.01);
    ASSERT_FALSE(stats.isEmpty());
    EXPECT_GT(stats.last().at(0).toULongLong(), 0u);
}

// The file keeps the recording's time: it starts at the recording's start
// (however long the device takes to open), lacks exactly the paused spans
// and ends at the stop, each at the instant the request stands for; a pause
// requested before the thread's worker exists (the recorder in front at the
// start) counts as any other. The completion reports the seconds the file
// holds, not the time the input ran.
TEST_F(AudioCaptureTest, TheFileHoldsTheRecordedSpanWithoutItsPauses)
{
    // The tone delivers continuously; the desktop's sine source (the
    // default input) in blocks of about two seconds. A late pause and resume
    // reach the worker together after the stream has passed both, as on a
    // loaded machine whose window thread relays them seconds late.
    const struct
    {
        const char *name;
        bool pauseBeforeStart;
        bool blocks;
        bool late;
    } cases[] = {{"pause while recording", false, false, false},
                 {"pause before the worker exists", true, false, false},
                 {"pause while recording, blocks", false, true, false},
                 {"pause before the worker exists, blocks", true, true, false},
                 {"pause and resume that arrive late", false, false, true},
                 {"pause and resume that arrive late, blocks", false, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        AudioCaptureThread thread(c.blocks ? QMediaDevices::defaultAudioInput() : tone,
                                  AudioCaptureWorker::defaultAudioFormat(), QDir(folder.path()));
        QSignalSpy complete(&thread, &AudioCaptureThread::captureComplete);
        QSignalSpy peaks(&thread, &AudioCaptureThread::updatePeakLevel);
        const qint64 origin = AudioCaptureWorker::monotonicNanoseconds();
        thread.setRecordingOrigin(origin);
        qint64 pausedAt = 0;
        if (c.pauseBeforeStart) {
            pausedAt = origin + 10000000;
            thread.pauseCaptureAt(pausedAt);
        }
        thread.start();
        if (!c.blocks) {
            ASSERT_TRUE(waitForSound(peaks));
        }
        if (!c.pauseBeforeStart) {
            QTest::qWait(1000);
            pausedAt = AudioCaptureWorker::monotonicNanoseconds();
            if (!c.late)
                thread.pauseCaptureAt(pausedAt);
        }
        QTest::qWait(1500);
        const qint64 resumedAt = AudioCaptureWorker::monotonicNanoseconds();
        if (c.late)
            thread.pauseCaptureAt(pausedAt);
        thread.resumeCaptureAt(resumedAt);
        QTest::qWait(1000);
        const qint64 endedAt = AudioCaptureWorker::monotonicNanoseconds();
        thread.endCaptureAt(endedAt);
        ASSERT_TRUE(complete.wait(AudioCaptureWorker::MaxDrainMs + 10000));

        const WavFacts wav = readWav(complete.at(0).at(0).toString());
        EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
        // The pause leaves out what the edit list stores of it.
        const double recorded = double((RawVideoEditList::storedPauseEdge(origin, pausedAt) - origin)
                                       + (endedAt - RawVideoEditList::storedPauseEdge(origin, resumedAt)))
            / 1e9;
        // To a tenth of a second: within one frame of the video.
        EXPECT_NEAR(wav.seconds, recorded, 0.1);
        EXPECT_NEAR(complete.at(0).at(1).toDouble(), wav.seconds, 0.001);
    }
}

// A long pause of a recorder that shows no level meter (hidden in the tray)
// lets go of the microphone, so that the sound server no longer records for
// a recorder that waits, and the resume takes it back: the file
// still lacks exactly the stored pause and holds the tone again from the
// resume on, without a gap.
TEST_F(AudioCaptureTest, ALongPauseLetsGoOfTheMicrophoneAndTheResumeTakesItBack)
{
    const QByteArray ours =
        "application.process.id = \"" + QByteArray::number(QCoreApplication::applicationPid()) + '"';
    const auto recordingForUs = [&] {
        QByteArray list;
        return pactl({"list", "source-outputs"}, &list) == 0 && list.contains(ours);
    };
    AudioCaptureThread thread(tone, AudioCaptureWorker::defaultAudioFormat(), QDir(dir.path()));
    thread.setMonitoring(false);
    QSignalSpy complete(&thread, &AudioCaptureThread::captureComplete);
    QSignalSpy peaks(&thread, &AudioCaptureThread::updatePeakLevel);
    const qint64 origin = AudioCaptureWorker::monotonicNanoseconds();
    thread.setRecordingOrigin(origin);
    thread.start();
    ASSERT_TRUE(waitForSound(peaks));
    // The tone had been captured by now: the file holds it from here at the
    // latest. The device may take a while to start capturing (the null
    // sink's monitor some hundreds of milliseconds), and before that the
    // file holds silence.
    const qint64 heardAt = AudioCaptureWorker::monotonicNanoseconds();
    ASSERT_TRUE(recordingForUs());
    QTest::qWait(1000);
    const qint64 pausedAt = AudioCaptureWorker::monotonicNanoseconds();
    thread.pauseCaptureAt(pausedAt);
    // Some seconds into the pause: a resume made before then may reach the
    // worker late and still finds its sound.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !recordingForUs(); }, 30000));
    const qint64 resumedAt = AudioCaptureWorker::monotonicNanoseconds();
    thread.resumeCaptureAt(resumedAt);
    ASSERT_TRUE(TestSupport::waitUntil(recordingForUs, 10000));
    // Heard twice over: a single peak may still be one of the stream let go.
    for (int heard = 0; heard < 2; ++heard) {
        peaks.clear();
        ASSERT_TRUE(waitForSound(peaks));
    }
    const qint64 heardAgainAt = AudioCaptureWorker::monotonicNanoseconds();
    QTest::qWait(1500);
    const qint64 endedAt = AudioCaptureWorker::monotonicNanoseconds();
    thread.endCaptureAt(endedAt);
    ASSERT_TRUE(complete.wait(AudioCaptureWorker::MaxDrainMs + 10000));

    const QString path = complete.at(0).at(0).toString();
    const WavFacts wav = readWav(path);
    const qint64 beforePauseNs = RawVideoEditList::storedPauseEdge(origin, pausedAt) - origin;
    const double recorded =
        double(beforePauseNs + (endedAt - RawVideoEditList::storedPauseEdge(origin, resumedAt))) / 1e9;
    EXPECT_NEAR(wav.seconds, recorded, 0.1);
    // The tone in every 50 ms from the moment it was heard to the pause,
    // and from the moment it was heard again after the resume to the end.
    const QByteArray samples = TestSupport::readFile(path).mid(44);
    const auto toneIn = [&](double fromSeconds, double toSeconds) {
        for (double at = fromSeconds; at + 0.05 <= toSeconds; at += 0.05) {
            const QByteArray window = samples.mid(qsizetype(at * 22050) * 2, qsizetype(0.05 * 22050) * 2);
            if (AudioCaptureWorker::peakLevel(window, 16) < 0.05f) {
                double toneAt = at;
                while (toneAt + 0.01 <= toSeconds
                       && AudioCaptureWorker::peakLevel(samples.mid(qsizetype(toneAt * 22050) * 2, 440), 16) < 0.05f)
                    toneAt += 0.01;
                return testing::AssertionFailure() << "no tone at " << at << " s; the tone comes back at " << toneAt
                                                   << " s";
            }
        }
        return testing::AssertionSuccess();
    };
    const double resumeInFile = double(beforePauseNs) / 1e9;
    const double heardInFile = double(heardAt - origin) / 1e9;
    ASSERT_LT(heardInFile, resumeInFile - 0.5);
    EXPECT_TRUE(toneIn(heardInFile, resumeInFile - 0.05));
    const double heardAgainInFile =
        resumeInFile + double(heardAgainAt - RawVideoEditList::storedPauseEdge(origin, resumedAt)) / 1e9;
    EXPECT_TRUE(toneIn(heardAgainInFile, wav.seconds - 0.1));
}

// The edit list stores a pause on the recording's frames (a tenth of a second
// from its origin); the file must leave out that same time, or every later
// sound moves against its picture by up to a frame per pause. Pauses made
// just before a frame's end, resumed just after a frame's start, and after
// a shorter stored span.
TEST_F(AudioCaptureTest, APauseLeavesOutOfTheFileTheTimeTheEditListStores)
{
    const struct
    {
        const char *name;
        std::vector<std::pair<qint64, qint64>> pausesMs; // pause and resume
        qint64 expectedMs; // from the origin to the end at 3.5 s, the stored pauses left out
    } cases[] = {{"pause late in a frame", {{1095, 2601}}, 1000 + 900},
                 {"resume late in a frame", {{1004, 2598}}, 1000 + 1000},
                 {"two pauses", {{605, 1399}, {2310, 2405}}, 600 + 1000 + 1100}};
    const qint64 endedMs = 3500;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        AudioCaptureThread thread(tone, AudioCaptureWorker::defaultAudioFormat(), QDir(folder.path()));
        QSignalSpy complete(&thread, &AudioCaptureThread::captureComplete);
        const qint64 origin = AudioCaptureWorker::monotonicNanoseconds();
        const auto at = [&](qint64 ms) { return origin + ms * 1000000; };
        thread.setRecordingOrigin(origin);
        thread.start();
        // Requests carry their instants; they may reach the worker late.
        const auto waitFor = [&](qint64 ms) {
            return QTest::qWaitFor([&] { return AudioCaptureWorker::monotonicNanoseconds() > at(ms); }, 10000);
        };
        for (const auto &[paused, resumed] : c.pausesMs) {
            ASSERT_TRUE(waitFor(resumed));
            thread.pauseCaptureAt(at(paused));
            thread.resumeCaptureAt(at(resumed));
        }
        ASSERT_TRUE(waitFor(endedMs));
        thread.endCaptureAt(at(endedMs));
        ASSERT_TRUE(complete.wait(AudioCaptureWorker::MaxDrainMs + 10000));
        const WavFacts wav = readWav(complete.at(0).at(0).toString());
        // To a few milliseconds: the cuts are made by stream position.
        EXPECT_NEAR(wav.seconds * 1000.0, double(c.expectedMs), 5.0);
    }
}

TEST_F(AudioCaptureTest, MonitorReportsLevelsAndWritesNoFile)
{
    AudioCaptureThread thread(tone, AudioCaptureWorker::defaultAudioFormat());
    QSignalSpy peaks(&thread, &AudioCaptureThread::updatePeakLevel);
    thread.start();
    EXPECT_TRUE(waitForSound(peaks));
    thread.quit();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// The window starts hidden: the monitor is ended before the thread runs, and
// no level comes until the window shows and begins it.
TEST_F(AudioCaptureTest, AMonitorEndedBeforeTheThreadRunsReportsOnlyOnceBegun)
{
    AudioCaptureThread thread(tone, AudioCaptureWorker::defaultAudioFormat());
    QSignalSpy peaks(&thread, &AudioCaptureThread::updatePeakLevel);
    thread.endMonitor();
    thread.start();
    QTest::qWait(1500);
    EXPECT_TRUE(peaks.isEmpty());
    thread.beginMonitor();
    EXPECT_TRUE(waitForSound(peaks));
    thread.quit();
    ASSERT_TRUE(thread.wait(10000));
}

TEST_F(AudioCaptureTest, DestroyingTheWorkerFinalisesAnUnendedFile)
{
    auto worker = std::make_unique<AudioCaptureWorker>();
    worker->initCapture(tone, AudioCaptureWorker::defaultAudioFormat());
    worker->beginCapture(QDir(dir.path()));
    ASSERT_FALSE(worker->isFileClosed());
    QSignalSpy peaks(worker.get(), &AudioCaptureWorker::updatePeakLevel);
    ASSERT_TRUE(waitForSound(peaks));
    QTest::qWait(300);
    worker.reset();

    const WavFacts wav = readWav(QDir(dir.path()).absoluteFilePath("tessaline_capture_audio.wav"));
    EXPECT_GT(wav.fileSize, 44 + 10000);
    EXPECT_EQ(qint64(wav.riffSize), wav.fileSize - 8);
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
}

TEST_F(AudioCaptureTest, AFileThatCannotBeCreatedIsReportedAndNotCompleted)
{
    AudioCaptureWorker worker;
    QSignalSpy complete(&worker, &AudioCaptureWorker::captureComplete);
    worker.initCapture(tone, AudioCaptureWorker::defaultAudioFormat());
    worker.beginCapture(QDir(dir.filePath("missing/folder")));
    EXPECT_TRUE(worker.isFileClosed());
    worker.endCapture();
    ASSERT_EQ(complete.size(), 1);
    const auto info = complete.at(0).at(0).value<AudioCaptureWorker::CaptureSessionInfo>();
    EXPECT_TRUE(info.fileName.isEmpty());
    EXPECT_EQ(info.bytesWritten, 0u);
}

TEST_F(AudioCaptureTest, AtAStopTheAudioTheServerStillHoldsReachesTheFile)
{
    // A source that hands over what it captured in half-second blocks, as a
    // device with a large buffer does: the client library asks for that
    // latency, and a null source delivers its silence in blocks that long.
    qputenv("PULSE_LATENCY_MSEC", "500");
    const auto restore = qScopeGuard([] { qunsetenv("PULSE_LATENCY_MSEC"); });
    QAudioDevice blocks;
    ASSERT_NO_FATAL_FAILURE(
        loadSource({"module-null-source", "source_name=vidorra_blocks", "rate=22050", "channels=1"}, blocks));

    AudioCaptureWorker worker;
    QSignalSpy complete(&worker, &AudioCaptureWorker::captureComplete);
    QSignalSpy arrivals(&worker, &AudioCaptureWorker::updatePeakLevel);
    worker.initCapture(blocks, AudioCaptureWorker::defaultAudioFormat());
    worker.beginCapture(QDir(dir.path()));
    const qint64 begun = AudioCaptureWorker::monotonicNanoseconds();
    QTest::qWait(1500);
    const qint64 pausedAt = AudioCaptureWorker::monotonicNanoseconds();
    worker.pauseCaptureAt(pausedAt);
    QTest::qWait(700);
    const qint64 resumedAt = AudioCaptureWorker::monotonicNanoseconds();
    worker.resumeCaptureAt(resumedAt);
    // Stop a quarter of a second after a block came: the server holds at
    // least that much of the span.
    qint64 endedAt = 0;
    for (int attempt = 0; attempt < 20 && !endedAt; ++attempt) {
        arrivals.clear();
        ASSERT_TRUE(arrivals.wait(10000));
        QTest::qWait(250);
        if (arrivals.count() == 1)
            endedAt = AudioCaptureWorker::monotonicNanoseconds();
    }
    ASSERT_NE(endedAt, 0);
    worker.endCaptureAt(endedAt);
    const double recorded = double((endedAt - begun) - (resumedAt - pausedAt)) / 1e9;
    EXPECT_LT(double(worker.bytesWrittenToFile()) / BytesPerSecond, recorded - 0.2)
        << "at the stop the file lacks what the server still holds";
    ASSERT_TRUE(complete.count() == 1 || complete.wait(AudioCaptureWorker::MaxDrainMs + 10000));

    const WavFacts wav = readWav(complete.at(0).at(0).value<AudioCaptureWorker::CaptureSessionInfo>().fileName);
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
    // Within one block of a real device (a tenth of a second) of the time
    // recorded, pauses excluded.
    EXPECT_NEAR(wav.seconds, recorded, 0.1);
    EXPECT_NEAR(worker.recordedSeconds(), recorded, 0.1);
}

// On a loaded machine the sound server can fall seconds behind: at the stop
// it has handed over only the first second of a six-second recording. The
// rest still comes, at the pace of time, and the file must take all of it,
// however long after the stop that takes; a stream that stops coming
// altogether ends the file with silence, so that it still spans the
// recording and its sound stays with the picture. A pipe source hands over
// exactly what the test writes, when it writes it.
TEST_F(AudioCaptureTest, AudioTheServerHandsOverLateReachesTheFileAndAStalledStreamEndsInSilence)
{
    const QString fifo = dir.filePath(QStringLiteral("late.fifo"));
    QAudioDevice late;
    ASSERT_NO_FATAL_FAILURE(loadSource({"module-pipe-source", "source_name=vidorra_late", "file=" + fifo,
                                        "rate=22050", "channels=1", "format=s16le"},
                                       late));
    QFile pipe(fifo);
    ASSERT_TRUE(pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

    const struct
    {
        const char *name;
        bool stalls;
    } cases[] = {{"the rest comes after the stop", false}, {"nothing comes after the stop", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        AudioCaptureWorker worker;
        QSignalSpy complete(&worker, &AudioCaptureWorker::captureComplete);
        worker.initCapture(late, AudioCaptureWorker::defaultAudioFormat());
        worker.beginCapture(QDir(folder.path()));
        const qint64 begun = AudioCaptureWorker::monotonicNanoseconds();

        // A 440 Hz tone at half the full scale, written so that the audio
        // handed over reaches `seconds(now)`.
        qint64 samplesWritten = 0;
        const auto feedFor = [&](int ms, const std::function<double(double)> &seconds) {
            QElapsedTimer feeding;
            feeding.start();
            while (feeding.elapsed() < ms && complete.isEmpty()) {
                const double now = double(AudioCaptureWorker::monotonicNanoseconds() - begun) / 1e9;
                const qint64 target = qint64(seconds(now) * 22050);
                QByteArray samples;
                for (; samplesWritten < target; ++samplesWritten) {
                    const auto value = qint16(16384 * std::sin(2 * M_PI * 440 * double(samplesWritten) / 22050));
                    samples.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
                }
                if (!samples.isEmpty())
                    pipe.write(samples);
                QTest::qWait(20);
            }
        };
        feedFor(6000, [](double now) { return now / 6; });
        const qint64 endedAt = AudioCaptureWorker::monotonicNanoseconds();
        worker.endCaptureAt(endedAt);
        const double recorded = double(endedAt - begun) / 1e9;
        EXPECT_LT(double(worker.bytesWrittenToFile()) / BytesPerSecond, 1.5) << "the stream was seconds behind";
        if (!c.stalls)
            feedFor(10000 + AudioCaptureWorker::MaxDrainMs, [&](double now) { return 1.0 + (now - recorded); });
        ASSERT_TRUE(complete.count() == 1 || complete.wait(AudioCaptureWorker::MaxDrainMs + 10000));

        const QString path = complete.at(0).at(0).value<AudioCaptureWorker::CaptureSessionInfo>().fileName;
        const WavFacts wav = readWav(path);
        EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
        EXPECT_NEAR(wav.seconds, recorded, 0.1);
        // Its last half second: the tone that came late, or the silence that
        // stands for what never came.
        const QByteArray all = TestSupport::readFile(path);
        const float lastPeak = AudioCaptureWorker::peakLevel(all.right(qsizetype(BytesPerSecond / 2)), 16);
        if (c.stalls)
            EXPECT_EQ(lastPeak, 0.0f);
        else
            EXPECT_NEAR(lastPeak, 0.5f, 0.05f);
        // The first second came in time, in both.
        EXPECT_NEAR(AudioCaptureWorker::peakLevel(all.mid(44 + qsizetype(BytesPerSecond / 10), qsizetype(BytesPerSecond / 2)), 16),
                    0.5f, 0.05f);
    }
}

TEST_F(AudioCaptureTest, TheSineSourcesBlocksLandWholeInTheFile)
{
    AudioCaptureThread thread(QMediaDevices::defaultAudioInput(), AudioCaptureWorker::defaultAudioFormat(),
                              QDir(dir.path()));
    QSignalSpy complete(&thread, &AudioCaptureThread::captureComplete);
    thread.start();
    QTest::qWait(5000);
    thread.endCapture();
    ASSERT_TRUE(complete.wait(10000));

    const QString path = complete.at(0).at(0).toString();
    const WavFacts wav = readWav(path);
    EXPECT_EQ(wav.format, AudioFormat(22050, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian));
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
    EXPECT_GE(wav.seconds, 1.9);
    double maximum = 0, frequency = 0;
    ASSERT_TRUE(soxStat(path, &maximum, &frequency));
    EXPECT_NEAR(maximum, wav.peak, 0.01);
    EXPECT_GT(maximum, 0.05);
    EXPECT_NEAR(frequency, 440.0, 30.0);
}

} // namespace
