// Recordings made with the real recorder program, started as ./run.sh starts
// it on a private display with a window manager and the sine microphone: one
// of an xterm started through the local HTTP interface while a user types
// into it, pauses with the hot key and minimises and restores it (an
// automatic pause); one of the xterm controlled by the hot keys alone; one of
// a program's window started by that program through the capture-event
// library. Each is saved in its preview and must end in a complete session
// folder whose files read back.
#include "core/InputEventLog.h"
#include "core/KeyEventList.h"
#include "core/VideoDecoderRleDiff.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

const QString program = QStringLiteral(VIDORRA_PROGRAM);
const QString sourceDir = QStringLiteral(VIDORRA_SOURCE_DIR);

// A span of time the test cannot see exactly: at least and at most so long.
struct Span
{
    qint64 atLeastMs = 0;
    qint64 atMostMs = 0;
};

// Times of one recording, on one clock, in the order they happen: the
// recorder acts somewhere between a request and the state that reports it.
class RecordingTimes
{
public:
    RecordingTimes() { clock.start(); }
    qint64 now() const { return clock.elapsed(); }

    void startRequested() { startSent = now(); }
    void started() { startSeen = now(); }
    void pauseRequested() { pauseSent = now(); }
    void paused() { pauseSeen = now(); }
    void resumeRequested() { resumeSent = now(); }
    void resumed()
    {
        pausedSpan.atLeastMs += resumeSent - pauseSeen;
        pausedSpan.atMostMs += now() - pauseSent;
    }
    void stopRequested() { stopSent = now(); }
    void stopped() { stopSeen = now(); }

    // From start to stop, pauses included.
    Span total() const { return {stopSent - startSeen, stopSeen - startSent}; }
    Span paused() const { return pausedSpan; }
    Span recorded() const
    {
        return {total().atLeastMs - pausedSpan.atMostMs, total().atMostMs - pausedSpan.atLeastMs};
    }
    // The recorded time so far, at least.
    qint64 recordedSoFarMs() const { return now() - startSeen - pausedSpan.atMostMs; }

private:
    QElapsedTimer clock;
    qint64 startSent = 0, startSeen = 0, pauseSent = 0, pauseSeen = 0, resumeSent = 0;
    qint64 stopSent = 0, stopSeen = 0;
    Span pausedSpan;
};

class Recorder
{
public:
    explicit Recorder(quint16 port)
        : port(port), base(QStringLiteral("http://127.0.0.1:%1").arg(port)), runSh(program, sourceDir)
    {
    }

    bool start() { return runSh.start(); }

    QString state() { return RecorderState::current(port); }
    bool waitForState(const char *name, int timeoutMs = 30000)
    {
        return RecorderState::waitFor(port, QLatin1String(name), timeoutMs);
    }
    QByteArray request(const char *action) { return LocalHttp::curl({base + "/record/lesson/" + action + "?appid=t"}); }

    QString url(const QString &pathAndQuery) const { return base + pathAndQuery; }

    // Ends a recording: the stop request, then the end of the recording.
    bool endRecording(RecordingTimes &times, const std::function<bool()> &requestStop)
    {
        times.stopRequested();
        if (!requestStop() || !RecorderState::waitForEnd(runSh, port))
            return false;
        times.stopped();
        return true;
    }

    // xdotool on the recorder's display; true when it succeeded.
    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runSh.runOnDisplay(QStringLiteral("xdotool"), arguments, output);
    }

    RunShRecorder &process() { return runSh; }

private:
    quint16 port;
    QString base;
    RunShRecorder runSh;
};

struct WavTone
{
    int sampleRate = 0;
    double seconds = 0.0;
    double frequency = 0.0;
    double peak = 0.0;
};

// The tone of a 16-bit mono PCM WAV file, by its zero crossings.
WavTone readTone(const QString &path)
{
    WavTone tone;
    const QByteArray bytes = TestSupport::readFile(path);
    if (bytes.size() < 44 || !bytes.startsWith("RIFF"))
        return tone;
    qsizetype position = 12;
    QByteArray samples;
    while (position + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(position, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + position + 4);
        if (id == "fmt " && size >= 16) {
            if (qFromLittleEndian<quint16>(bytes.constData() + position + 8 + 14) != 16
                || qFromLittleEndian<quint16>(bytes.constData() + position + 8 + 2) != 1)
                return tone;
            tone.sampleRate = int(qFromLittleEndian<quint32>(bytes.constData() + position + 8 + 4));
        } else if (id == "data") {
            samples = bytes.mid(position + 8, size);
        }
        position += 8 + size + (size & 1);
    }
    const qsizetype count = samples.size() / 2;
    if (tone.sampleRate <= 0 || count < tone.sampleRate)
        return tone;
    tone.seconds = double(count) / tone.sampleRate;
    // The middle second, away from the device's start-up.
    const qsizetype first = count / 2 - tone.sampleRate / 2;
    int crossings = 0;
    qint16 previous = qFromLittleEndian<qint16>(samples.constData() + 2 * first);
    for (qsizetype i = first + 1; i < first + tone.sampleRate; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(samples.constData() + 2 * i);
        if ((previous < 0) != (sample < 0))
            ++crossings;
        tone.peak = std::max(tone.peak, std::abs(double(sample)) / 32768.0);
        previous = sample;
    }
    tone.frequency = crossings / 2.0;
    return tone;
}

QString onlySessionFolder(const QString &dataDir, const QStringList &before)
{
    QStringList folders = QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &old : before)
        folders.removeAll(old);
    return folders.size() == 1 ? QDir(dataDir).filePath(folders.first()) : QString();
}

// What every complete session folder holds: a recording with at least one
// pause, of the given times.
void expectCompleteSessionFolder(const QString &folder, const RecordingTimes &times)
{
    SCOPED_TRACE(folder.toStdString());
    ASSERT_FALSE(folder.isEmpty());
    const QDir dir(folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$"))
                    .match(dir.dirName())
                    .hasMatch())
        << dir.dirName().toStdString();

    // The raw video reads back. Its time runs from start to stop, the pause
    // included (the edit list marks it); frames come at most ten a second
    // and at least a few each recorded second, also on a loaded machine.
    const Span total = times.total();
    const Span recorded = times.recorded();
    VideoDecoderRleDiff video(dir.filePath(QStringLiteral("tessaline_capture.rle")));
    ASSERT_TRUE(video.isOk()) << video.errorCode();
    EXPECT_DOUBLE_EQ(video.frameRate(), 10.0);
    const double videoSeconds = video.durationTimeCode().toSeconds();
    EXPECT_LE(videoSeconds, total.atMostMs / 1000.0 + 0.5);
    EXPECT_GE(videoSeconds, total.atLeastMs / 1000.0 - 1.0);
    EXPECT_LE(video.frameCount(), qint64(videoSeconds * 10.0) + 2);
    EXPECT_GE(video.frameCount(), qint64(recorded.atLeastMs / 1000.0 * 2.0));

    // The microphone's tone, over the recorded time. The test desktop's sine
    // source hands its samples over in blocks of about two seconds, so the
    // file's length is known to a block.
    const WavTone tone = readTone(dir.filePath(QStringLiteral("tessaline_capture_audio.wav")));
    EXPECT_EQ(tone.sampleRate, 22050);
    EXPECT_NEAR(tone.frequency, 440.0, 20.0);
    EXPECT_GT(tone.peak, 0.1);
    EXPECT_GE(tone.seconds, recorded.atLeastMs / 1000.0 - 2.5);
    EXPECT_LE(tone.seconds, recorded.atMostMs / 1000.0 + 2.5);

    // The pause in the edit list; the start in the raw waypoints.
    const QString edits = QString::fromUtf8(TestSupport::readFile(dir.filePath(QStringLiteral("raw_video_edits.txt"))));
    EXPECT_TRUE(edits.contains(QStringLiteral("pause"))) << edits.toStdString();
    const QByteArray waypoints = TestSupport::readFile(dir.filePath(QStringLiteral("waypoints_capture.xml")));
    EXPECT_TRUE(waypoints.contains("<recording-started")) << waypoints.constData();
}

// The letters typed, from the virtual-key codes of the log's key presses.
QString typedLetters(const QString &eventLog)
{
    InputEventLog log;
    log.openForReading(eventLog, TimeUtils::PrecisionTimeStamp());
    KeyEventList keys(log, TimeUtils::PrecisionTimeStamp());
    QString text;
    for (const KeyEvent &key : keys.events()) {
        const uint32_t code = key.hookRecord.vkCode;
        if (code >= 'A' && code <= 'Z')
            text += QChar(char16_t(code)).toLower();
    }
    return text;
}

} // namespace

TEST(RecorderRecordingSerialTest, RecordingsFromTheWebInterfaceTheHotKeysAndTheLibraryEndInCompleteSessionFolders)
{
    // Everything this needs is installed by scripts/install-deps and started
    // by scripts/test-env: a missing piece is a failure, not a reason to skip.
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    ASSERT_TRUE(TestSupport::hasSoundServer()) << "needs the test environment's sound server";
    for (const char *tool : {"curl", "xterm", "xdotool", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // A data folder chosen in the preferences that does not exist yet: the
    // recorder makes it.
    const QString dataFolder = data.filePath(QStringLiteral("Chosen/Recordings"));
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), dataFolder);
        settings.setValue(QStringLiteral("1.0/Options/recordAudio"), true);
        // The session folders are read after the recorder has moved on; the
        // processing of a saved recording would remove its raw files once its
        // package is made, unless the user keeps local copies.
        settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
        // A hot-key start asks first when the target's shape is not the
        // recording's (the terminal's is not); a user can turn the question
        // off, as here, so that the start goes ahead at once.
        settings.setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), false);
    }

    // The recorder's desktop has a window manager, as a user's has.
    Recorder recorder(port);
    recorder.process().useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(recorder.waitForState("ready", 90000)) << recorder.state().toStdString();

    // A user's terminal on the recorder's display, in front, and the target.
    TargetTerminal terminal(recorder.process());
    ASSERT_TRUE(terminal.start(recorder.url(QString()))) << terminal.error().toStdString();

    // Through the web interface: type, pause and resume with the hot key.
    {
        const QStringList before = QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_TRUE(terminal.activate());
        RecordingTimes times;
        times.startRequested();
        EXPECT_TRUE(recorder.request("start").startsWith("200"));
        ASSERT_TRUE(recorder.waitForState("started"));
        times.started();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), QStringLiteral("hello")}));
        QTest::qWait(1500); // some recorded time after the typing

        times.pauseRequested();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
        ASSERT_TRUE(recorder.waitForState("paused"));
        times.paused();
        QTest::qWait(2000); // a pause to find in the recording
        times.resumeRequested();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+F9")}));
        ASSERT_TRUE(recorder.waitForState("resumed"));
        times.resumed();
        QTest::qWait(1000);

        // A minimised target pauses by itself; restored, it resumes.
        times.pauseRequested();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowminimize"), terminal.window()}));
        ASSERT_TRUE(recorder.waitForState("paused"));
        times.paused();
        QTest::qWait(1000);
        times.resumeRequested();
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), terminal.window()}));
        ASSERT_TRUE(recorder.waitForState("resumed"));
        times.resumed();
        // Long enough to be kept.
        QTest::qWait(std::max<qint64>(0, 7000 - times.recordedSoFarMs()));

        ASSERT_TRUE(recorder.endRecording(times, [&] { return recorder.request("stop").startsWith("200"); }))
            << recorder.state().toStdString();

        const QString folder = onlySessionFolder(dataFolder, before);
        expectCompleteSessionFolder(folder, times);
        // Saved in the preview: queued for upload under the title given.
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
        const QString typed = typedLetters(QDir(folder).filePath(QStringLiteral("input-events.evt")));
        EXPECT_TRUE(typed.contains(QStringLiteral("hello"))) << typed.toStdString();
    }

    // Through the hot keys alone, as a user at the keyboard records the
    // window in front: start, pause, resume and stop.
    {
        const QStringList before = QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_TRUE(terminal.activate());
        const auto hotkey = [&](const char *key) {
            return recorder.xdotool({QStringLiteral("key"), QLatin1String(key)});
        };
        RecordingTimes times;
        times.startRequested();
        ASSERT_TRUE(hotkey("ctrl+F9"));
        ASSERT_TRUE(recorder.waitForState("started")) << recorder.state().toStdString();
        times.started();
        QTest::qWait(2000);
        times.pauseRequested();
        ASSERT_TRUE(hotkey("ctrl+F9"));
        ASSERT_TRUE(recorder.waitForState("paused"));
        times.paused();
        QTest::qWait(1000);
        times.resumeRequested();
        ASSERT_TRUE(hotkey("ctrl+F9"));
        ASSERT_TRUE(recorder.waitForState("resumed"));
        times.resumed();
        QTest::qWait(std::max<qint64>(0, 6000 - times.recordedSoFarMs()));
        ASSERT_TRUE(recorder.endRecording(times, [&] { return hotkey("ctrl+F10"); })) << recorder.state().toStdString();
        const QString folder = onlySessionFolder(dataFolder, before);
        expectCompleteSessionFolder(folder, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    // Through the capture-event library, by a program whose window is in
    // front: its start request names its process, whose window becomes the
    // target.
    {
        const QStringList before = QDir(dataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QProcess client;
        client.setProcessEnvironment(recorder.process().displayEnvironment());
        client.start(QStringLiteral(LIBRARY_WINDOW_CLIENT), {QStringLiteral("library recording")});
        ASSERT_TRUE(client.waitForStarted(10000));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 30000));
        const QByteArray ready = client.readLine().trimmed();
        ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
        const QString clientWindow = QString::fromLatin1(ready.mid(6));
        ASSERT_TRUE(recorder.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), clientWindow}));
        const auto command = [&](const char *line) {
            client.write(QByteArray(line) + '\n');
            if (!TestSupport::waitUntil([&] { return client.canReadLine(); }, 30000))
                return QByteArray();
            return client.readLine().trimmed();
        };

        RecordingTimes times;
        times.startRequested();
        ASSERT_EQ(command("start"), "start 0");
        ASSERT_TRUE(recorder.waitForState("started"));
        times.started();
        QTest::qWait(2500);
        times.pauseRequested();
        ASSERT_EQ(command("pause"), "pause 0");
        ASSERT_TRUE(recorder.waitForState("paused"));
        times.paused();
        QTest::qWait(1500);
        times.resumeRequested();
        ASSERT_EQ(command("resume"), "resume 0");
        ASSERT_TRUE(recorder.waitForState("resumed"));
        times.resumed();
        QTest::qWait(std::max<qint64>(0, 6000 - times.recordedSoFarMs()));
        ASSERT_TRUE(recorder.endRecording(times, [&] { return command("stop") == "stop 0"; }))
            << recorder.state().toStdString();
        client.closeWriteChannel();
        EXPECT_TRUE(client.waitForFinished(30000));
        const QString folder = onlySessionFolder(dataFolder, before);
        expectCompleteSessionFolder(folder, times);
        EXPECT_EQ(RecorderState::queuedTitle(folder), QLatin1String(RecorderState::SavedTitle));
    }

    QProcess stopper;
    ASSERT_TRUE(recorder.process().startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.process().process().waitForFinished(30000));

    // Every folder the recorder made, from the chosen data folder down, and
    // every file of the recordings is the user's alone.
    EXPECT_EQ(TestSupport::fileMode(data.filePath(QStringLiteral("Chosen"))), 0700);
    QDirIterator entries(dataFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    int files = 0;
    EXPECT_EQ(TestSupport::fileMode(dataFolder), 0700);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        files += entry.isFile() ? 1 : 0;
        EXPECT_EQ(TestSupport::fileMode(entry.filePath()), entry.isDir() ? 0700 : 0600) << entry.filePath().toStdString();
    }
    EXPECT_GT(files, 10);
}
