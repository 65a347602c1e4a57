// The preview's sound against the test environment's PulseAudio: what the
// player sends to the null sink (recorded from its monitor with parec), and
// re-recordings captured from a microphone that hears a 440 Hz sine or one
// that the test speaks into as it goes.
#include "ui/preview/PreviewDialog.h"

#include "capture/AudioCaptureThread.h"
#include "core/AudioFormat.h"
#include "core/EditInterval.h"
#include "core/Preferences.h"
#include "core/RawVideoEditList.h"
#include "core/WavHeader.h"
#include "postprocess/AudioReader.h"
#include "postprocess/AudioTrack.h"
#include "postprocess/tests/support/SessionFixture.h"
#include "postprocess/tests/support/WavFiles.h"
#include "testsupport/TestSupport.h"
#include "testsupport/ToneMicrophone.h"
#include "ui/preview/SnipIntervalSlider.h"
#include "ui/preview/VideoTimeLineWidget.h"
#include "testsupport/MessageBoxAnswerer.h"
#include "upload/UploadPackage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <limits>
#include <thread>
#include <unistd.h>

namespace {

using TimeUtils::TimeCode;

constexpr int Fps = 10;
constexpr int SampleRate = 22050;
// The level of the recording's own sound in the re-recording cases: a
// constant that neither a take (a sine) nor inserted silence (zero) can be.
constexpr qint16 OriginalLevel = 1000;
const QString NoHardwareText =
    QStringLiteral("Audio recording hardware was not detected.\nPlease check your audio hardware.");

TimeCode frames(uint64_t count)
{
    return TimeCode(count, Fps);
}

void pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
}

int pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    return TestSupport::runProgram(QStringLiteral("pactl"), arguments, output);
}

// An 8 s recording (80 frames at 10 per second) written by the capture
// writers, with its raw audio either tone blocks or a constant level.
class AudioSession
{
public:
    AudioSession(const std::vector<bool> &toneBlocks, const std::vector<SessionFixture::RemovedSpan> &edits = {})
    {
        session.frameSize = QSize(160, 100);
        session.frameCount = int(toneBlocks.size());
        session.edits = edits;
        session.audioBlocks = toneBlocks;
        rawPath = SessionFixture::write(dir.path(), session);
        package.setDirectoryPath(dir.path());
        package.setRawVideoPath(rawPath);
        package.setRawAudioPath(SessionFixture::audioFile(dir.path()));
        package.setRawVideoEditsPath(QDir(dir.path()).filePath(QStringLiteral("raw_video_edits.txt")));
        package.setRawEventLogPath(SessionFixture::eventLogFile(dir.path()));
    }

    // Replaces the microphone file with OriginalLevel throughout.
    void useConstantAudio()
    {
        WavFiles::write(SessionFixture::audioFile(dir.path()), WavFiles::mono16,
                        WavFiles::constant16(session.frameCount * SessionFixture::samplesPerFrame, OriginalLevel));
    }

    QStringList audioFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    SessionFixture::Session session;
    QString rawPath;
    UploadPackage package;
};

// Records the null sink's monitor (what every player of the test desktop
// plays) as 22050 Hz mono 16-bit samples. With a clock, it also notes when
// each piece arrived, so that a sample can be put on that clock.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const QElapsedTimer *clock = nullptr)
        : clock(clock)
    {
        QObject::connect(&parec, &QProcess::readyReadStandardOutput, [this] {
            heard += parec.readAllStandardOutput();
            if (this->clock)
                arrivals.push_back({this->clock->nsecsElapsed() / 1000, heard.size() / 2});
        });
    }
    ~MonitorRecorder() { stop(); }

    // True once samples flow, so that nothing played afterwards is missed.
    bool start()
    {
        parec.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=null.monitor"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=%1").arg(SampleRate), QStringLiteral("--channels=1"),
                     QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
        if (!parec.waitForStarted(30000))
            return false;
        return QTest::qWaitFor([this] { return heard.size() > 2 * SampleRate / 10; }, 30000);
    }

    QByteArray stop()
    {
        if (parec.state() != QProcess::NotRunning) {
            parec.terminate();
            parec.waitForFinished(30000);
            heard += parec.readAllStandardOutput();
        }
        return heard;
    }

    // The clock's microsecond at which sample index reached the monitor: no
    // earlier than the server handed it over, so the piece of the next half
    // second that came with the least delay tells. Only pieces close by
    // count: a server short of processor time falls behind and catches up.
    double playedAtUs(qsizetype index) const
    {
        constexpr qsizetype Window = SampleRate / 2;
        double at = std::numeric_limits<double>::max();
        for (const auto &[arrivedUs, total] : arrivals)
            if (total >= index && total - index <= Window)
                at = std::min(at, double(arrivedUs) - double(total - index) * 1e6 / SampleRate);
        return at;
    }

private:
    const QElapsedTimer *clock = nullptr;
    QProcess parec;
    QByteArray heard;
    std::vector<std::pair<qint64, qsizetype>> arrivals;
};

// The null sink's latency while it lives, read with pactl once a second
// without blocking: the sink renders that far ahead of playing, and hands
// each sample to its monitor as it renders it.
class SinkLatency
{
public:
    SinkLatency()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (pactl.state() == QProcess::NotRunning)
                pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
        });
        QObject::connect(&pactl, &QProcess::finished, [this] {
            const QRegularExpressionMatch match =
                QRegularExpression(QStringLiteral("Latency: (\\d+) usec")).match(QString::fromUtf8(pactl.readAll()));
            if (match.hasMatch())
                readings.push_back(match.captured(1).toDouble());
        });
        timer.start(1000);
    }
    ~SinkLatency()
    {
        timer.stop();
        pactl.waitForFinished(10000);
    }

    double meanUs() const
    {
        double sum = 0;
        for (const double reading : readings)
            sum += reading;
        return readings.empty() ? 0.0 : sum / double(readings.size());
    }

    std::vector<double> readings;

private:
    QTimer timer;
    QProcess pactl;
};

qint16 sampleAt(const QByteArray &pcm, qsizetype index)
{
    return qFromLittleEndian<qint16>(pcm.constData() + 2 * index);
}

// Seconds of pcm in which the tone sounds, counted in 10 ms windows.
double toneSeconds(const QByteArray &pcm)
{
    constexpr qsizetype Window = SampleRate / 100;
    const qsizetype count = pcm.size() / 2;
    int loud = 0;
    for (qsizetype start = 0; start + Window <= count; start += Window) {
        double energy = 0;
        for (qsizetype i = start; i < start + Window; ++i)
            energy += double(sampleAt(pcm, i)) * sampleAt(pcm, i);
        if (std::sqrt(energy / Window) > 2000)
            ++loud;
    }
    return loud / 100.0;
}

// What a stretch of samples holds.
enum class Content { Level, Silence, Tone, Other };

const char *contentName(Content content)
{
    switch (content) {
    case Content::Level:
        return "the recording's own level";
    case Content::Silence:
        return "silence";
    case Content::Tone:
        return "a 440 Hz tone";
    case Content::Other:
        break;
    }
    return "something else";
}

Content classify(const QByteArray &pcm)
{
    const qsizetype count = pcm.size() / 2;
    if (count == 0)
        return Content::Other;
    bool allLevel = true;
    bool allZero = true;
    int peak = 0;
    int crossings = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qint16 value = sampleAt(pcm, i);
        allLevel = allLevel && value == OriginalLevel;
        allZero = allZero && value == 0;
        peak = std::max(peak, std::abs(int(value)));
        if (i > 0 && (sampleAt(pcm, i - 1) < 0) != (value < 0))
            ++crossings;
    }
    if (allLevel)
        return Content::Level;
    if (allZero)
        return Content::Silence;
    const double frequency = crossings / 2.0 / (double(count) / SampleRate);
    if (peak > 3000 && std::abs(frequency - 440.0) < 40.0)
        return Content::Tone;
    return Content::Other;
}

struct WavCheck
{
    AudioFormat format;
    qint64 fileSize = 0;
    qint64 dataSize = -1;
};

WavCheck checkWav(const QString &path)
{
    WavCheck check;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return check;
    check.format = readWavHeader(&file);
    const QByteArray all = TestSupport::readFile(path);
    check.fileSize = all.size();
    if (all.size() >= 44)
        check.dataSize = qFromLittleEndian<quint32>(all.constData() + 40);
    return check;
}

struct Interval
{
    EditInterval::Kind kind;
    uint64_t startFrame;
    uint64_t endFrame;
    QString text;
    bool operator==(const Interval &other) const
    {
        return kind == other.kind && startFrame == other.startFrame && endFrame == other.endFrame
            && text == other.text;
    }
};

std::ostream &operator<<(std::ostream &out, const Interval &interval)
{
    return out << int(interval.kind) << " " << interval.startFrame << "-" << interval.endFrame << " "
               << interval.text.toStdString();
}

std::vector<Interval> savedIntervals(const QString &path)
{
    std::vector<Interval> intervals;
    for (const EditInterval &interval : RawVideoEditList(path))
        intervals.push_back({interval.kind, interval.start.convertToFps(Fps).toFrameCount(),
                             interval.end.convertToFps(Fps).toFrameCount(), interval.text});
    return intervals;
}

// Marks edited frames first..last in the editing mode.
void selectFrames(PreviewDialog &dialog, int first, int last)
{
    dialog.timeLine()->seekToFrame(first);
    pressKey(&dialog, Qt::Key_I);
    dialog.timeLine()->seekToFrame(last);
    pressKey(&dialog, Qt::Key_O);
}

bool visible(PreviewDialog &dialog, const char *name)
{
    return dialog.button(QString::fromLatin1(name))->isVisible();
}

// Shows the dialog and waits until it is on the screen; its timeline is
// what every case drives.
void showDialog(PreviewDialog &dialog, VideoTimeLineWidget *&timeline)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    timeline = dialog.timeLine();
    ASSERT_NE(timeline, nullptr);
}

// The same, in the editing mode.
void showEditing(PreviewDialog &dialog, VideoTimeLineWidget *&timeline)
{
    ASSERT_NO_FATAL_FAILURE(showDialog(dialog, timeline));
    dialog.button(QStringLiteral("editAudioVideo"))->click();
}

// The same, and its player once it has loaded the sound and stands stopped,
// ready to play from the start.
void showDialogWithStoppedPlayer(PreviewDialog &dialog, VideoTimeLineWidget *&timeline, AudioPlayer *&player)
{
    ASSERT_NO_FATAL_FAILURE(showDialog(dialog, timeline));
    player = dialog.player();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == AudioPlayer::Stopped; }, 15000));
}

// A burst of tone heard after silence: its first sample and its pitch.
struct Burst
{
    qsizetype sample;
    double frequency;
};

// The tone bursts of pcm: each starts at the first sample above 2000 that
// follows at least 50 ms without one; its pitch is counted over its first
// 80 ms.
std::vector<Burst> burstsOf(const QByteArray &pcm)
{
    constexpr qsizetype Quiet = SampleRate / 20;
    constexpr qsizetype Span = SampleRate * 8 / 100;
    const qsizetype count = pcm.size() / 2;
    std::vector<Burst> bursts;
    qsizetype lastLoud = -Quiet - 1;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::abs(int(sampleAt(pcm, i))) <= 2000)
            continue;
        if (i - lastLoud > Quiet) {
            int crossings = 0;
            const qsizetype end = std::min(count, i + Span);
            for (qsizetype j = i + 1; j < end; ++j)
                if ((sampleAt(pcm, j - 1) < 0) != (sampleAt(pcm, j) < 0))
                    ++crossings;
            bursts.push_back({i, crossings / 2.0 / (double(end - i) / SampleRate)});
        }
        lastLoud = i;
    }
    return bursts;
}

// The clock's microsecond of the first reading in series (microsecond,
// value) whose value reached at least value; NaN if none did.
template <typename T>
double firstReaching(const std::vector<std::pair<double, T>> &series, T value)
{
    for (const auto &[us, reached] : series)
        if (reached >= value)
            return us;
    return std::numeric_limits<double>::quiet_NaN();
}

// The test desktop's microphone chosen in the preferences and, as in the
// recorder, the main window's level monitor listening to it while the
// preview is open.
class ListenedMicrophone
{
public:
    ListenedMicrophone()
    {
        Preferences().setAudioDevice(QMediaDevices::defaultAudioInput().description());
        monitor.start();
    }

private:
    AudioCaptureThread monitor{QMediaDevices::defaultAudioInput(), AudioCaptureWorker::defaultAudioFormat()};
};

// The sound server's inputs (the sine source and the null sink's monitor)
// taken away and put back as the test environment made them.
class SoundDevices
{
public:
    ~SoundDevices() { restore(); }

    bool remove()
    {
        QByteArray modules;
        if (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}, &modules) != 0)
            return false;
        QStringList indices;
        for (const QByteArray &line : modules.split('\n'))
            if (line.contains("module-sine-source") || line.contains("module-null-sink"))
                indices << QString::fromLatin1(line.split('\t').value(0));
        removed = true;
        for (const QString &index : indices)
            if (pactl({QStringLiteral("unload-module"), index}) != 0)
                return false;
        return QTest::qWaitFor([] { return QMediaDevices::audioInputs().isEmpty(); }, 30000);
    }

    bool restore()
    {
        if (!removed)
            return true;
        removed = false;
        const bool loaded =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=null")})
                == 0
            && pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                      QStringLiteral("source_name=sine"), QStringLiteral("rate=22050"),
                      QStringLiteral("frequency=440")})
                == 0
            && pactl({QStringLiteral("set-default-source"), QStringLiteral("sine")}) == 0
            && pactl({QStringLiteral("set-default-sink"), QStringLiteral("null")}) == 0;
        return loaded && QTest::qWaitFor([] { return QMediaDevices::defaultAudioInput().id() == "sine"; }, 30000);
    }

private:
    bool removed = false;
};

} // namespace

TEST(PreviewAudioSerialTest, PlaybackReachesTheSoundServerFollowsJumpsAndStopsOnPause)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    // A tone from 2.0 s to 6.0 s of the 8 s recording, silence around it.
    std::vector<bool> blocks(80, false);
    std::fill(blocks.begin() + 20, blocks.begin() + 60, true);
    AudioSession fixture(blocks);
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    AudioPlayer *player = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialogWithStoppedPlayer(dialog, timeline, player));

    {
        SCOPED_TRACE("the whole recording");
        MonitorRecorder monitor;
        ASSERT_TRUE(monitor.start());
        dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == AudioPlayer::Playing; }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->isPlaying(); }, 60000));
        QTest::qWait(1000); // what the server still holds
        EXPECT_NEAR(toneSeconds(monitor.stop()), 4.0, 0.3);
        EXPECT_NE(player->state(), AudioPlayer::Playing);
    }
    {
        SCOPED_TRACE("a jump into the tone, then a pause");
        timeline->seekToFrame(30);
        MonitorRecorder monitor;
        ASSERT_TRUE(monitor.start());
        dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= 34; }, 15000));
        dialog.button(QStringLiteral("play"))->click();
        ASSERT_FALSE(timeline->isPlaying());
        const double played = (timeline->playheadFrame() - 30) / double(Fps);
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->state() == AudioPlayer::Paused; }, 15000));
        QTest::qWait(1500);
        const double tone = toneSeconds(monitor.stop());
        // Heard from the jump's place at once (a player left at the start
        // would have played 2 s of silence first), and not after the pause
        // (else the rest of the tone, 3 s, would follow).
        EXPECT_NEAR(tone, played, 0.3);
        EXPECT_GT(tone, 0.2);
        EXPECT_LT(tone, 1.5);
    }
}

// A quick click (a touchpad's tap) on an earlier time of the timeline while
// it plays, sent through the display as a user's click is: the jump loads
// the microphone recording again, and the slider must not stay pressed, or
// every later tick of playback is skipped.
TEST(PreviewAudioSerialTest, AQuickClickBackwardsDuringPlaybackLeavesThePlayheadFree)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, true));
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    AudioPlayer *player = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialogWithStoppedPlayer(dialog, timeline, player));
    SnipIntervalSlider *slider = timeline->timelineSlider();

    for (int click = 0; click < 4; ++click) {
        SCOPED_TRACE(click);
        if (!timeline->isPlaying())
            dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= 40; }, 15000));
        const QPoint target =
            slider->mapToGlobal(QPoint(slider->positionForValue(10 + click), slider->height() / 2));
        ASSERT_EQ(TestSupport::runProgram(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QString::number(target.x()),
                                           QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")}),
                  0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() < 20; }, 15000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !slider->isSliderDown(); }, 5000));
        if (!timeline->isPlaying())
            dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(timeline->isPlaying());
        const int from = timeline->playheadFrame();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= from + 5; }, 15000))
            << "the playhead stayed at frame " << timeline->playheadFrame();
    }
}

// Playback of a 14 s recording whose sound is one-frame bursts of tone at
// known times, with a 3.0 s silence inserted in the editing mode, a take
// with bursts of another pitch and a cut: each burst arrives at the null
// sink's monitor while the picture shows the frame it belongs to, within one
// frame interval, from the first burst after Play to the last one after the
// cut.
TEST(PreviewAudioSerialTest, SoundStaysWithThePictureAcrossASilenceATakeAndACut)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    constexpr int Frames = 140;
    constexpr double FrameUs = 1e6 / Fps;
    // The recording's 440 Hz bursts, at raw frames 0.6 and 0.7 s apart.
    std::vector<bool> blocks(Frames, false);
    for (int frame : {3, 10, 16, 23, 29, 36, 42, 49, 55, 62, 68, 75, 81, 88, 94, 101, 107, 114, 120, 127, 133})
        blocks[size_t(frame)] = true;
    // A cut over raw 10.0 to 11.0 s.
    AudioSession fixture(blocks, {{10000000, 11000000, false}});
    // A re-recorded take over raw 7.0 to 9.0 s, with 880 Hz bursts 0.2, 0.9
    // and 1.5 s into it.
    {
        constexpr int PerFrame = SessionFixture::samplesPerFrame;
        QByteArray take(20 * PerFrame * 2, '\0');
        for (int frame : {2, 9, 15})
            for (int i = frame * PerFrame; i < (frame + 1) * PerFrame; ++i)
                qToLittleEndian<qint16>(qint16(12000 * std::sin(2 * M_PI * 880.0 * i / SampleRate)),
                                        take.data() + 2 * i);
        const QString takeName = QStringLiteral("tessaline_capture_audio.wav");
        ASSERT_TRUE(WavFiles::write(QDir(fixture.dir.path()).filePath(takeName), WavFiles::mono16, take));
        RawVideoEditList edits(fixture.package.rawVideoEditsPath());
        edits.addTake(frames(70), frames(90), takeName);
        edits.saveToFile(fixture.package.rawVideoEditsPath());
    }
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialog(dialog, timeline));
    ASSERT_NE(dialog.player(), nullptr);
    // The silence over raw 2.0 to 5.0 s, as the user inserts it.
    dialog.button(QStringLiteral("editAudioVideo"))->click();
    selectFrames(dialog, 20, 50);
    pressKey(&dialog, Qt::Key_S);
    ASSERT_EQ(dialog.lastEditKind(), PreviewDialog::Silence);
    timeline->seekToFrame(0);
    ASSERT_EQ(timeline->editedDuration(), frames(130));

    // Where each burst belongs on the edited timeline (raw frames from 11.0 s
    // on come 1.0 s earlier), and its pitch.
    const struct
    {
        int frame;
        double frequency;
    } expected[] = {{3, 440},   {10, 440},  {16, 440},  {55, 440},  {62, 440},  {68, 440},  {72, 880},
                    {79, 880},  {85, 880},  {94, 440},  {104, 440}, {110, 440}, {117, 440}, {123, 440}};

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, int>> shown; // when each frame reached the picture
    // When the player's clock said each edited time was heard: where the
    // picture is off, this tells the clock from the picture.
    std::vector<std::pair<double, qint64>> said;
    QObject::connect(timeline, &VideoTimeLineWidget::updatePreview, &dialog,
                     [&] { shown.push_back({clock.nsecsElapsed() / 1000.0, timeline->playheadFrame()}); });
    QTimer listening;
    QObject::connect(&listening, &QTimer::timeout, [&, player = dialog.player()] {
        if (player->soundPhase() == SoundClock::Phase::Sounding)
            said.push_back({clock.nsecsElapsed() / 1000.0, player->heardMicroseconds()});
    });
    listening.start(5);
    MonitorRecorder monitor(&clock);
    ASSERT_TRUE(monitor.start());
    auto latency = std::make_unique<SinkLatency>();
    shown.clear();
    const double playedUs = clock.nsecsElapsed() / 1000.0;
    dialog.button(QStringLiteral("play"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->isPlaying(); }, 60000));
    listening.stop();
    const double latencyUs = latency->meanUs();
    std::printf("the null sink's latency: %.0f ms (mean of %zu readings)\n", latencyUs / 1000,
                latency->readings.size());
    latency.reset();
    QTest::qWait(1000); // what the server still holds
    const QByteArray heard = monitor.stop();
    auto pictureAt = [&](int frame) { return firstReaching(shown, frame); };
    auto clockAt = [&](int frame) { return firstReaching(said, qint64(frame * FrameUs)); };

    const std::vector<Burst> bursts = burstsOf(heard);
    std::printf("start: the picture moved %.0f ms after Play, the sound %.0f ms after Play\n",
                (pictureAt(1) - FrameUs - playedUs) / 1000.0,
                bursts.empty() ? -1.0
                               : (monitor.playedAtUs(bursts[0].sample) + latencyUs - 3 * FrameUs - playedUs) / 1000.0);
    const size_t count = std::min(bursts.size(), std::size(expected));
    for (size_t i = 0; i < count; ++i) {
        const double offsetMs =
            (monitor.playedAtUs(bursts[i].sample) + latencyUs - pictureAt(expected[i].frame)) / 1000.0;
        const double clockMs =
            (monitor.playedAtUs(bursts[i].sample) + latencyUs - clockAt(expected[i].frame)) / 1000.0;
        std::printf("burst %2zu at edited frame %3d: %4.0f Hz, heard %+6.0f ms after the picture showed it "
                    "(%+6.0f ms after the player's clock said so)\n",
                    i, expected[i].frame, bursts[i].frequency, offsetMs, clockMs);
        EXPECT_NEAR(bursts[i].frequency, expected[i].frequency, 60.0) << "burst " << i;
        EXPECT_LE(std::abs(offsetMs), FrameUs / 1000.0) << "burst " << i << " at edited frame " << expected[i].frame;
    }
    EXPECT_EQ(bursts.size(), std::size(expected)) << "bursts heard";
}

// The dialog's thread held up during playback (a slow frame on a busy
// machine), shorter and longer than the sound the player reads ahead: a tone
// over edited frames 10 to 59, then bursts at frames 64 and 71. Through a
// hold shorter than what is read ahead the sound goes on unbroken, also when
// the hold comes as the sound starts, before the player has had a turn to
// read on; through a longer one it stops and goes on where it stopped,
// nothing skipped or repeated. Through the shorter hold in the tone each
// onset is heard while the picture shows its frame, within one frame
// interval, also after the hold (the longer hold's picture after the restart
// is the sync test's case again).
TEST(PreviewAudioSerialTest, TheSoundGoesOnAndStaysWithThePictureWhenTheDialogIsHeldUp)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    constexpr double FrameUs = 1e6 / Fps;
    std::vector<bool> blocks(80, false);
    std::fill(blocks.begin() + 10, blocks.begin() + 60, true);
    blocks[64] = blocks[71] = true;
    const int onsets[] = {10, 64, 71};
    // Held as the player starts its sound, rather than at a frame.
    constexpr int AsTheSoundStarts = -1;
    const struct
    {
        const char *name;
        int startFrame;
        int holdAtFrame;
        int holdMs;
        // Tone onsets heard: the tone's, a second one where the sound
        // stopped and went on, the two bursts.
        size_t heardOnsets;
        bool pictureChecked;
    } cases[] = {
        {"held shorter than the sound read ahead", 0, 25, 1200, 3, true},
        {"held longer than the sound read ahead", 0, 25, 3500, 4, false},
        // Played from just before the tone, so that a gap at the start
        // would break it.
        {"held as the sound starts, shorter than the sound read ahead", 8, AsTheSoundStarts, 1200, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AudioSession fixture(blocks);
        PreviewDialog dialog(&fixture.package, nullptr, true);
        VideoTimeLineWidget *timeline = nullptr;
        AudioPlayer *player = nullptr;
        ASSERT_NO_FATAL_FAILURE(showDialogWithStoppedPlayer(dialog, timeline, player));

        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<double, int>> shown;
        bool held = false;
        auto hold = [&] {
            held = true;
            QThread::msleep(static_cast<unsigned long>(c.holdMs));
        };
        QObject::connect(timeline, &VideoTimeLineWidget::updatePreview, &dialog, [&] {
            shown.push_back({clock.nsecsElapsed() / 1000.0, timeline->playheadFrame()});
            if (!held && c.holdAtFrame != AsTheSoundStarts && timeline->playheadFrame() >= c.holdAtFrame)
                hold();
        });
        QObject::connect(player, &AudioPlayer::stateChanged, &dialog, [&](AudioPlayer::State next) {
            if (!held && c.holdAtFrame == AsTheSoundStarts && next == AudioPlayer::Playing)
                hold();
        });
        timeline->seekToFrame(c.startFrame);
        MonitorRecorder monitor(&clock);
        ASSERT_TRUE(monitor.start());
        auto latency = std::make_unique<SinkLatency>();
        dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->isPlaying(); }, 60000));
        const double latencyUs = latency->meanUs();
        latency.reset();
        QTest::qWait(1000); // what the server still holds
        const QByteArray heard = monitor.stop();
        ASSERT_TRUE(held);

        std::printf("%s: the null sink's latency %.0f ms\n", c.name, latencyUs / 1000);
        EXPECT_NEAR(toneSeconds(heard), 5.2, 0.3) << "the tone and the bursts, nothing skipped or repeated";
        const std::vector<Burst> bursts = burstsOf(heard);
        for (const Burst &burst : bursts)
            std::printf("%s: onset heard %.0f ms after the first\n", c.name,
                        double(burst.sample - bursts[0].sample) * 1000 / SampleRate);
        EXPECT_EQ(bursts.size(), c.heardOnsets) << "tone onsets heard";
        // The first onset, and the two bursts (the last two onsets).
        std::vector<size_t> checked = {0, bursts.size() - 2, bursts.size() - 1};
        if (bursts.size() < 3 || !c.pictureChecked)
            checked.clear();
        for (size_t k = 0; k < checked.size(); ++k) {
            const size_t i = checked[k];
            const double offsetMs =
                (monitor.playedAtUs(bursts[i].sample) + latencyUs - firstReaching(shown, onsets[k])) / 1000.0;
            std::printf("%s: onset at edited frame %d heard %+6.0f ms after the picture showed it\n", c.name,
                        onsets[k], offsetMs);
            EXPECT_LE(std::abs(offsetMs), FrameUs / 1000.0) << "edited frame " << onsets[k];
        }
    }
}

TEST(PreviewAudioSerialTest, ReRecordingReplacesTheSelectionAndApplyDiscardAndUndoLeaveTheRightFiles)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    // A cut over raw 4.0 to 5.0 s: edited frame n is raw n below 40 and raw
    // n + 10 from there.
    AudioSession fixture(std::vector<bool>(80, false), {{4000000, 5000000, false}});
    fixture.useConstantAudio();
    TestSupport::ToneMicrophone microphone;
    ASSERT_TRUE(microphone.start());
    // Awake, as a microphone that the main window's level meter listens to
    // while the preview is open: the tone's null sink renders two seconds
    // ahead while nothing records it at a short latency, and a stream begun
    // then hears nothing until that has passed (its first sound came 1.8 to
    // 2.1 s after it was asked for), so a take would hold silence there.
    AudioCaptureThread listening(microphone.device(), AudioCaptureWorker::defaultAudioFormat());
    listening.setInputBufferMs(20);
    listening.start();
    Preferences().setAudioDevice(microphone.device().description());
    Preferences().setRecordAudio(false);
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showEditing(dialog, timeline));
    const QString sessionDir = fixture.dir.path();
    const QString firstTake = QDir(sessionDir).absoluteFilePath(QStringLiteral("tessaline_capture_audio.wav"));

    // Take 1 with the buttons, over edited 1.5 to 6.5 s (raw 1.5 to 7.5 s,
    // the cut inside), ended by the dialog's timer.
    selectFrames(dialog, 15, 65);
    timeline->seekToFrame(40);
    dialog.button(QStringLiteral("reRecord"))->click();
    EXPECT_TRUE(visible(dialog, "beginRecording"));
    EXPECT_TRUE(visible(dialog, "cancel"));
    EXPECT_FALSE(visible(dialog, "reRecord"));
    EXPECT_FALSE(dialog.button(QStringLiteral("finishEditing"))->isEnabled());
    EXPECT_EQ(timeline->playheadFrame(), 15);
    // Cancel goes back; nothing was recorded.
    dialog.button(QStringLiteral("cancel"))->click();
    EXPECT_TRUE(visible(dialog, "reRecord"));
    EXPECT_FALSE(visible(dialog, "beginRecording"));
    EXPECT_TRUE(dialog.button(QStringLiteral("finishEditing"))->isEnabled());

    dialog.button(QStringLiteral("reRecord"))->click();
    dialog.button(QStringLiteral("beginRecording"))->click();
    EXPECT_TRUE(dialog.isReRecording());
    EXPECT_TRUE(visible(dialog, "stopRecording"));
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("recording"))->isVisible());
    EXPECT_FALSE(dialog.button(QStringLiteral("greenMarker"))->isEnabled());
    EXPECT_EQ(dialog.button(QStringLiteral("nextFrame"))->toolTip(), QStringLiteral("Can't forward while recording"));
    EXPECT_TRUE(Preferences().recordAudio()); // forced on while capturing
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isPlaying(); }, 15000));
    EXPECT_FALSE(dialog.button(QStringLiteral("play"))->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
    // The timer let the selection play before it stopped (the playhead may
    // trail the clock by a frame or two on a loaded machine).
    EXPECT_GE(timeline->playheadFrame(), 60);
    EXPECT_EQ(dialog.capturedTakeFile(), firstTake);
    EXPECT_TRUE(visible(dialog, "apply"));
    EXPECT_TRUE(visible(dialog, "discard"));
    EXPECT_FALSE(visible(dialog, "stopRecording"));
    EXPECT_FALSE(Preferences().recordAudio()); // as it was before
    EXPECT_EQ(QFileInfo(firstTake).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    dialog.button(QStringLiteral("apply"))->click();
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::ReRecord);
    EXPECT_EQ(dialog.appliedTakeFile(), firstTake);
    EXPECT_TRUE(dialog.button(QStringLiteral("undo"))->isEnabled());
    EXPECT_TRUE(dialog.button(QStringLiteral("greenMarker"))->isEnabled());
    EXPECT_EQ(timeline->timelineSlider()->currentMode(), SnipIntervalSlider::Select);

    // Undo asks first; Cancel keeps the take.
    {
        MessageBoxAnswerer answerer(QStringLiteral("Cancel"));
        pressKey(&dialog, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(answerer.texts.size(), 1);
    }
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::ReRecord);
    EXPECT_TRUE(QFileInfo::exists(firstTake));

    // Take 2 with the keys, over edited 0.5 to 1.5 s, stopped early with
    // Space and then discarded: its file goes, the applied take stays.
    selectFrames(dialog, 5, 15);
    pressKey(&dialog, Qt::Key_R);
    EXPECT_EQ(timeline->playheadFrame(), 5);
    pressKey(&dialog, Qt::Key_Return);
    EXPECT_TRUE(dialog.isReRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isPlaying() && timeline->playheadFrame() >= 7; }, 15000));
    pressKey(&dialog, Qt::Key_Space);
    // Apply and Discard are offered at once, before the file is complete.
    EXPECT_TRUE(visible(dialog, "apply"));
    EXPECT_TRUE(visible(dialog, "discard"));
    EXPECT_FALSE(timeline->isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
    const QString secondTake = dialog.capturedTakeFile();
    EXPECT_EQ(secondTake, QDir(sessionDir).absoluteFilePath(QStringLiteral("tessaline_capture_audio_1.wav")));
    EXPECT_TRUE(QFileInfo::exists(secondTake));
    dialog.button(QStringLiteral("discard"))->click();
    EXPECT_FALSE(QFileInfo::exists(secondTake));
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::ReRecord);
    EXPECT_EQ(dialog.appliedTakeFile(), firstTake);
    EXPECT_FALSE(Preferences().recordAudio());

    // Take 3, applied and then undone: its file goes too.
    selectFrames(dialog, 60, 66);
    dialog.button(QStringLiteral("reRecord"))->click();
    dialog.button(QStringLiteral("beginRecording"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
    const QString thirdTake = dialog.capturedTakeFile();
    EXPECT_TRUE(QFileInfo::exists(thirdTake));
    dialog.button(QStringLiteral("apply"))->click();
    {
        MessageBoxAnswerer answerer(QStringLiteral("Undo re-record"));
        dialog.button(QStringLiteral("undo"))->click();
        EXPECT_EQ(answerer.texts.size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(thirdTake));
    EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::None);
    EXPECT_EQ(dialog.button(QStringLiteral("undo"))->toolTip(), QStringLiteral("Can't undo more than once"));

    // Finishing writes the one applied take into the edit list.
    dialog.button(QStringLiteral("finishEditing"))->click();
    const std::vector<Interval> intervals = savedIntervals(fixture.package.rawVideoEditsPath());
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0], (Interval{EditInterval::Snip, 40, 50, QString()}));
    EXPECT_EQ(intervals[1].kind, EditInterval::Take);
    EXPECT_EQ(intervals[1].startFrame, 15u);
    EXPECT_EQ(intervals[1].text, QStringLiteral("tessaline_capture_audio.wav"));
    EXPECT_EQ(fixture.audioFiles(), QStringList({QStringLiteral("capture.wav"),
                                                 QStringLiteral("tessaline_capture_audio.wav")}));
    EXPECT_TRUE(fixture.package.includeAudio());
    EXPECT_EQ(fixture.package.rawAudioPath(), SessionFixture::audioFile(sessionDir));

    // The take covers the whole selection, 5.0 s of edited time, however
    // late the sound server delivered; the 1 s of silence laid in over the
    // cut makes up the rest of the file.
    const WavCheck take = checkWav(firstTake);
    const double captured = double(take.fileSize - 44) / 2 / SampleRate - 1.0;
    ASSERT_NEAR(captured, 5.0, 0.1);

    // The track as the post-processor hears it: the take from the
    // selection's start, silence where the cut lies inside it, the
    // recording before and after.
    RawVideoEditList saved(fixture.package.rawVideoEditsPath());
    AudioTrack track(QDir(sessionDir), QStringLiteral("capture.wav"), frames(80),
                     AudioFormat(SampleRate, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian), &saved);
    AudioReader reader(&track);
    struct Stretch
    {
        double start;
        double end;
        Content content;
    };
    const double takeEnd = 1.5 + captured + 1.0;
    std::vector<Stretch> stretches = {
        {0.0, 1.45, Content::Level}, {1.55, 3.95, Content::Tone}, {4.05, 4.95, Content::Silence}};
    if (takeEnd - 5.0 > 0.2)
        stretches.push_back({5.05, takeEnd - 0.05, Content::Tone});
    if (takeEnd < 7.8)
        stretches.push_back({takeEnd + 0.05, 7.95, Content::Level});
    for (const Stretch &stretch : stretches) {
        QByteArray samples;
        reader.readSamples(stretch.start, stretch.end - stretch.start, samples);
        EXPECT_STREQ(contentName(classify(samples)), contentName(stretch.content))
            << stretch.start << " to " << stretch.end << " s";
    }

    // The preview plays the take where it lies: the player loads it when the
    // playhead enters the selection, resumes, and is sought across the cut,
    // which the edited timeline skips.
    timeline->seekToFrame(5);
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start());
    dialog.button(QStringLiteral("play"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->isPlaying(); }, 60000));
    QTest::qWait(1000);
    // Each load of a file restarts the sound output, which costs a moment.
    const double heard = toneSeconds(monitor.stop());
    EXPECT_GT(heard, captured - 1.0);
    EXPECT_LT(heard, captured + 0.3);
}

// Re-recordings of a 2.0 s selection from the test desktop's own microphone,
// a 440 Hz sine whose samples the sound server hands over in blocks of two
// seconds, late: each take covers the whole selection and holds the tone
// from its first sample to its last, and the one applied replaces exactly
// the selection in the edit list and in the sound the post-processor reads.
TEST(PreviewAudioSerialTest, AReRecordedTakeCoversItsWholeSelectionWithTheMicrophonesSound)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    const ListenedMicrophone microphone;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showEditing(dialog, timeline));

    constexpr qsizetype FrameSamples = SampleRate / Fps;
    for (int take = 0; take < 3; ++take) {
        SCOPED_TRACE(take);
        selectFrames(dialog, 20, 40);
        dialog.button(QStringLiteral("reRecord"))->click();
        dialog.button(QStringLiteral("beginRecording"))->click();
        ASSERT_TRUE(dialog.isReRecording());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
        const QString file = dialog.capturedTakeFile();
        const QByteArray samples = TestSupport::readFile(file).mid(44);
        const qsizetype count = samples.size() / 2;
        EXPECT_NEAR(double(count), 2.0 * SampleRate, double(FrameSamples)) << file.toStdString();
        for (qsizetype start = 0; start + FrameSamples <= count; start += FrameSamples)
            EXPECT_STREQ(contentName(classify(samples.mid(2 * start, 2 * FrameSamples))), contentName(Content::Tone))
                << "frame " << start / FrameSamples << " of the take";
        dialog.button(QString::fromLatin1(take < 2 ? "discard" : "apply"))->click();
    }
    dialog.button(QStringLiteral("finishEditing"))->click();

    const std::vector<Interval> intervals = savedIntervals(fixture.package.rawVideoEditsPath());
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0].kind, EditInterval::Take);
    EXPECT_EQ(intervals[0].startFrame, 20u);
    EXPECT_NEAR(double(intervals[0].endFrame), 40.0, 1.0);
    RawVideoEditList saved(fixture.package.rawVideoEditsPath());
    AudioTrack track(QDir(fixture.dir.path()), QStringLiteral("capture.wav"), frames(80),
                     AudioFormat(SampleRate, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian), &saved);
    AudioReader reader(&track);
    const struct
    {
        double start;
        double end;
        Content content;
    } stretches[] = {{0.0, 1.95, Content::Level}, {2.05, 3.85, Content::Tone}, {4.15, 7.95, Content::Level}};
    for (const auto &stretch : stretches) {
        QByteArray heard;
        reader.readSamples(stretch.start, stretch.end - stretch.start, heard);
        EXPECT_STREQ(contentName(classify(heard)), contentName(stretch.content))
            << stretch.start << " to " << stretch.end << " s";
    }
}

TEST(PreviewAudioSerialTest, AMissingMicrophoneNeitherForcesTheAudioOptionNorLeavesTheDialogRecording)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    Preferences().setAudioDevice(QStringLiteral("default"));
    Preferences().setRecordAudio(false);
    SoundDevices devices;
    const QStringList filesBefore = fixture.audioFiles();
    auto dialog = std::make_unique<PreviewDialog>(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialog(*dialog, timeline));
    dialog->button(QStringLiteral("editAudioVideo"))->click();
    selectFrames(*dialog, 10, 30);

    {
        SCOPED_TRACE("the microphone goes between Re-record Audio and Begin Recording");
        dialog->button(QStringLiteral("reRecord"))->click();
        ASSERT_TRUE(visible(*dialog, "beginRecording"));
        ASSERT_TRUE(devices.remove());
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        dialog->button(QStringLiteral("beginRecording"))->click();
        EXPECT_EQ(answerer.texts, QStringList({NoHardwareText}));
        EXPECT_FALSE(dialog->isReRecording());
        EXPECT_FALSE(Preferences().recordAudio());
        for (const char *name : {"beginRecording", "cancel", "stopRecording", "apply", "discard"})
            EXPECT_FALSE(visible(*dialog, name)) << name;
        EXPECT_TRUE(visible(*dialog, "reRecord"));
        EXPECT_TRUE(dialog->button(QStringLiteral("finishEditing"))->isEnabled());
        EXPECT_TRUE(dialog->button(QStringLiteral("play"))->isEnabled());
        EXPECT_TRUE(dialog->button(QStringLiteral("greenMarker"))->isEnabled());
        EXPECT_FALSE(timeline->timelineSlider()->isBusy());
        EXPECT_FALSE(timeline->isPlaying());
        EXPECT_EQ(fixture.audioFiles(), filesBefore);
    }
    {
        SCOPED_TRACE("no microphone at Re-record Audio");
        timeline->seekToFrame(20);
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        pressKey(dialog.get(), Qt::Key_R);
        EXPECT_EQ(answerer.texts, QStringList({NoHardwareText}));
        EXPECT_FALSE(visible(*dialog, "beginRecording"));
        EXPECT_EQ(timeline->playheadFrame(), 20); // the re-record mode was ignored
        pressKey(dialog.get(), Qt::Key_Return);
        EXPECT_FALSE(dialog->isReRecording());
    }
    {
        SCOPED_TRACE("the microphone is back; the dialog closes mid-recording");
        ASSERT_TRUE(devices.restore());
        pressKey(dialog.get(), Qt::Key_R);
        EXPECT_EQ(timeline->playheadFrame(), 10);
        pressKey(dialog.get(), Qt::Key_Space);
        EXPECT_TRUE(dialog->isReRecording());
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isPlaying(); }, 15000));
        EXPECT_TRUE(Preferences().recordAudio());
        const QString takePath = QDir(fixture.dir.path()).filePath(QStringLiteral("tessaline_capture_audio.wav"));
        // Sound has reached the take's file.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(takePath).size() > 44 + 4096; }, 30000));
        MessageBoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_TRUE(dialog->close());
        EXPECT_TRUE(dialog->deletionConfirmed());
        EXPECT_FALSE(dialog->isReRecording());
        EXPECT_FALSE(Preferences().recordAudio());
        EXPECT_FALSE(timeline->isPlaying());
        dialog.reset();
        // The capture's file was completed when its thread ended.
        const WavCheck take = checkWav(takePath);
        EXPECT_EQ(take.format, AudioFormat(SampleRate, 1, 16, AudioFormat::SignedInt, AudioFormat::LittleEndian));
        EXPECT_GT(take.fileSize, 44);
        EXPECT_EQ(take.dataSize, take.fileSize - 44);
    }
}

namespace {

// The frames of a take's samples, each classified.
std::vector<Content> takeFrames(const QByteArray &samples)
{
    constexpr qsizetype FrameSamples = SampleRate / Fps;
    std::vector<Content> frames;
    for (qsizetype start = 0; start + FrameSamples <= samples.size() / 2; start += FrameSamples)
        frames.push_back(classify(samples.mid(2 * start, 2 * FrameSamples)));
    return frames;
}

// Prepares a take of edited frames first..last with R and waits until its
// microphone runs.
bool prepareTake(PreviewDialog &dialog, int first, int last)
{
    selectFrames(dialog, first, last);
    pressKey(&dialog, Qt::Key_R);
    return visible(dialog, "beginRecording")
        && QTest::qWaitFor([&] { return dialog.isTakeCaptureReady(); }, 15000);
}

// A microphone the test speaks into as it goes: a PulseAudio pipe source,
// made the default input, whose FIFO a thread of the test fills at the pace
// of the capture's clock (AudioCaptureWorker::monotonicNanoseconds), each
// sample once its moment has come, as a device hands over what it has heard.
// Silence, but for the tones asked for. The sound server's own sources deliver
// ahead of real time in blocks, which hides where a take is cut. The source
// goes and the previous default input is back when the object goes.
class PipeMicrophone
{
public:
    static constexpr const char *Description = "TakeMicrophone";
    static constexpr qint64 Forever = std::numeric_limits<qint64>::max();

    ~PipeMicrophone()
    {
        stopping = true;
        if (feeder.joinable())
            feeder.join();
        if (fifo >= 0)
            ::close(fifo);
        if (!previousSource.isEmpty())
            pactl({QStringLiteral("set-default-source"), previousSource});
        if (!module.isEmpty())
            pactl({QStringLiteral("unload-module"), module});
        // Gone from the toolkit's inputs before the next test lists them.
        (void)QTest::qWaitFor(
            [] {
                const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
                return std::none_of(inputs.cbegin(), inputs.cend(),
                                    [](const QAudioDevice &input) { return input.id() == SourceName; });
            },
            10000);
    }

    bool start()
    {
        if (!folder.isValid())
            return false;
        QByteArray previous;
        pactl({QStringLiteral("get-default-source")}, &previous);
        previousSource = QString::fromLatin1(previous.trimmed());
        const QString path = folder.filePath(QStringLiteral("microphone"));
        QByteArray index;
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                   QStringLiteral("source_name=") + QString::fromLatin1(SourceName), QStringLiteral("file=") + path,
                   QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(SampleRate),
                   QStringLiteral("channels=1"),
                   QStringLiteral("source_properties=device.description=") + QString::fromLatin1(Description)},
                  &index)
            != 0)
            return false;
        module = QString::fromLatin1(index.trimmed());
        // The source holds its FIFO open for reading, so this does not wait;
        // nor does a write while a suspended source leaves the FIFO full.
        fifo = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo < 0)
            return false;
        startNs = AudioCaptureWorker::monotonicNanoseconds();
        feeder = std::thread([this] { feed(); });
        // The toolkit keeps the default input it found at its start; the
        // preview takes its microphone by name.
        if (pactl({QStringLiteral("set-default-source"), QString::fromLatin1(SourceName)}) != 0)
            return false;
        return QTest::qWaitFor(
            [this] {
                for (const QAudioDevice &input : QMediaDevices::audioInputs())
                    if (input.id() == SourceName)
                        microphone = input;
                return !microphone.isNull();
            },
            30000);
    }

    QAudioDevice device() const { return microphone; }

    // A hz tone from the moment fromNs (or from the first sample not yet
    // written, when that is later) until untilNs; returns the tone's number.
    int say(double hz, qint64 fromNs, qint64 untilNs)
    {
        QMutexLocker locker(&mutex);
        tones.push_back({hz, fromNs, untilNs});
        return int(tones.size()) - 1;
    }

    // Ends every tone now.
    void hush()
    {
        const qint64 now = AudioCaptureWorker::monotonicNanoseconds();
        QMutexLocker locker(&mutex);
        for (Tone &tone : tones)
            tone.untilNs = std::min(tone.untilNs, now);
    }

    // The moment of a tone's first sample; -1 while none was written.
    qint64 onsetNs(int tone) const
    {
        QMutexLocker locker(&mutex);
        return tones.at(size_t(tone)).firstSample < 0 ? -1 : sampleNs(tones.at(size_t(tone)).firstSample);
    }

private:
    static constexpr const char *SourceName = "vidorra_take_microphone";

    struct Tone
    {
        double hz;
        qint64 fromNs;
        qint64 untilNs;
        qint64 firstSample = -1;
    };

    qint64 sampleNs(qint64 sample) const { return startNs + sample * 1'000'000'000 / SampleRate; }

    // Writes every sample up to the clock, every 5 ms. After a stall the
    // missed samples go at once, so that sample n always stands for the
    // moment sampleNs(n).
    void feed()
    {
        qint64 written = 0;
        while (!stopping) {
            const qint64 now = AudioCaptureWorker::monotonicNanoseconds();
            const qint64 wanted = (now - startNs) * SampleRate / 1'000'000'000;
            if (wanted > written) {
                QByteArray samples(qsizetype(wanted - written) * 2, '\0');
                {
                    QMutexLocker locker(&mutex);
                    for (qint64 n = written; n < wanted; ++n) {
                        const qint64 at = sampleNs(n);
                        for (Tone &tone : tones) {
                            if (at < tone.fromNs || at >= tone.untilNs)
                                continue;
                            if (tone.firstSample < 0)
                                tone.firstSample = n;
                            const double phase = 2.0 * M_PI * tone.hz * double(n - tone.firstSample) / SampleRate;
                            qToLittleEndian(qint16(16000.0 * std::sin(phase)), samples.data() + 2 * (n - written));
                            break;
                        }
                    }
                }
                for (qsizetype done = 0; done < samples.size() && !stopping;) {
                    const ssize_t count = ::write(fifo, samples.constData() + done, size_t(samples.size() - done));
                    if (count > 0)
                        done += count;
                    else if (count < 0 && errno != EAGAIN && errno != EINTR)
                        return;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                written = wanted;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QTemporaryDir folder;
    QString previousSource;
    QString module;
    QAudioDevice microphone;
    int fifo = -1;
    qint64 startNs = 0;
    mutable QMutex mutex;
    std::vector<Tone> tones;
    std::atomic<bool> stopping = false;
    std::thread feeder;
};

// Calls onPaint when the watched widget is painted.
class PaintWatcher : public QObject
{
public:
    explicit PaintWatcher(QWidget *widget) { widget->installEventFilter(this); }
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// Takes of a 12 s recording from the test desktop's microphone (a 440 Hz
// sine) as a user redoes a sentence: a full take, one stopped early, full
// takes again on the same selection, takes of other selections, one stopped
// before its first frame; then Finish Editing. Each take lasts from its
// selection's start to its end or to where it was stopped, holds the tone in
// every frame, and every applied take is in the saved edit list, with no
// other file left in the folder.
TEST(PreviewAudioSerialTest, EveryTakeOfASequenceLastsAsLongAsItRanAndAppliedOnesAreSaved)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(120, false));
    fixture.useConstantAudio();
    const ListenedMicrophone microphone;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showEditing(dialog, timeline));

    constexpr int Full = -1;
    constexpr int AtOnce = -2;
    const struct
    {
        const char *name;
        int first;
        int last;
        int stopAt; // the frame at which Stop Recording is pressed
        const char *decision;
    } takes[] = {
        {"a full take", 40, 59, Full, "discard"},
        {"stopped early", 40, 59, 55, "discard"},
        {"full again", 40, 59, Full, "discard"},
        {"full again, applied", 40, 59, Full, "apply"},
        {"another selection", 79, 99, Full, "apply"},
        {"stopped before its first frame", 100, 110, AtOnce, nullptr},
        {"stopped early, applied", 102, 115, 108, "apply"},
    };
    std::vector<Interval> applied;
    QStringList kept = {QStringLiteral("capture.wav")};
    for (const auto &take : takes) {
        SCOPED_TRACE(take.name);
        ASSERT_TRUE(prepareTake(dialog, take.first, take.last));
        dialog.button(QStringLiteral("beginRecording"))->click();
        ASSERT_TRUE(dialog.isReRecording());
        // The picture starts with the take.
        EXPECT_TRUE(timeline->isPlaying());
        int end = take.last;
        if (take.stopAt == AtOnce) {
            MessageBoxAnswerer answerer(QMessageBox::Ok);
            dialog.button(QStringLiteral("stopRecording"))->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
            // The take was stopped, not the microphone at fault.
            EXPECT_EQ(answerer.texts, QStringList({PreviewDialog::stoppedTakeText()}));
            EXPECT_TRUE(dialog.capturedTakeFile().isEmpty());
            EXPECT_FALSE(visible(dialog, "apply"));
            EXPECT_TRUE(visible(dialog, "reRecord"));
            EXPECT_EQ(fixture.audioFiles(), kept);
            continue;
        }
        if (take.stopAt != Full) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= take.stopAt; }, 15000));
            dialog.button(QStringLiteral("stopRecording"))->click();
            end = timeline->playheadFrame();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
        const QString file = dialog.capturedTakeFile();
        ASSERT_FALSE(file.isEmpty());
        const QByteArray samples = TestSupport::readFile(file).mid(44);
        EXPECT_EQ(samples.size() / 2, qsizetype(end - take.first) * (SampleRate / Fps)) << file.toStdString();
        const std::vector<Content> frames = takeFrames(samples);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_STREQ(contentName(frames[i]), contentName(Content::Tone)) << "frame " << i << " of the take";
        dialog.button(QString::fromLatin1(take.decision))->click();
        if (QString::fromLatin1(take.decision) == QStringLiteral("apply")) {
            applied.push_back({EditInterval::Take, uint64_t(take.first), uint64_t(end), QFileInfo(file).fileName()});
            kept << QFileInfo(file).fileName();
        }
        kept.sort();
        EXPECT_EQ(fixture.audioFiles(), kept);
    }
    dialog.button(QStringLiteral("finishEditing"))->click();
    std::vector<Interval> saved;
    for (const Interval &interval : savedIntervals(fixture.package.rawVideoEditsPath()))
        if (interval.kind == EditInterval::Take)
            saved.push_back(interval);
    EXPECT_EQ(saved, applied);
    EXPECT_EQ(fixture.audioFiles(), kept);
}

namespace {

// The sound server's streams that record from its sources, one line each.
QStringList recordingStreams()
{
    QByteArray listed;
    if (pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}, &listed) != 0)
        return {QStringLiteral("pactl failed")};
    return QString::fromUtf8(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Real key presses, through the display to whichever widget has the focus.
bool typeKeys(const QStringList &keys)
{
    return TestSupport::runProgram(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys) == 0;
}

} // namespace

// The user places the playhead by clicking the timeline, which takes the
// keyboard, and works with the keys from there: I and O, R, Return, and
// Space during the take, which stops it where the picture is. Stopped before
// its first frame, the take is not added, and the user is told that it was
// stopped, not that the microphone failed.
TEST(PreviewAudioSerialTest, TheKeysWorkWithTheTimelineFocusedAndSpaceStopsATake)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    Preferences().setAudioDevice(QMediaDevices::defaultAudioInput().description());
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialog(dialog, timeline));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 30000));
    dialog.button(QStringLiteral("editAudioVideo"))->click();
    SnipIntervalSlider *slider = timeline->timelineSlider();
    auto clickTimeline = [&](int frame) {
        const QPoint target = slider->mapToGlobal(QPoint(slider->positionForValue(frame), slider->height() / 2));
        return TestSupport::runProgram(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QString::number(target.x()),
                                        QString::number(target.y()), QStringLiteral("click"), QStringLiteral("1")})
            == 0
            && QTest::qWaitFor([&] { return std::abs(timeline->playheadFrame() - frame) <= 1; }, 15000);
    };

    const struct
    {
        const char *name;
        int stopAfterFrames; // Space once the picture is this far; -1: with Return
    } takes[] = {{"Space during the take", 6}, {"Space before the first frame", -1}};
    for (const auto &take : takes) {
        SCOPED_TRACE(take.name);
        ASSERT_TRUE(clickTimeline(20));
        ASSERT_EQ(QApplication::focusWidget(), slider) << "the click gives the timeline the keyboard";
        ASSERT_TRUE(typeKeys({QStringLiteral("i")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->isMarkerASet(); }, 15000));
        const int first = timeline->playheadFrame();
        ASSERT_TRUE(clickTimeline(40));
        ASSERT_TRUE(typeKeys({QStringLiteral("o"), QStringLiteral("r")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return visible(dialog, "beginRecording"); }, 15000));
        ASSERT_EQ(QApplication::focusWidget(), slider);
        if (take.stopAfterFrames < 0) {
            // Both keys in one turn of the event loop: the picture has not
            // moved when Space comes.
            MessageBoxAnswerer answerer(QMessageBox::Ok);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
            EXPECT_EQ(answerer.texts, QStringList({PreviewDialog::stoppedTakeText()}));
            EXPECT_TRUE(dialog.capturedTakeFile().isEmpty());
            EXPECT_TRUE(visible(dialog, "reRecord"));
            EXPECT_EQ(fixture.audioFiles(), QStringList({QStringLiteral("capture.wav")}));
            continue;
        }
        ASSERT_TRUE(typeKeys({QStringLiteral("Return")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isReRecording() && timeline->isPlaying(); }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= first + take.stopAfterFrames; }, 15000));
        ASSERT_TRUE(typeKeys({QStringLiteral("space")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !timeline->isPlaying(); }, 15000)) << "Space did not stop the take";
        const int end = timeline->playheadFrame();
        EXPECT_LT(end, first + 15) << "the take ran on after Space";
        EXPECT_TRUE(visible(dialog, "apply"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
        const QString file = dialog.capturedTakeFile();
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(TestSupport::readFile(file).mid(44).size() / 2, qsizetype(end - first) * (SampleRate / Fps))
            << "the take ends where Space stopped it";
        dialog.button(QStringLiteral("discard"))->click();
    }
}

// The take's microphone is the sound server's stream from Re-record Audio
// until the take's file is complete; once the user applies or discards the
// take it is gone, so that no microphone-in-use indicator stays on while the
// user edits. After an early stop the sine microphone may still owe the
// take up to a block of its sound: a take discarded then lets go of the
// microphone at once and leaves nothing, one applied then is applied once
// its sound is in.
TEST(PreviewAudioSerialTest, TheTakesMicrophoneIsLetGoWhenTheTakeIsAppliedOrDiscarded)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    Preferences().setAudioDevice(QMediaDevices::defaultAudioInput().description());
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showEditing(dialog, timeline));
    ASSERT_EQ(recordingStreams(), QStringList()) << "nothing records before the take";

    const struct
    {
        const char *name;
        const char *decision;
        bool rightAfterAnEarlyStop;
    } takes[] = {
        {"applied once complete", "apply", false},
        {"discarded once complete", "discard", false},
        {"discarded right after an early stop", "discard", true},
        {"applied right after an early stop", "apply", true},
    };
    QStringList kept = {QStringLiteral("capture.wav")};
    int earlyStopFrame = 0;
    QString lastApplied;
    for (const auto &take : takes) {
        SCOPED_TRACE(take.name);
        ASSERT_TRUE(prepareTake(dialog, 20, 35));
        EXPECT_EQ(recordingStreams().size(), 1) << "the take's microphone runs from Re-record Audio";
        dialog.button(QStringLiteral("beginRecording"))->click();
        if (take.rightAfterAnEarlyStop) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= 25; }, 15000));
            dialog.button(QStringLiteral("stopRecording"))->click();
            earlyStopFrame = timeline->playheadFrame();
            std::cout << take.name << ": the take's file was " << (dialog.isReRecording() ? "not yet" : "already")
                      << " complete" << std::endl;
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
            ASSERT_FALSE(dialog.capturedTakeFile().isEmpty());
        }
        const QStringList filesBefore = fixture.audioFiles();
        dialog.button(QString::fromLatin1(take.decision))->click();
        const bool applied = QLatin1String(take.decision) == QLatin1String("apply");
        // An early apply takes effect once the take's sound is in.
        if (applied) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.appliedTakeFile().isEmpty() && !dialog.isReRecording(); },
                                        30000));
        }
        QStringList streams;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (streams = recordingStreams()).isEmpty(); }, 1000))
            << "still recording a second after " << take.decision << ": "
            << streams.join(QLatin1Char(';')).toStdString();
        // Nothing more comes of the take: its choice stands.
        QTest::qWait(AudioCaptureWorker::MaxDrainMs);
        EXPECT_FALSE(visible(dialog, "apply"));
        EXPECT_FALSE(visible(dialog, "discard"));
        EXPECT_TRUE(visible(dialog, "reRecord"));
        EXPECT_FALSE(dialog.isReRecording());
        if (applied) {
            EXPECT_EQ(dialog.lastEditKind(), PreviewDialog::ReRecord);
            EXPECT_TRUE(dialog.button(QStringLiteral("undo"))->isEnabled());
            lastApplied = QFileInfo(dialog.appliedTakeFile()).fileName();
            kept << lastApplied;
            kept.sort();
        }
        EXPECT_EQ(fixture.audioFiles(), kept) << "before the choice: " << filesBefore.join(QLatin1Char(' ')).toStdString();
    }
    // The take applied right after its early stop ends where it was stopped.
    dialog.button(QStringLiteral("finishEditing"))->click();
    const std::vector<Interval> saved = savedIntervals(fixture.package.rawVideoEditsPath());
    const Interval applied{EditInterval::Take, 20, uint64_t(earlyStopFrame), lastApplied};
    EXPECT_NE(std::find(saved.begin(), saved.end(), applied), saved.end()) << applied;
}

// Begin Recording pressed soon after Re-record Audio, while the sound server
// still opens the take's stream (the sine microphone, which the level
// monitor records from too, answers a new stream only at its next two-second
// block): until the take records the dialog says that it waits for the
// microphone, never "Recording...", and the picture stands; then both start
// together and the take holds the microphone's sound for its whole
// selection. Stopped while it waits, the take is not added, and the user is
// told that it was stopped, not that the microphone failed.
TEST(PreviewAudioSerialTest, RecordingShowsOnlyOnceTheTakeRecords)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    const ListenedMicrophone microphone;
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    ASSERT_NO_FATAL_FAILURE(showEditing(dialog, timeline));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("recording"));
    ASSERT_NE(label, nullptr);
    const auto says = [&](const char *text) { return label->isVisible() && label->text().contains(QLatin1String(text)); };

    const struct
    {
        const char *name;
        int waitMs; // from Re-record Audio to Begin Recording
        bool stopWhileWaiting;
    } takes[] = {{"begun at once", 0, false}, {"begun after 300 ms", 300, false}, {"stopped while it waits", 0, true}};
    for (const auto &take : takes) {
        SCOPED_TRACE(take.name);
        selectFrames(dialog, 20, 40);
        pressKey(&dialog, Qt::Key_R);
        // At once: no turn of the event loop, so the microphone cannot
        // have reported that it runs.
        if (take.waitMs > 0)
            QTest::qWait(take.waitMs);
        pressKey(&dialog, Qt::Key_Return);
        ASSERT_TRUE(dialog.isReRecording());
        if (take.stopWhileWaiting) {
            ASSERT_FALSE(timeline->isPlaying()) << "the microphone was already running";
            EXPECT_TRUE(says("Waiting for the microphone"));
            MessageBoxAnswerer answerer(QMessageBox::Ok);
            dialog.button(QStringLiteral("stopRecording"))->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
            EXPECT_EQ(answerer.texts, QStringList({PreviewDialog::stoppedTakeText()}));
            EXPECT_TRUE(dialog.capturedTakeFile().isEmpty());
            EXPECT_EQ(fixture.audioFiles(), QStringList({QStringLiteral("capture.wav")}));
            continue;
        }
        // What the user sees until the take ends.
        QElapsedTimer sinceBegin;
        sinceBegin.start();
        qint64 waitedMs = -1;
        int recordingWhileStanding = 0;
        int playingWithoutRecording = 0;
        const int first = timeline->playheadFrame();
        while (dialog.isReRecording()) {
            const bool moving = timeline->isPlaying() || timeline->playheadFrame() != first;
            if (says("Recording..."))
                recordingWhileStanding += moving ? 0 : 1;
            if (moving && waitedMs < 0)
                waitedMs = sinceBegin.elapsed();
            if (moving && !says("Recording...") && timeline->isPlaying())
                ++playingWithoutRecording;
            QTest::qWait(5);
        }
        EXPECT_EQ(recordingWhileStanding, 0) << "\"Recording...\" showed while the picture stood";
        EXPECT_EQ(playingWithoutRecording, 0) << "the picture ran without \"Recording...\"";
        std::cout << take.name << ": the take and \"Recording...\" began " << waitedMs
                  << " ms after Begin Recording" << std::endl;
        const QString file = dialog.capturedTakeFile();
        ASSERT_FALSE(file.isEmpty());
        const QByteArray samples = TestSupport::readFile(file).mid(44);
        EXPECT_EQ(samples.size() / 2, qsizetype(20) * (SampleRate / Fps)) << file.toStdString();
        const std::vector<Content> frames = takeFrames(samples);
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_STREQ(contentName(frames[i]), contentName(Content::Tone)) << "frame " << i << " of the take";
        dialog.button(QStringLiteral("discard"))->click();
    }
}

// Takes from a microphone the test speaks into as it goes: silence, then a
// word (200 ms at 880 Hz) said after Re-record Audio and shortly before Begin
// Recording, then, from the moment "Recording..." is painted, a 440 Hz tone
// until the take ends. The take leaves the word out, holds the tone from
// within a frame of its start to its end, with silence before it, and lasts
// as long as its selection. The tone's place in the take, less where it was
// said after Begin Recording was pressed, is where the take was cut: within
// a frame of that press. Takes begun soon and long after Re-record Audio.
TEST(PreviewAudioSerialTest, ATakeHoldsWhatIsSaidOnceRecordingShowsAndNothingSaidBeforeBegin)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    PipeMicrophone microphone;
    ASSERT_TRUE(microphone.start());
    AudioSession fixture(std::vector<bool>(80, false));
    fixture.useConstantAudio();
    Preferences().setAudioDevice(QString::fromLatin1(PipeMicrophone::Description));
    AudioCaptureThread monitor(microphone.device(), AudioCaptureWorker::defaultAudioFormat());
    monitor.start();
    PreviewDialog dialog(&fixture.package, nullptr, true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_NE(dialog.timeLine(), nullptr);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("recording"));
    ASSERT_NE(label, nullptr);
    dialog.button(QStringLiteral("editAudioVideo"))->click();

    // The user speaks as "Recording..." is painted.
    PaintWatcher watcher(label);
    int spoken = -1;
    watcher.onPaint = [&] {
        if (spoken < 0 && dialog.isReRecording())
            spoken = microphone.say(440, AudioCaptureWorker::monotonicNanoseconds(), PipeMicrophone::Forever);
    };

    constexpr qsizetype FrameSamples = SampleRate / Fps;
    constexpr double FrameMs = 1000.0 / Fps;
    constexpr qint64 WordMs = 200;
    constexpr qint64 WordToBeginMs = 150;
    const struct
    {
        const char *name;
        int first;
        int last;
        int waitMs; // from the microphone's start to Begin Recording
    } takes[] = {
        {"begun soon after Re-record Audio", 20, 40, 600},
        {"begun long after Re-record Audio", 30, 45, 4000},
        {"begun soon again", 10, 30, 600},
    };
    for (const auto &take : takes) {
        SCOPED_TRACE(take.name);
        ASSERT_TRUE(prepareTake(dialog, take.first, take.last));
        QTest::qWait(int(take.waitMs - WordMs - WordToBeginMs));
        const qint64 wordNs = AudioCaptureWorker::monotonicNanoseconds();
        const int word = microphone.say(880, wordNs, wordNs + WordMs * 1'000'000);
        QTest::qWait(int(WordMs + WordToBeginMs));
        spoken = -1;
        const qint64 pressedNs = AudioCaptureWorker::monotonicNanoseconds();
        pressKey(&dialog, Qt::Key_Return);
        const qint64 handledNs = AudioCaptureWorker::monotonicNanoseconds();
        ASSERT_TRUE(dialog.isReRecording());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isReRecording(); }, 30000));
        microphone.hush();
        ASSERT_GE(spoken, 0) << "\"Recording...\" was never painted";
        const qint64 spokenNs = microphone.onsetNs(spoken);
        const qint64 wordEndNs = microphone.onsetNs(word) + WordMs * 1'000'000;

        const QString file = dialog.capturedTakeFile();
        ASSERT_FALSE(file.isEmpty());
        const QByteArray samples = TestSupport::readFile(file).mid(44);
        EXPECT_EQ(samples.size() / 2, qsizetype(take.last - take.first) * FrameSamples) << file.toStdString();
        const std::vector<Burst> bursts = burstsOf(samples);
        ASSERT_FALSE(bursts.empty()) << "the take holds nothing of what was said";
        // Where the take was cut, from the press on: where the tone was said
        // less its place in the take. The press cuts it while it is handled.
        const double onsetMs = double(bursts[0].sample) * 1000.0 / SampleRate;
        const double handledMs = double(handledNs - pressedNs) / 1e6;
        const double cutMs = double(spokenNs - pressedNs) / 1e6 - onsetMs;
        std::cout << take.name << ": the word ended " << double(pressedNs - wordEndNs) / 1e6
                  << " ms before Begin Recording, handled in " << handledMs << " ms; the tone was said "
                  << double(spokenNs - pressedNs) / 1e6 << " ms after the press and is " << onsetMs
                  << " ms into the take: the take was cut " << cutMs << " ms after the press" << std::endl;
        EXPECT_NEAR(bursts[0].frequency, 440.0, 40.0) << "the first sound of the take is not the tone";
        EXPECT_EQ(bursts.size(), 1u) << "more than one sound in the take";
        // No sample is heard before its moment, so a take cut as Begin
        // Recording is handled has silence before the tone.
        EXPECT_GT(bursts[0].sample, SampleRate / 1000) << "the take starts after the tone had begun";
        EXPECT_LE(onsetMs, FrameMs) << "what was said as \"Recording...\" showed comes late in the take";
        EXPECT_GE(cutMs, -FrameMs) << "the take begins before Begin Recording was pressed";
        EXPECT_LE(cutMs, handledMs + FrameMs) << "the take begins after Begin Recording was handled";
        const std::vector<Content> frames = takeFrames(samples);
        const size_t onsetFrame = size_t(bursts[0].sample / FrameSamples);
        for (size_t i = 0; i < frames.size(); ++i) {
            if (i == onsetFrame)
                continue;
            EXPECT_STREQ(contentName(frames[i]), contentName(i < onsetFrame ? Content::Silence : Content::Tone))
                << "frame " << i << " of the take";
        }
        dialog.button(QStringLiteral("discard"))->click();
    }
}

// A hundred backward clicks on the timeline during playback, quick ones and
// presses held 10 to 200 ms, each followed by Play: every time the playhead
// moves on, and its sound with it. The picture waits for its sound at most
// SoundWaitMs, so a playhead that stands longer than twice that while
// playing is a fault.
TEST(PreviewAudioSerialTest, AHundredQuickBackwardClicksDuringPlaybackNeverLeaveThePlayheadStanding)
{
    ASSERT_TRUE(TestSupport::hasSoundServer());
    AudioSession fixture(std::vector<bool>(80, true));
    PreviewDialog dialog(&fixture.package, nullptr, true);
    VideoTimeLineWidget *timeline = nullptr;
    AudioPlayer *player = nullptr;
    ASSERT_NO_FATAL_FAILURE(showDialogWithStoppedPlayer(dialog, timeline, player));
    SnipIntervalSlider *slider = timeline->timelineSlider();

    const int heldMs[] = {0, 10, 30, 60, 100, 200};
    auto standing = [&] {
        return ::testing::Message() << "the playhead stood at frame " << timeline->playheadFrame() << ", playing "
                                    << timeline->isPlaying() << ", slider down " << slider->isSliderDown()
                                    << ", player state " << int(player->state()) << ", sound phase "
                                    << int(player->soundPhase()) << ", stands overcome "
                                    << timeline->standsOvercomeCount();
    };
    for (int click = 0; click < 100; ++click) {
        SCOPED_TRACE(click);
        if (!timeline->isPlaying())
            dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= 8; },
                                    2 * VideoTimeLineWidget::SoundWaitMs + 1000))
            << standing();
        const int target = 1 + click % 4;
        const QPoint at = slider->mapToGlobal(QPoint(slider->positionForValue(target), slider->height() / 2));
        QStringList command = {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
        const int held = heldMs[click % std::size(heldMs)];
        if (held == 0)
            command << QStringLiteral("click") << QStringLiteral("1");
        else
            command << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
                    << QString::number(held / 1000.0) << QStringLiteral("mouseup") << QStringLiteral("1");
        ASSERT_TRUE(TestSupport::xdotool(command));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() < 8 && !slider->isSliderDown(); }, 5000))
            << standing();
        if (!timeline->isPlaying())
            dialog.button(QStringLiteral("play"))->click();
        ASSERT_TRUE(timeline->isPlaying());
        const int from = timeline->playheadFrame();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeline->playheadFrame() >= from + 2; },
                                    2 * VideoTimeLineWidget::SoundWaitMs))
            << standing();
        // The sound comes back with the picture after each Play: an output
        // that takes nothing more leaves the preview silent for good while
        // the picture goes on by the wall clock.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->soundPhase() == SoundClock::Phase::Sounding; }, 5000))
            << "no sound after Play; " << standing();
    }
    // How often the sound held the picture back too long (each was overcome).
    std::cout << "stands overcome: " << timeline->standsOvercomeCount() << std::endl;
}
