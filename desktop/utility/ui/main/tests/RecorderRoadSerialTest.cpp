// The road a user takes, with the real recorder program started as ./run.sh
// starts it (a private display with a window manager, a tray and the sine
// microphone), signed in and pointed at the stand-in upload service over
// HTTPS, and driven only from outside as a user drives it: hot keys, typing,
// clicks and keys in the preview, the save dialog; a program's waypoint
// through the capture-event library. A recording of a terminal, cut and given
// a silence in the preview and saved under a title with spaces and non-ASCII
// letters, and a second one started while the first is being processed, both
// arrive at the service once, byte for byte the packages the recorder made,
// and what independent tools read from the first is what the user edited.
#include "core/ApplicationSettings.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"
#include "upload/tests/support/PackageArchiveCheck.h"
#include "upload/tests/support/StandInUploadService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;
const QString previewTitle = QStringLiteral("Vidorra Recording Preview");
const QString editorTitle = QStringLiteral("Vidorra Recording Editor");
// Spaces and letters outside ASCII, typed on a German keyboard (which has
// them all: xdotool would otherwise map each onto a spare key for a moment,
// and a program may read the key after the mapping is gone).
const QString firstTitle = QStringLiteral("Grüße aus Zürich für Öl");
const QString secondTitle = QStringLiteral("Second take");
const QString waypointName = QStringLiteral("ROADSIGN");
constexpr int FrameMs = 100; // the recorder's 10 frames a second

// The stored packages, read afresh from the settings file: one map of
// values per package, in the list's order.
QList<QVariantMap> storedPackages()
{
    QSettings settings(ApplicationSettings().fileName(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    QList<QVariantMap> packages;
    const int count = settings.beginReadArray(QStringLiteral("Packages/List"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        QVariantMap values;
        for (const QString &key : settings.childKeys())
            values.insert(key, settings.value(key));
        packages << values;
    }
    return packages;
}

QVariantMap storedPackage(const QString &title)
{
    for (const QVariantMap &package : storedPackages())
        if (package.value(QStringLiteral("title")).toString() == title)
            return package;
    return {};
}

// The recorder's windows as a user sees them, through xdotool on its display.
class Desktop
{
public:
    explicit Desktop(const RunShRecorder &recorder) : recorder(recorder) {}

    bool xdotool(const QStringList &arguments, QByteArray *output = nullptr) const
    {
        return recorder.runOnDisplay(QStringLiteral("xdotool"), arguments, output);
    }
    bool key(const QStringList &keys) const
    {
        return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
    }
    bool type(const QString &text) const
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), text});
    }
    // The first visible window of that exact name; empty when none.
    QString window(const QString &name) const
    {
        QByteArray windows;
        if (!xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')},
                     &windows))
            return QString();
        return QString::fromUtf8(windows).split(QLatin1Char('\n')).first().trimmed();
    }
    // The names of the visible windows, for a failure's message.
    std::string visibleNames() const
    {
        QByteArray windows;
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")},
                &windows);
        QStringList names;
        for (const QByteArray &id : windows.split('\n')) {
            QByteArray name;
            if (!id.isEmpty() && xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(id)}, &name))
                names << QString::fromUtf8(name).trimmed();
        }
        return names.join(QStringLiteral(" | ")).toStdString();
    }
    // A click at a point counted from the window's bottom right corner.
    bool clickFromBottomRight(const QString &window, int fromRight, int fromBottom) const
    {
        const QSize s = recorder.windowSize(window);
        if (s.width() < 400 || s.height() < 100)
            return false;
        return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window})
               && xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                           QString::number(s.width() - fromRight), QString::number(s.height() - fromBottom),
                           QStringLiteral("click"), QStringLiteral("1")});
    }

private:
    const RunShRecorder &recorder;
};

// The preview's bottom row ends with "Edit Audio/Video" (at least 158 pixels
// wide) and "Save and Upload" (at least 155), flush with the right edge.
constexpr int EditFromRight = 290;
constexpr int ButtonRowFromBottom = 25;

// The upload service's "complete" lines: the stored files, in order.
QStringList completedFiles(StandInUploadService &service)
{
    QStringList files;
    for (const QString &line : service.events())
        if (line.startsWith(QLatin1String("complete ")))
            files << line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1);
    return files;
}

// The raw and edited times (ms) of the waypoint that holds a value, and the
// pauses before it, from the recorder's raw and finished waypoint files.
struct WaypointTimes
{
    qint64 rawMs = -1;
    qint64 pausedBeforeMs = 0;
    double editedSeconds = -1.0;
};

// The timestamp attribute of the <waypoint> element that holds the value in
// one of its attributes (its own or a descendant's); empty when none does.
QString waypointTimestamp(const QString &path, const QString &value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader reader(&file);
    QString timestamp;
    int depth = 0, waypointDepth = -1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (reader.name() == QLatin1String("waypoint")) {
                waypointDepth = depth;
                timestamp = reader.attributes().value(QStringLiteral("timestamp")).toString();
            }
            if (waypointDepth > 0)
                for (const QXmlStreamAttribute &attribute : reader.attributes())
                    if (attribute.value() == value)
                        return timestamp;
        } else if (reader.isCharacters() && waypointDepth > 0 && reader.text().trimmed() == value) {
            return timestamp;
        } else if (reader.isEndElement()) {
            if (depth == waypointDepth)
                waypointDepth = -1;
            --depth;
        }
    }
    return QString();
}

// The raw recording's own events: when it paused and resumed, and when it stopped.
struct RawEvents
{
    QList<qint64> pauses, resumes;
    qint64 stop = -1;
};

RawEvents rawEvents(const QString &path)
{
    RawEvents events;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return events;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const qint64 time = reader.attributes().value(QStringLiteral("timestamp")).toLongLong();
        if (reader.name() == QLatin1String("recording-paused"))
            events.pauses << time;
        else if (reader.name() == QLatin1String("recording-resumed"))
            events.resumes << time;
        else if (reader.name() == QLatin1String("recording-stopped"))
            events.stop = time;
    }
    return events;
}

// Recorded time (pauses taken out) from the start to a raw time.
qint64 recordedUntil(const RawEvents &events, qint64 rawMs)
{
    qint64 recorded = rawMs;
    for (qsizetype i = 0; i < events.pauses.size(); ++i) {
        const qint64 pause = events.pauses[i];
        const qint64 resume = i < events.resumes.size() ? events.resumes[i] : events.stop;
        if (pause < rawMs)
            recorded -= std::min(resume, rawMs) - pause;
    }
    return recorded;
}

// The audio of an Ogg file as 16-bit mono samples at its own rate, by ffmpeg.
QVector<qint16> decodeAudio(const QString &path, int rate)
{
    QByteArray pcm;
    if (TestSupport::runProgram(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                 QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                                 QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-")},
                                &pcm)
        != 0)
        return {};
    QVector<qint16> samples(pcm.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return samples;
}

// Loudness (RMS, full scale 1) and pitch (by zero crossings) of a stretch.
struct Stretch
{
    double rms = 0.0;
    double frequency = 0.0;
};

Stretch measure(const QVector<qint16> &samples, int rate, double fromSeconds, double toSeconds)
{
    Stretch stretch;
    const qsizetype first = qsizetype(fromSeconds * rate);
    const qsizetype last = std::min<qsizetype>(samples.size(), qsizetype(toSeconds * rate));
    if (last - first < rate / 10)
        return stretch;
    double sum = 0.0;
    int crossings = 0;
    for (qsizetype i = first; i < last; ++i) {
        sum += double(samples[i]) * samples[i];
        if (i > first && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    stretch.rms = std::sqrt(sum / double(last - first)) / 32768.0;
    stretch.frequency = crossings / 2.0 / (double(last - first) / rate);
    return stretch;
}

double probeDuration(const QString &path)
{
    QByteArray output;
    if (TestSupport::runProgram(QStringLiteral("ffprobe"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                 QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                                &output)
        != 0)
        return -1.0;
    bool ok = false;
    const double seconds = output.trimmed().toDouble(&ok);
    return ok ? seconds : -1.0;
}

QString packageFile(const PackageArchiveCheck::Result &check, const QString &folder, const QString &suffix)
{
    for (const QString &entry : check.entries)
        if (entry.endsWith(suffix))
            return QDir(folder).filePath(entry);
    return QString();
}

} // namespace

TEST(RecorderRoadSerialTest, RecordingsEditedAndSavedByAUserArriveAtTheUploadServiceAsEdited)
{
    // Everything this needs is installed by scripts/install-deps and started
    // by scripts/test-env: a missing piece is a failure, not a reason to skip.
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    ASSERT_TRUE(TestSupport::hasSoundServer()) << "needs the test environment's sound server";
    for (const char *tool : {"curl", "xterm", "xdotool", "openbox", "ffmpeg", "ffprobe", "ogginfo", "unzip", "xmllint"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
    QElapsedTimer clock;
    clock.start();
    const RecorderState::LogOnFailure logOnFailure;

    // The service over HTTPS with a CA of this run, which the recorder is
    // told to trust; this user is signed in (the recorder restores it).
    StandInUploadService service;
    ASSERT_TRUE(service.start({}, true));
    ASSERT_TRUE(service.baseUrl().startsWith(QLatin1String("https://"))) << service.baseUrl().toStdString();
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString authority = scratch.filePath(QStringLiteral("ca.pem"));
    {
        QByteArray pem;
        for (const QSslCertificate &certificate : StandInUploadService::testCa())
            pem += certificate.toPem();
        ASSERT_FALSE(pem.isEmpty());
        ASSERT_TRUE(TestSupport::writeFile(authority, pem));
    }
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.remove(QStringLiteral("1.0/Packages"));
        settings.setValue(QStringLiteral("1.0/Options/localDataPath"), data.path());
        settings.setValue(QStringLiteral("1.0/Options/recordAudio"), true);
        // The packages stay on disk, to be compared with what arrived.
        settings.setValue(QStringLiteral("1.0/Options/keepLocalCopies"), true);
        settings.setValue(QStringLiteral("1.0/Web/Base"), service.baseUrl());
        settings.setValue(QStringLiteral("1.0/Web/Upload"), service.baseUrl());
        settings.setValue(QStringLiteral("1.0/Web/CaCertificates"), authority);
        // The terminal's shape is not the recording's: without this the hot
        // key asks first, and the question takes the terminal's place in
        // front while the recording starts.
        settings.setValue(QStringLiteral("1.0/Options/showAspectRatioDialog"), false);
    }

    RunShRecorder recorder(program, sourceDir);
    recorder.useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 90000)) << RecorderState::current(port).toStdString();
    const Desktop desktop(recorder);
    ASSERT_TRUE(recorder.runOnDisplay(QStringLiteral("setxkbmap"), {QStringLiteral("de")}));
    const auto waitForState = [&](const char *state) -> ::testing::AssertionResult {
        if (RecorderState::waitFor(port, QLatin1String(state), 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not " << state << " but " << RecorderState::current(port).toStdString()
                                             << "; windows: " << desktop.visibleNames();
    };

    // A program connected through the capture-event library, in the background.
    QProcess client;
    client.setProcessEnvironment(recorder.displayEnvironment());
    client.start(QStringLiteral(LIBRARY_WINDOW_CLIENT), {QStringLiteral("road program"), QStringLiteral("200x120")});
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 30000));
    const QByteArray ready = client.readLine().trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
    const QString clientWindow = QString::fromLatin1(ready.mid(6));
    const auto command = [&](const QString &line) {
        client.write(line.toUtf8() + '\n');
        if (!TestSupport::waitUntil([&] { return client.canReadLine(); }, 30000))
            return QString();
        return QString::fromUtf8(client.readLine().trimmed());
    };

    // The user's terminal, in front: the recording's target.
    TargetTerminal terminal(recorder);
    ASSERT_TRUE(terminal.start(QStringLiteral("http://127.0.0.1:%1").arg(port))) << terminal.error().toStdString();

    // The hot key starts, with the terminal in front (the question about the
    // terminal's shape is turned off above).
    const auto startWithHotKey = [&]() -> ::testing::AssertionResult {
        if (!terminal.activate() || !desktop.key({QStringLiteral("ctrl+F9")}))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (TestSupport::waitUntil([&] {
                const QString state = RecorderState::current(port);
                return state == QLatin1String("started") || state == QLatin1String("resumed");
            }, 60000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not started but " << RecorderState::current(port).toStdString()
                                             << "; windows: " << desktop.visibleNames();
    };

    // 1. Start with the hot key, type, pause and resume with it, a waypoint
    //    from the program, stop with the hot key.
    const QStringList foldersBefore = QDir(data.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(startWithHotKey());
    ASSERT_TRUE(desktop.type(QStringLiteral("echo on the road")));
    QTest::qWait(1500);
    ASSERT_TRUE(desktop.key({QStringLiteral("ctrl+F9")}));
    ASSERT_TRUE(waitForState("paused"));
    QTest::qWait(1500);
    ASSERT_TRUE(desktop.key({QStringLiteral("ctrl+F9")}));
    ASSERT_TRUE(waitForState("resumed"));
    QTest::qWait(1000);
    // The user turns to the program for a moment (a program's waypoints
    // count while it is in front), which reports what the user did there.
    ASSERT_TRUE(desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), clientWindow}));
    QTest::qWait(1500);
    ASSERT_EQ(command(QStringLiteral("waypoint ") + waypointName), QStringLiteral("waypoint ") + waypointName + " 0");
    QTest::qWait(1000);
    // Back in the terminal the recording goes on: once, with no second try
    // (a switch that paused it automatically ends as the terminal is in
    // front again); a few more seconds keep the recording well above the
    // shortest one kept.
    ASSERT_TRUE(terminal.activate());
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QString state = RecorderState::current(port);
        return state == QLatin1String("started") || state == QLatin1String("resumed");
    }, 15000)) << RecorderState::current(port).toStdString() << "; windows: " << desktop.visibleNames();
    QTest::qWait(4000);
    ASSERT_TRUE(desktop.key({QStringLiteral("ctrl+F10")}));

    // 2. In the preview: the editor; a cut of frames 10 to 20 (Delete); a
    //    silence over frames 20 to 30 of what remains (S); back to the preview.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !desktop.window(previewTitle).isEmpty(); }, 90000))
        << RecorderState::current(port).toStdString();
    const QString preview = desktop.window(previewTitle);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        if (desktop.window(editorTitle) == preview)
            return true;
        desktop.clickFromBottomRight(preview, EditFromRight, ButtonRowFromBottom);
        return TestSupport::waitUntil([&] { return desktop.window(editorTitle) == preview; }, 3000);
    }, 60000)) << "the editor did not open";
    const auto steps = [](const char *key, int count) { return QStringList(count, QLatin1String(key)); };
    ASSERT_TRUE(desktop.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), preview}));
    ASSERT_TRUE(desktop.key(steps("Right", 10) + QStringList{QStringLiteral("i")} + steps("Right", 10)
                            + QStringList{QStringLiteral("o"), QStringLiteral("Delete")}));
    ASSERT_TRUE(desktop.key(steps("Left", 60) + steps("Right", 20) + QStringList{QStringLiteral("i")} + steps("Right", 10)
                            + QStringList{QStringLiteral("o"), QStringLiteral("s")}));
    ASSERT_TRUE(desktop.key({QStringLiteral("alt+f")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desktop.window(previewTitle) == preview; }, 30000))
        << "still editing";
    const qint64 cutMs = 10 * FrameMs;
    const double silenceFrom = 2.0, silenceTo = 3.0;

    // 3. Saved under its title; the recorder is ready again at once.
    ASSERT_TRUE(RecorderState::waitForEnd(recorder, port, firstTitle)) << RecorderState::current(port).toStdString();
    QStringList folders = QDir(data.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &old : foldersBefore)
        folders.removeAll(old);
    ASSERT_EQ(folders.size(), 1) << folders.join(QLatin1Char(' ')).toStdString();
    const QString firstFolder = QDir(data.path()).filePath(folders.first());

    // 4. A second recording while the first is on its way.
    ASSERT_TRUE(startWithHotKey());
    const QString firstStateAtSecondStart = storedPackage(firstTitle).value(QStringLiteral("state")).toString();
    ASSERT_TRUE(desktop.type(QStringLiteral("echo again")));
    QTest::qWait(6000);
    ASSERT_TRUE(desktop.key({QStringLiteral("ctrl+F10")}));
    ASSERT_TRUE(RecorderState::waitForEnd(recorder, port, secondTitle)) << RecorderState::current(port).toStdString();
    EXPECT_NE(firstStateAtSecondStart, QStringLiteral("uploadComplete"));
    EXPECT_FALSE(firstStateAtSecondStart.isEmpty());

    // 5. Both are processed, assembled and uploaded without another step.
    ASSERT_TRUE(RecorderState::waitWhileProcessing([&] {
        const QList<QVariantMap> packages = storedPackages();
        return packages.size() == 2
               && std::all_of(packages.cbegin(), packages.cend(), [](const QVariantMap &package) {
                      return package.value(QStringLiteral("state")).toString() == QLatin1String("uploadComplete");
                  });
    })) << service.events().join(QLatin1Char('\n')).toStdString();
    const QVariantMap first = storedPackage(firstTitle);
    const QVariantMap second = storedPackage(secondTitle);
    ASSERT_FALSE(first.isEmpty()) << "the title did not arrive as typed: " << [] {
        QStringList titles;
        for (const QVariantMap &package : storedPackages())
            titles << package.value(QStringLiteral("title")).toString();
        return titles.join(QStringLiteral(" | ")).toStdString();
    }();
    ASSERT_FALSE(second.isEmpty());
    // The link the service returned, which the steps strip offers.
    for (const QVariantMap &package : {first, second})
        EXPECT_TRUE(package.value(QStringLiteral("tessalineUrl")).toString().startsWith(service.baseUrl()))
            << package.value(QStringLiteral("tessalineUrl")).toString().toStdString();

    // Each arrived once, byte for byte its package.zip. The service's line
    // for the last one can come after the recorder has seen it complete.
    TestSupport::waitUntil([&] { return completedFiles(service).size() >= 2; }, 30000);
    const QStringList events = service.events();
    EXPECT_EQ(events.filter(QRegularExpression(QStringLiteral("^address "))).size(), 2);
    const QStringList stored = completedFiles(service);
    ASSERT_EQ(stored.size(), 2) << events.join(QLatin1Char('\n')).toStdString();
    QSet<QString> arrived;
    for (const QString &file : stored)
        arrived << QString::fromLatin1(TestSupport::readFile(file).toBase64());
    for (const QVariantMap &package : {first, second}) {
        const QString zip = QDir(package.value(QStringLiteral("directoryPath")).toString())
                                .filePath(QStringLiteral("package.zip"));
        const QByteArray bytes = TestSupport::readFile(zip);
        ASSERT_FALSE(bytes.isEmpty()) << zip.toStdString();
        EXPECT_TRUE(arrived.contains(QString::fromLatin1(bytes.toBase64()))) << zip.toStdString();
    }
    EXPECT_EQ(QDir(first.value(QStringLiteral("directoryPath")).toString()).canonicalPath(),
              QDir(firstFolder).canonicalPath());

    // What independent tools read from the first: the archive, its manifest,
    // the video, the audio (unzip -t, xmllint, ffprobe, ogginfo).
    const QString firstZip = QDir(firstFolder).filePath(QStringLiteral("package.zip"));
    const QString unpacked = scratch.filePath(QStringLiteral("first"));
    const PackageArchiveCheck::Result check = PackageArchiveCheck::check(firstZip, unpacked);
    ASSERT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();
    EXPECT_EQ(check.values.value(QStringLiteral("title")), firstTitle);

    // The video lasts what the user kept: the recorded time less the cut,
    // and what the preview reported, within a frame.
    const RawEvents raw = rawEvents(QDir(firstFolder).filePath(QStringLiteral("waypoints_capture.xml")));
    ASSERT_GT(raw.stop, 0);
    ASSERT_GE(raw.pauses.size(), 1);
    const qint64 recordedMs = recordedUntil(raw, raw.stop);
    const double videoSeconds = probeDuration(packageFile(check, unpacked, QStringLiteral(".webm")));
    const double editedSeconds = first.value(QStringLiteral("duration")).toLongLong() / 1000.0;
    EXPECT_NEAR(videoSeconds, editedSeconds, FrameMs / 1000.0);
    // The recorder's own account of the recorded time runs from the start
    // request to the stop request; the video holds the frames captured in
    // between, which may begin and end some frames inside it.
    EXPECT_LE(videoSeconds, (recordedMs - cutMs) / 1000.0 + 2 * FrameMs / 1000.0) << "recorded " << recordedMs << " ms";
    EXPECT_GE(videoSeconds, (recordedMs - cutMs) / 1000.0 - 1.0) << "recorded " << recordedMs << " ms";

    // The microphone's tone, with the silence where it was inserted.
    const int rate = 22050;
    const QVector<qint16> audio = decodeAudio(packageFile(check, unpacked, QStringLiteral(".ogg")), rate);
    ASSERT_GT(audio.size(), rate * 5);
    EXPECT_NEAR(audio.size() / double(rate), editedSeconds, 0.5);
    const Stretch silence = measure(audio, rate, silenceFrom + 0.1, silenceTo - 0.1);
    EXPECT_LT(silence.rms, 0.01) << "no silence from " << silenceFrom << " s";
    for (const auto &[from, to] : {std::pair{silenceTo + 0.2, silenceTo + 1.2}, std::pair{editedSeconds - 1.5, editedSeconds - 0.5}}) {
        const Stretch tone = measure(audio, rate, from, to);
        EXPECT_GT(tone.rms, 0.05) << from << " s to " << to << " s";
        EXPECT_NEAR(tone.frequency, 440.0, 20.0) << from << " s to " << to << " s";
    }

    // The program's waypoint at its edited time: its recorded time less the
    // cut before it.
    const QString rawTime = waypointTimestamp(QDir(firstFolder).filePath(QStringLiteral("waypoints_capture.xml")), waypointName);
    const QString editedTime = waypointTimestamp(packageFile(check, unpacked, QStringLiteral("waypoints.xml")), waypointName);
    ASSERT_FALSE(rawTime.isEmpty());
    ASSERT_FALSE(editedTime.isEmpty()) << "the waypoint is missing from the package";
    const qint64 expectedMs = recordedUntil(raw, rawTime.toLongLong()) - cutMs;
    // The video pauses and cuts on frames: each pause's edges, the cut's and
    // the waypoint's own time are each known to a frame.
    const double tolerance = (raw.pauses.size() + 2) * FrameMs / 1000.0;
    EXPECT_NEAR(editedTime.toDouble(), expectedMs / 1000.0, tolerance)
        << "raw " << rawTime.toStdString() << "; the edit list:\n"
        << TestSupport::readFile(QDir(firstFolder).filePath(QStringLiteral("raw_video_edits.txt"))).constData();

    client.closeWriteChannel();
    EXPECT_TRUE(client.waitForFinished(30000));
    QProcess stopper;
    ASSERT_TRUE(recorder.startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(60000));
    EXPECT_TRUE(recorder.process().waitForFinished(60000));
    std::printf("the road took %.1f s\n", clock.elapsed() / 1000.0);

    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.remove(QStringLiteral("1.0/Packages"));
    settings.remove(QStringLiteral("1.0/Web"));
    settings.remove(QStringLiteral("1.0/Options/keepLocalCopies"));
}
