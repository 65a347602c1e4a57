#include "RecordingCheck.h"

#include "core/InputEventLog.h"
#include "core/KeyEventList.h"
#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QXmlStreamReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace RecordingCheck {

namespace {

// One frame of the recording (ten a second): how closely the files agree.
constexpr qint64 FrameMs = 100;

struct Pause
{
    qint64 startMs = 0;
    qint64 endMs = 0;
};

struct WavTone
{
    int sampleRate = 0;
    double seconds = -1.0;
    double frequency = 0.0;
    double peak = 0.0;
};

// The tone of a 16-bit mono PCM WAV file, by its zero crossings in its
// middle second; seconds stays -1 when there is no such file.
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
    if (tone.sampleRate <= 0)
        return tone;
    tone.seconds = double(count) / tone.sampleRate;
    if (count < tone.sampleRate)
        return tone;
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

struct RawWaypoints
{
    bool started = false;
    std::vector<Pause> pauses;
    qint64 stoppedMs = -1;
};

RawWaypoints readRecordingEvents(const QString &path)
{
    RawWaypoints events;
    QXmlStreamReader reader(TestSupport::readFile(path));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const qint64 time = reader.attributes().value(QStringLiteral("timestamp")).toLongLong();
        if (reader.name() == QLatin1String("recording-started"))
            events.started = time == 0;
        else if (reader.name() == QLatin1String("recording-paused"))
            events.pauses.push_back({time, -1});
        else if (reader.name() == QLatin1String("recording-resumed") && !events.pauses.empty())
            events.pauses.back().endMs = time;
        else if (reader.name() == QLatin1String("recording-stopped"))
            events.stoppedMs = time;
    }
    // A stop while paused ends the pause.
    if (!events.pauses.empty() && events.pauses.back().endMs < 0)
        events.pauses.back().endMs = events.stoppedMs;
    return events;
}

// What the recorder stored with the recording's package: the capture start
// (microseconds of the performance counter), the input events' origin.
struct StoredPackage
{
    qint64 rawStartUs = 0;
};

StoredPackage storedPackage(const QString &sessionFolder)
{
    const QString name = QDir(sessionFolder).dirName();
    StoredPackage stored;
    TestSupport::waitUntil([&] {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        const int count = settings.beginReadArray(QStringLiteral("1.0/Packages/List"));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            if (QDir(settings.value(QStringLiteral("directoryPath")).toString()).dirName() == name) {
                stored.rawStartUs = settings.value(QStringLiteral("rawStartTime")).toLongLong();
            }
        }
        return stored.rawStartUs != 0;
    }, 30000);
    return stored;
}

std::string describe(const std::vector<Pause> &pauses)
{
    std::string text;
    for (const Pause &pause : pauses)
        text += "[" + std::to_string(pause.startMs) + ", " + std::to_string(pause.endMs) + "] ";
    return text;
}

} // namespace

QStringList sessionFolders(const QString &dataDir)
{
    return QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

QString newSessionFolder(const QString &dataDir, const QStringList &before)
{
    QStringList folders = sessionFolders(dataDir);
    for (const QString &old : before)
        folders.removeAll(old);
    return folders.size() == 1 ? QDir(dataDir).filePath(folders.first()) : QString();
}

void expectFilesAgree(const QString &sessionFolder, const RecordingTimes &times)
{
    ASSERT_FALSE(sessionFolder.isEmpty()) << "no new session folder";
    const QDir dir(sessionFolder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$"))
                    .match(dir.dirName())
                    .hasMatch())
        << dir.dirName().toStdString();

    const StoredPackage package = storedPackage(sessionFolder);
    ASSERT_NE(package.rawStartUs, 0) << "the recording is not in the upload queue";

    // The raw video: its frames tile the raw timeline, pauses included.
    VideoDecoderRleDiff video(dir.filePath(QStringLiteral("tessaline_capture.rle")));
    ASSERT_TRUE(video.isOk()) << video.errorCode();
    EXPECT_DOUBLE_EQ(video.frameRate(), 10.0);
    qint64 rawUs = 0;
    for (qint64 i = 0; i < video.frameCount(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        video.readNextFrame(image, info, error);
        ASSERT_EQ(error, 0) << "frame " << i;
        // A key frame holds its exact time; the intervals read back are
        // rounded to the nominal one within 0.1 ms.
        if (info.isKeyFrame)
            rawUs = info.syncTime.toMicroseconds();
        rawUs += info.interval.toMicroseconds();
    }
    const qint64 rawMs = rawUs / 1000;
    EXPECT_NEAR(double(video.durationTimeCode().toMilliseconds()), double(rawMs), double(FrameMs));

    // The edit list's pauses and the raw waypoints' pauses and stop.
    const RawVideoEditList edits(dir.filePath(QStringLiteral("raw_video_edits.txt")));
    std::vector<Pause> editPauses;
    for (const EditInterval &interval : edits)
        if (interval.kind == EditInterval::Pause)
            editPauses.push_back({interval.start.toMilliseconds(), interval.end.toMilliseconds()});
    const RawWaypoints events = readRecordingEvents(dir.filePath(QStringLiteral("waypoints_capture.xml")));
    EXPECT_TRUE(events.started);
    ASSERT_GE(events.stoppedMs, 0) << "no recording-stopped in the raw waypoints";
    const std::string timeline = "raw video " + std::to_string(rawMs) + " ms, edit list pauses " + describe(editPauses)
                                 + ", waypoints pauses " + describe(events.pauses) + "stopped at "
                                 + std::to_string(events.stoppedMs) + " ms";
    SCOPED_TRACE(timeline);

    // One time for all files, to a frame: the raw video ends at the stop,
    // each pause of the edit list lies where the waypoints put it, the WAV
    // file holds the time between them.
    EXPECT_NEAR(double(rawMs), double(events.stoppedMs), double(FrameMs)) << "the raw video and the stop";
    // The list stores pauses on whole frames: a pause that begins and ends
    // within one frame (a user back in under a frame) leaves the list, and
    // the WAV file, without a cut; that frame simply stands longer.
    size_t listed = 0;
    for (size_t i = 0; i < events.pauses.size(); ++i) {
        const Pause &pause = events.pauses[i];
        const bool inList = listed < editPauses.size()
                            && std::abs(editPauses[listed].startMs - pause.startMs) <= FrameMs
                            && std::abs(editPauses[listed].endMs - pause.endMs) <= FrameMs;
        if (inList)
            ++listed;
        else
            EXPECT_LT(pause.endMs - pause.startMs, FrameMs) << "pause " << i << " is not in the edit list";
    }
    EXPECT_EQ(listed, editPauses.size()) << "the edit list holds a pause that the waypoints do not";

    // The WAV file leaves out the pauses as the edit list stores them (on its
    // frames), so that the sound stays with the picture after each of them.
    qint64 editPausedMs = 0;
    for (const Pause &pause : editPauses)
        editPausedMs += pause.endMs - pause.startMs;
    const WavTone tone = readTone(dir.filePath(QStringLiteral("tessaline_capture_audio.wav")));
    if (tone.seconds >= 0) {
        EXPECT_EQ(tone.sampleRate, 22050);
        EXPECT_NEAR(tone.seconds * 1000.0, double(events.stoppedMs - editPausedMs), double(FrameMs)) << "the WAV file";
        if (tone.seconds >= 1.0) {
            EXPECT_NEAR(tone.frequency, 440.0, 20.0);
            EXPECT_GT(tone.peak, 0.1);
        }
    }

    // The input events keep the same time: the key pressed before the stop
    // ("k") lies that far before the raw timeline's end.
    const qint64 startUs = package.rawStartUs;
    InputEventLog log;
    log.openForReading(dir.filePath(QStringLiteral("input-events.evt")), TimeUtils::PrecisionTimeStamp());
    ASSERT_TRUE(log.isOpenForReading());
    const KeyEventList keys(log, TimeUtils::PrecisionTimeStamp::fromMicroseconds(startUs));
    qint64 lastKeyMs = -1;
    for (const KeyEvent &key : keys.events()) {
        EXPECT_LE(key.downTime.toMicroseconds() / 1000, rawMs + FrameMs) << "a key pressed after the stop";
        if (key.hookRecord.vkCode == 'K')
            lastKeyMs = std::max<qint64>(lastKeyMs, key.downTime.toMicroseconds() / 1000);
    }
    if (times.hasKey()) {
        ASSERT_GE(lastKeyMs, 0) << "the key pressed before the stop is not in the input events";
        EXPECT_GE(lastKeyMs, rawMs - times.keyToStop().atMostMs - FrameMs) << "the key before the stop";
        EXPECT_LE(lastKeyMs, rawMs - times.keyToStop().atLeastMs + FrameMs) << "the key before the stop";
    }

    // And the span the test recorded, as closely as the test can see it.
    qint64 pausedMs = 0;
    for (const Pause &pause : events.pauses)
        pausedMs += pause.endMs - pause.startMs;
    const qint64 recordedMs = events.stoppedMs - pausedMs;
    EXPECT_EQ(int(events.pauses.size()), times.pauses());
    EXPECT_GE(rawMs, times.total().atLeastMs - FrameMs);
    EXPECT_LE(rawMs, times.total().atMostMs + FrameMs);
    EXPECT_GE(recordedMs, times.recorded().atLeastMs - FrameMs);
    EXPECT_LE(recordedMs, times.recorded().atMostMs + FrameMs);
    EXPECT_GE(pausedMs, times.paused().atLeastMs - FrameMs);
    EXPECT_LE(pausedMs, times.paused().atMostMs + FrameMs);
}

ForeignPixels foreignPixels(const QString &sessionFolder, const QRect &captured, const QRect &area, QRgb colour,
                            int tolerance)
{
    ForeignPixels result;
    VideoDecoderRleDiff video(QDir(sessionFolder).filePath(QStringLiteral("tessaline_capture.rle")));
    if (!video.isOk()) {
        result.error = QStringLiteral("the raw video cannot be read (%1)").arg(video.errorCode());
        return result;
    }
    const QRect inCapture = area.intersected(captured).translated(-captured.topLeft());
    for (qint64 i = 0; i < video.frameCount(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        video.readNextFrame(image, info, error);
        if (error != 0) {
            result.error = QStringLiteral("frame %1 cannot be read (%2)").arg(i).arg(error);
            return result;
        }
        ++result.frames;
        // The captured picture is scaled down into the frame (never up), its
        // shape kept, and centred between black bars. A few pixels at the
        // edges mix with their neighbours in the scaling.
        const double scale = std::min({double(image.width()) / double(captured.width()),
                                       double(image.height()) / double(captured.height()), 1.0});
        const double left = (double(image.width()) - double(captured.width()) * scale) / 2.0;
        const double top = (double(image.height()) - double(captured.height()) * scale) / 2.0;
        const QRect look = QRect(int(left + inCapture.x() * scale), int(top + inCapture.y() * scale),
                                 int(inCapture.width() * scale), int(inCapture.height() * scale))
                               .adjusted(3, 3, -3, -3)
                               .intersected(image.rect());
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        // A frame that stood for more than a second reads back in grey.
        const int grey = (11 * qRed(colour) + 16 * qGreen(colour) + 5 * qBlue(colour)) / 32;
        const auto near = [tolerance](QRgb p, int r, int g, int b) {
            return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance
                && std::abs(qBlue(p) - b) <= tolerance;
        };
        qint64 count = 0;
        for (int y = look.top(); y <= look.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            for (int x = look.left(); x <= look.right(); ++x) {
                const QRgb p = line[x];
                if (!near(p, qRed(colour), qGreen(colour), qBlue(colour)) && !near(p, grey, grey, grey))
                    ++count;
            }
        }
        if (count > result.worstCount) {
            result.worstCount = count;
            result.worstFrame = i;
            result.worstImage = rgb;
        }
    }
    return result;
}

} // namespace RecordingCheck
