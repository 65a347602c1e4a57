// The sound of a recording in step with its picture, in the raw files and in
// the files the post-processor makes of them. The real recorder program,
// started as ./run.sh starts it, hidden or shown, records a window that turns
// white at irregular moments while a 1000 Hz burst starts in the sound it
// writes into a pipe source of the sound server, the recorder's microphone.
// Hidden, the recorder shows no level meter, so it opens the microphone with
// the recording and lets go of it during a long pause; shown, the meter has
// held it open from before. A microphone that rests while nobody records
// hands its first sound over only once it has woken, some hundreds of
// milliseconds after it was opened: the window's sound stands for one too.
// The recording is started, paused twice, resumed and stopped over the
// recorder's local HTTP interface.
// On the user's own road the microphone is a null sink's monitor: the window
// plays its bursts into the sink, a small buffer ahead, and tells for each
// how long after its flash the sink played it, asked of the sound server's
// timing of its stream on the window's clock. The recorder is judged against
// those instants: the sound minus that delay, against its picture.
// Both sets of files are measured with tools of their own: the picture's
// flashes from the decoded frames (the raw video reader; ffmpeg for the
// WebM), the bursts' onsets from the decoded sound (ffmpeg for the WAV and
// the Ogg), both placed on the recording's time through the edit list.
//
// A frame shows a flash that happened at most one frame interval (100 ms)
// before it, so each event allows a span of offsets (sound minus flash).
// One offset must fit every event of a set to 60 ms, and lie within -45..+100
// ms: a viewer notices sound that leads its picture by more than about 45 ms.
#include "core/EditInterval.h"
#include "core/FrameInfo.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "postprocess/tests/support/PostProcessRun.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RecordingCheck.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Named: the test programs are built in unity batches.
namespace SoundAndPicture {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

constexpr int SampleRate = 22050;
// Sound may lead its picture by this much, or trail it by the other bound.
constexpr double LeadLimitMs = -45.0;
constexpr double TrailLimitMs = 100.0;
// How closely one offset must fit every event.
constexpr double FitMs = 60.0;

// A picture of the flash: the time of the first frame that shows it and of
// the frame before, on the recording's time (pauses left out).
struct Picture
{
    double shownMs;
    double beforeMs;
};

struct Event
{
    Picture picture;
    double soundMs;
    // How long after its flash the burst was played into the microphone.
    double playedAfterMs = 0.0;

    // The sound, where it would lie had the burst come with its flash.
    double heardMs() const { return soundMs - playedAfterMs; }
};

// The light of a frame's middle, where the flashing window lies.
bool isWhite(const QImage &image)
{
    const QRect middle(image.width() / 2 - 20, image.height() / 2 - 20, 40, 40);
    qint64 sum = 0;
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (40 * 40) > 128;
}

// The pictures of the flashes in a sequence of frames given by their times
// and whether they are white.
std::vector<Picture> flashes(const std::vector<double> &timesMs, const std::vector<bool> &white)
{
    std::vector<Picture> pictures;
    for (size_t i = 1; i < white.size(); ++i)
        if (white[i] && !white[i - 1])
            pictures.push_back({timesMs[i], timesMs[i - 1]});
    return pictures;
}

// The raw video through the recorder's own reader: each frame stands from
// its start, mapped onto the recording's time by the edit list.
std::vector<Picture> rawFlashes(const QString &videoFile, const RawVideoEditList &edits, std::string *failure)
{
    VideoDecoderRleDiff video(videoFile);
    if (!video.isOk()) {
        *failure = "the raw video cannot be read";
        return {};
    }
    std::vector<double> times;
    std::vector<bool> white;
    qint64 startUs = 0;
    for (qint64 i = 0; i < video.frameCount(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        video.readNextFrame(image, info, error);
        if (error != 0 || image.isNull()) {
            *failure = "raw frame " + std::to_string(i) + " cannot be decoded";
            return {};
        }
        // The raw timeline as the post-processor reads it: a key frame holds
        // its exact time, while the intervals read back are rounded to the
        // nominal one within 0.1 ms, and their sum drifts (3.3 ms behind
        // after 92 frames in one recording, enough to put a flash in the
        // output frame after the one expected).
        if (info.isKeyFrame)
            startUs = info.syncTime.toMicroseconds();
        const TimeUtils::TimeCode raw(TimeUtils::PrecisionTimeStamp(startUs), 1000);
        times.push_back(double(edits.rawToEditedTime(raw).toMilliseconds()));
        white.push_back(isWhite(image));
        startUs += info.interval.toMicroseconds();
    }
    return flashes(times, white);
}

// The WebM decoded by ffmpeg: the middle of each frame at its time stamp.
std::vector<Picture> processedFlashes(const QString &videoFile, std::string *failure)
{
    QByteArray stamps;
    if (TestSupport::runProgram(QStringLiteral("ffprobe"),
                                {"-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time", "-of",
                                 "csv=p=0", videoFile},
                                &stamps)
        != 0) {
        *failure = "ffprobe cannot read the WebM";
        return {};
    }
    std::vector<double> times;
    for (const QByteArray &line : stamps.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble() * 1000.0);
    QByteArray middles;
    if (TestSupport::runProgram(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-i", videoFile, "-fps_mode", "passthrough", "-vf",
                                 "crop=40:40:iw/2-20:ih/2-20", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                                &middles, 180000)
        != 0) {
        *failure = "ffmpeg cannot decode the WebM";
        return {};
    }
    std::vector<bool> white;
    for (qsizetype at = 0; at + 1600 <= middles.size(); at += 1600) {
        qint64 sum = 0;
        for (qsizetype i = at; i < at + 1600; ++i)
            sum += uchar(middles[i]);
        white.push_back(sum / 1600 > 128);
    }
    if (white.size() != times.size()) {
        *failure = "ffmpeg decoded " + std::to_string(white.size()) + " frames, ffprobe stamped "
                   + std::to_string(times.size());
        return {};
    }
    return flashes(times, white);
}

// The onsets of the bursts in a sound file decoded by ffmpeg: the first
// sample above a tenth of full scale after at least 200 ms below it. The
// file's time is the recording's without its pauses; nothing else is cut
// before the end.
std::vector<double> burstOnsets(const QString &file, std::string *failure)
{
    QByteArray pcm;
    if (TestSupport::runProgram(QStringLiteral("ffmpeg"),
                                {"-v", "error", "-i", file, "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "1", "-ar",
                                 QString::number(SampleRate), "-"},
                                &pcm, 120000)
        != 0) {
        *failure = "ffmpeg cannot decode " + file.toStdString();
        return {};
    }
    std::vector<double> onsets;
    const qsizetype count = pcm.size() / 2;
    qsizetype quietSince = 0;
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int value = std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)));
        peak = std::max(peak, value);
        if (value < 3277)
            continue;
        if (i - quietSince >= SampleRate / 5)
            onsets.push_back(double(i) * 1000.0 / SampleRate);
        quietSince = i + 1;
    }
    if (onsets.empty())
        *failure += "no burst in " + file.toStdString() + " (" + std::to_string(double(count) / SampleRate)
                   + " s, peak " + std::to_string(peak) + ")";
    return onsets;
}

// Pairs each picture with the onset nearest where its burst was played (the
// flash, later by playedAfterMs where known: one figure for each flash, in
// order), within 400 ms.
std::vector<Event> pair(const std::vector<Picture> &pictures, const std::vector<double> &onsets,
                        const std::vector<double> &playedAfterMs = {})
{
    std::vector<Event> events;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture &picture = pictures[i];
        const double played = i < playedAfterMs.size() ? playedAfterMs[i] : 0.0;
        const double expected = picture.shownMs + played;
        double best = -1e9;
        for (double onset : onsets)
            if (std::fabs(onset - expected) < std::fabs(best - expected))
                best = onset;
        if (std::fabs(best - expected) < 400.0)
            events.push_back({picture, best, played});
    }
    return events;
}

// The offsets (sound minus flash) that fit every event to FitMs, within the
// limits: [lowest, highest]; empty (lowest > highest) when none does.
std::pair<double, double> fittingOffsets(const std::vector<Event> &events)
{
    double lowest = LeadLimitMs;
    double highest = TrailLimitMs;
    for (const Event &event : events) {
        // The flash came after the frame before and at the latest with the
        // frame that shows it.
        lowest = std::max(lowest, event.heardMs() - event.picture.shownMs - FitMs);
        highest = std::min(highest, event.heardMs() - event.picture.beforeMs + FitMs);
    }
    return {lowest, highest};
}

// For a reader: the offsets (sound minus flash) that fit every event exactly,
// or, where none does, how far apart the events lie (the spread).
std::string summarise(const std::vector<Event> &events)
{
    double lowest = -1e9;
    double highest = 1e9;
    for (const Event &event : events) {
        lowest = std::max(lowest, event.heardMs() - event.picture.shownMs);
        highest = std::min(highest, event.heardMs() - event.picture.beforeMs);
    }
    std::ostringstream text;
    if (lowest <= highest)
        text << "offset " << lowest << ".." << highest << " ms, spread 0 ms";
    else
        text << "offset " << highest << ".." << lowest << " ms, spread " << lowest - highest << " ms";
    return text.str();
}

std::string describe(const std::vector<Event> &events)
{
    std::ostringstream text;
    for (const Event &event : events)
        text << "  flash shown at " << event.picture.shownMs << " ms (frame before " << event.picture.beforeMs
             << "), sound at " << event.soundMs << ", played " << event.playedAfterMs
             << " ms after the flash: sound minus picture " << event.heardMs() - event.picture.shownMs << " ms\n";
    return text.str();
}

// Every flash and every burst, for a set whose events do not pair.
std::string listed(const std::vector<Picture> &pictures, const std::vector<double> &onsets)
{
    std::ostringstream text;
    text << "  flashes shown at";
    for (const Picture &picture : pictures)
        text << " " << picture.shownMs;
    text << " ms\n  bursts at";
    for (double onset : onsets)
        text << " " << onset;
    text << " ms\n";
    return text.str();
}

int pulseControl(const QStringList &arguments, QByteArray *output = nullptr)
{
    return TestSupport::runProgram(QStringLiteral("pactl"), arguments, output);
}

struct Road
{
    const char *name;
    // Started with -hide: no level meter holds the microphone open.
    bool hidden;
    // The microphone rests until the recorder opens it, and hands its sound
    // over from WakeMs later.
    bool resting;
    // The microphone is a null sink's monitor, the bursts played into the
    // sink; otherwise a pipe source that the window writes into.
    bool nullSink = false;
    // Paused twice, or recorded through.
    bool pauses = true;
};

const Road roads[] = {
    {"HiddenWithAnAwakeMicrophone", true, false},
    {"HiddenWithAMicrophoneThatWakesWhenOpened", true, true},
    {"ShownWithAnAwakeMicrophone", false, false},
    {"HiddenWithANullSinkMonitor", true, false, true},
    {"HiddenWithANullSinkMonitorWithoutAPause", true, false, true, false},
    {"ShownWithANullSinkMonitor", false, false, true},
};

// How long the resting microphone takes to wake once opened.
constexpr int WakeMs = 300;

class RecorderSoundAndPictureSerialTest : public ::testing::TestWithParam<Road>
{
};

} // namespace SoundAndPicture

using SoundAndPicture::RecorderSoundAndPictureSerialTest;

TEST_P(RecorderSoundAndPictureSerialTest, FlashesAndTheirBurstsKeepOneOffsetInTheRawAndTheProcessedFilesAcrossTwoPauses)
{
    using namespace SoundAndPicture;
    const Road road = GetParam();
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    ASSERT_TRUE(TestSupport::hasSoundServer()) << "needs the test environment's sound server";
    for (const char *tool : {"curl", "xdotool", "openbox", "pacat", "ffmpeg", "ffprobe"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";

    // The microphone hears what the flashing window writes into the FIFO,
    // nothing else.
    QTemporaryDir pipeFolder;
    ASSERT_TRUE(pipeFolder.isValid());
    const QString fifo = pipeFolder.filePath(QStringLiteral("microphone"));
    // The desktop's sine source goes for the test's time (the toolkit would
    // take it as the default input), and comes back as it was.
    QStringList modules;
    QByteArray defaultSource;
    pulseControl({"get-default-source"}, &defaultSource);
    QByteArray loaded;
    pulseControl({"list", "short", "modules"}, &loaded);
    QStringList sineModules;
    for (const QByteArray &line : loaded.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 3 && fields[1] == "module-sine-source") {
            sineModules << QString::fromLatin1(fields[2].trimmed());
            pulseControl({"unload-module", QString::fromLatin1(fields[0])});
        }
    }
    const auto restoreSound = qScopeGuard([&] {
        for (auto module = modules.crbegin(); module != modules.crend(); ++module)
            pulseControl({"unload-module", *module});
        for (const QString &arguments : std::as_const(sineModules))
            pulseControl(QStringList{"load-module", "module-sine-source"} + arguments.split(' ', Qt::SkipEmptyParts));
        pulseControl({"set-default-source", QString::fromLatin1(defaultSource.trimmed())});
    });
    QList<QStringList> wanted;
    if (road.nullSink)
        wanted << QStringList{"module-null-sink", "sink_name=vidorra_flash_speaker", "format=s16le", "rate=22050",
                              "channels=1", "sink_properties=device.description=FlashSpeaker"}
               << QStringList{"module-remap-source", "master=vidorra_flash_speaker.monitor",
                              "source_name=vidorra_flash_microphone",
                              "source_properties=device.description=FlashMicrophone"};
    else
        wanted << QStringList{"module-pipe-source", "source_name=vidorra_flash_microphone", "file=" + fifo,
                              "format=s16le", "rate=22050", "channels=1",
                              "source_properties=device.description=FlashMicrophone"};
    for (const QStringList &module : std::as_const(wanted)) {
        QByteArray index;
        ASSERT_EQ(pulseControl(QStringList{"load-module"} + module, &index), 0) << module.join(' ').toStdString();
        modules << QString::fromLatin1(index.trimmed());
    }
    ASSERT_EQ(pulseControl({"set-default-source", "vidorra_flash_microphone"}), 0);
    // Whether a program records from the microphone.
    const auto microphoneOpen = [&] {
        QByteArray sources;
        QByteArray outputs;
        if (pulseControl({"list", "short", "sources"}, &sources) != 0
            || pulseControl({"list", "short", "source-outputs"}, &outputs) != 0)
            return false;
        QByteArray index;
        for (const QByteArray &line : sources.split('\n'))
            if (line.split('\t').value(1) == "vidorra_flash_microphone")
                index = line.split('\t').value(0);
        for (const QByteArray &line : outputs.split('\n'))
            if (!index.isEmpty() && line.split('\t').value(1) == index)
                return true;
        return false;
    };

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString dataFolder = data.filePath(QStringLiteral("Recordings"));
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), dataFolder);
        settings.setValue(QStringLiteral("1.0/Options/recordAudio"), true);
        settings.setValue(QStringLiteral("1.0/Options/audioDevice"), QStringLiteral("FlashMicrophone"));
        settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
        settings.setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), false);
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const auto request = [&](const char *action) {
        return LocalHttp::curl({base + "/record/lesson/" + action + "?appid=t"}).startsWith("200");
    };

    RunShRecorder recorder(program, sourceDir);
    recorder.useWindowManager(QStringLiteral("openbox"));
    // Hidden, as a program that drives it over HTTP starts it, or shown.
    if (road.hidden)
        recorder.setArguments({QStringLiteral("-hide")});
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 90000)) << RecorderState::current(port).toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        QByteArray windows;
        recorder.runOnDisplay(QStringLiteral("xdotool"),
                              {"search", "--onlyvisible", "--name", "^Vidorra$"}, &windows);
        return windows.trimmed().isEmpty() == road.hidden;
    }, 30000)) << (road.hidden ? "the recorder's window shows" : "the recorder's window does not show");

    // The flashing window, in front: the recording's target.
    QProcess flasher;
    flasher.setProcessEnvironment(recorder.displayEnvironment());
    flasher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flasher.start(QStringLiteral(FLASH_WINDOW),
                  road.nullSink  ? QStringList{QStringLiteral("-sink"), QStringLiteral("vidorra_flash_speaker")}
                  : road.resting ? QStringList{fifo, QStringLiteral("resting")}
                                 : QStringList{fifo});
    ASSERT_TRUE(flasher.waitForStarted(10000));
    const auto endFlasher = [&] {
        if (flasher.state() == QProcess::NotRunning)
            return;
        flasher.closeWriteChannel();
        if (!flasher.waitForFinished(10000))
            flasher.kill();
        flasher.waitForFinished(5000);
    };
    auto flasherGuard = qScopeGuard(endFlasher);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return flasher.canReadLine() || flasher.state() == QProcess::NotRunning; }, 30000));
    const QByteArray ready = flasher.readLine().trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
    ASSERT_TRUE(recorder.runOnDisplay(QStringLiteral("xdotool"),
                                      {"windowactivate", "--sync", QString::fromLatin1(ready.mid(6))}));
    int flashCount = 0;
    // Into the null sink: how long after each flash its burst was played.
    std::vector<double> playedAfterMs;
    const auto flash = [&] {
        flasher.write("flash\n");
        ++flashCount;
        return TestSupport::waitUntil([&] {
            if (!flasher.canReadLine())
                return false;
            const QByteArray line = flasher.readLine().trimmed();
            if (!line.startsWith("flashed"))
                return false;
            if (road.nullSink)
                playedAfterMs.push_back(line.mid(8).toDouble());
            return true;
        }, 10000);
    };

    // Three runs of three flashes at irregular moments, two pauses between
    // them (of lengths that are no whole number of frames), the second long
    // enough that the hidden recorder lets go of its microphone meanwhile;
    // or the three runs one after the other.
    const QStringList before = RecordingCheck::sessionFolders(dataFolder);
    ASSERT_TRUE(request("start"));
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("started")));
    if (road.resting) {
        ASSERT_TRUE(TestSupport::waitUntil(microphoneOpen, 30000)) << "the recorder did not open the microphone";
        QTest::qWait(WakeMs);
        flasher.write("wake\n");
    }
    const int gapsMs[3][4] = {{900, 830, 970, 1110}, {760, 1040, 890, 1230}, {820, 950, 1170, 1300}};
    const int pausesMs[2] = {1337, 9004};
    for (int run = 0; run < 3; ++run) {
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(gapsMs[run][i]);
            ASSERT_TRUE(flash()) << "flash " << flashCount;
        }
        QTest::qWait(gapsMs[run][3]);
        if (run == 2 || !road.pauses)
            continue;
        ASSERT_TRUE(request("pause"));
        ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("paused")));
        QTest::qWait(pausesMs[run]);
        ASSERT_TRUE(request("resume"));
        ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("resumed")));
    }
    ASSERT_TRUE(request("stop"));
    ASSERT_TRUE(RecorderState::waitForEnd(recorder, port)) << RecorderState::current(port).toStdString();
    const QString folder = RecordingCheck::newSessionFolder(dataFolder, before);
    ASSERT_FALSE(folder.isEmpty()) << "no new session folder";
    // The recorder's own work on the recording ends here; the files are
    // processed below by the same post-processor, apart from it.
    endFlasher();
    EXPECT_TRUE(recorder.stop());
    // Where the recorder placed its microphone's stream, for a reader.
    for (const QByteArray &line : TestSupport::readFile(RecorderState::logPath()).split('\n'))
        if (line.contains("\tMicrophone "))
            std::cout << line.constData() << "\n";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir session(folder);
    const QDir copy(work.path());
    for (const char *name : {"tessaline_capture.rle", "tessaline_capture_audio.wav", "raw_video_edits.txt",
                             "input-events.evt"})
        ASSERT_TRUE(QFile::copy(session.filePath(QLatin1String(name)), copy.filePath(QLatin1String(name)))) << name;
    const RawVideoEditList edits(copy.filePath(QStringLiteral("raw_video_edits.txt")));
    int pauses = 0;
    for (const EditInterval &interval : edits)
        pauses += interval.kind == EditInterval::Pause ? 1 : 0;
    EXPECT_EQ(pauses, road.pauses ? 2 : 0);

    // A failed run leaves its files for a reader.
    const auto keepFiles = qScopeGuard([&] {
        if (::testing::Test::HasFailure()) {
            work.setAutoRemove(false);
            std::cout << "the recording and its processed files stay in " << work.path().toStdString() << "\n";
        }
    });
    std::string failure;
    std::vector<std::vector<Event>> measured;
    // The raw files are judged before the processing, so that their figures
    // are out even where the processing fails.
    const auto judge = [&](const char *name, const std::vector<Picture> &pictures,
                           const std::vector<double> &onsets) {
        SCOPED_TRACE(name);
        ASSERT_EQ(failure, std::string());
        if (road.nullSink) {
            ASSERT_EQ(int(playedAfterMs.size()), flashCount);
        }
        // A burst the sink played late (the sound server held up) is looked
        // for where it was played, and each flash keeps its own figure.
        std::vector<Event> events =
            pair(pictures, onsets, road.nullSink ? playedAfterMs : std::vector<double>{});
        std::cout << name << ":\n" << describe(events);
        EXPECT_EQ(int(pictures.size()), flashCount) << "flashes seen";
        EXPECT_EQ(int(onsets.size()), flashCount) << "bursts heard";
        ASSERT_EQ(int(events.size()), flashCount) << "flashes with their bursts\n"
                                                  << describe(events) << listed(pictures, onsets);
        // An output frame shows the raw frame grabbed nearest its instant, so
        // where a raw frame came late, the output knows no better than the
        // raw files when the flash came: after the raw frame before it. Where
        // the output moved the flash itself is checked below.
        if (!measured.empty())
            for (size_t i = 0; i < events.size(); ++i)
                events[i].picture.beforeMs = std::min(events[i].picture.beforeMs, measured[0][i].picture.beforeMs);
        const auto [lowest, highest] = fittingOffsets(events);
        std::cout << "  " << summarise(events) << "\n";
        if (lowest <= highest)
            std::cout << "  offsets that fit every event: " << lowest << " to " << highest << " ms\n";
        EXPECT_LE(lowest, highest) << "no offset of the sound from its flash within " << LeadLimitMs << ".."
                                   << TrailLimitMs << " ms fits every event to " << FitMs << " ms\n"
                                   << describe(events);
        measured.push_back(events);
    };
    judge("raw files", rawFlashes(copy.filePath(QStringLiteral("tessaline_capture.rle")), edits, &failure),
          burstOnsets(copy.filePath(QStringLiteral("tessaline_capture_audio.wav")), &failure));
    if (HasFatalFailure())
        return;

    const PostProcessRun::Result processed =
        PostProcessRun::run(copy.filePath(QStringLiteral("tessaline_capture.rle")),
                            copy.filePath(QStringLiteral("tessaline_capture_audio.wav")),
                            copy.filePath(QStringLiteral("input-events.evt")));
    ASSERT_TRUE(processed.completed);
    ASSERT_FALSE(processed.audio.isEmpty());
    judge("processed files", processedFlashes(processed.video, &failure), burstOnsets(processed.audio, &failure));
    if (HasFatalFailure())
        return;

    // The processed files keep the raw files' offset: each burst where the
    // raw sound has it, each flash in the output frame nearest the raw frame
    // that shows it. An output frame stands for an instant a frame interval
    // from the one before, so the picture may move by half a frame either
    // way, never by a whole frame in one direction.
    const std::vector<Event> &raw = measured[0];
    const std::vector<Event> &output = measured[1];
    for (size_t i = 0; i < raw.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        EXPECT_NEAR(output[i].soundMs, raw[i].soundMs, 2.0) << "the sound moved in processing";
        EXPECT_NEAR(output[i].picture.shownMs, raw[i].picture.shownMs, 50.0 + 1.0)
            << "the picture moved in processing against its sound\n"
            << "raw:\n" << describe(raw) << "processed:\n" << describe(output);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, RecorderSoundAndPictureSerialTest, ::testing::ValuesIn(SoundAndPicture::roads),
                         [](const ::testing::TestParamInfo<SoundAndPicture::Road> &info) {
                             return std::string(info.param.name);
                         });
