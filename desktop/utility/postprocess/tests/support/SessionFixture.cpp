/*
 * Turns a Session description into the files of a recording folder, and works out from the same
 * description what a reader should find in them. write() produces the raw video and edit list,
 * then the event log and WAV when the session asks for them. frameStartTimes() repeats the frame
 * length rule that write() uses for its intervals, so the two must change together.
 * expectedFrames() and grabTimes() build on those start times.
 */
#include "SessionFixture.h"

#include "WavFiles.h"

#include "core/FrameInfo.h"
#include "core/InputEventLog.h"
#include "core/RawVideoEditList.h"
#include "core/VideoEncoderRleDiff.h"

#include <QDir>
#include <QImage>
#include <QtEndian>

#include <cmath>

namespace SessionFixture {

// Length of one frame. It goes with the rate of 10 given to the encoder and time codes, and with
// samplesPerFrame: 2205 samples at 22050 Hz last 100 ms.
constexpr int64_t frameUs = 100000;

QColor frameColour(int index)
{
    // Hues 6 degrees apart within red..green (0..150), alternating light and
    // dark: neighbours differ clearly and the first 25 frames are all distinct.
    const int hue = (index * 6) % 150;
    // Frame 25 comes back to hue 0 but is light where frame 0 is dark, so the first exact repeat
    // is frame 50.
    return QColor::fromHsv(hue, 230, index % 2 ? 250 : 140);
}

// With a grab delay of 5000 and a pause of 300000 after frame 1, the starts are 0, 105000 and
// 505000. Several pauses listed for one frame add up.
std::vector<int64_t> frameStartTimes(const Session &session)
{
    std::vector<int64_t> starts;
    int64_t t = 0;
    for (int i = 0; i < session.frameCount; ++i) {
        starts.push_back(t);
        t += frameUs + (i == 0 ? session.grabDelayUs : 0);
        for (const auto &[frame, extra] : session.pauseAfterFrame)
            if (frame == i)
                t += extra;
    }
    return starts;
}

std::vector<int64_t> grabTimes(const Session &session)
{
    std::vector<int64_t> grabs = frameStartTimes(session);
    // Later starts already contain the delay, so only the first needs moving. The check keeps
    // front() off an empty list.
    if (!grabs.empty())
        grabs.front() = session.grabDelayUs;
    return grabs;
}

QString audioFile(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("capture.wav"));
}

QString eventLogFile(const QString &folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("input-events.evt"));
}

QString write(const QString &folder, const Session &session)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QString rawPath = dir.absoluteFilePath(QStringLiteral("capture.rle"));
    {
        VideoEncoderRleDiff encoder(rawPath, 10);
        for (int i = 0; i < session.frameCount; ++i) {
            QImage image(session.frameSize, QImage::Format_RGB32);
            image.fill(frameColour(i));
            FrameInfo info;
            int64_t interval = frameUs + (i == 0 ? session.grabDelayUs : 0);
            int64_t pausedUs = 0;
            for (const auto &[frame, extra] : session.pauseAfterFrame)
                if (frame == i)
                    pausedUs += extra;
            // As the capture writes it: the frame grabbed before a pause
            // stands through it and is the one marked, then the pause is
            // reported. A long frame left unmarked reads back as a stall.
            info.interval = TimeUtils::PrecisionTimeStamp(interval + pausedUs);
            info.forceKey = pausedUs > 0;
            info.region = QRect(QPoint(0, 0), session.frameSize);
            // The cursor wanders over the region.
            info.cursorX = session.frameSize.width() / 4 + (i * 7) % (session.frameSize.width() / 2);
            // At the default width of 160, x stays within 40 to 119. The width must be at least 2,
            // as x is taken modulo half of it.
            info.cursorY = session.frameSize.height() / 2;
            encoder.appendFrame(image, info);
            // A pause of 300000 counts twice over: inside the frame's interval of 400000, and here
            // as paused time.
            if (pausedUs > 0)
                encoder.addPausedTime(TimeUtils::PrecisionTimeStamp(pausedUs));
        }
        encoder.finish();
    }

    RawVideoEditList edits;
    for (const RemovedSpan &span : session.edits) {
        const TimeUtils::TimeCode start(TimeUtils::PrecisionTimeStamp(span.startUs), 10);
        const TimeUtils::TimeCode end(TimeUtils::PrecisionTimeStamp(span.endUs), 10);
        if (span.pause)
            edits.addPause(start, end);
        else
            edits.addSnip(start, end);
    }
    // Saved even when the session has no edits.
    edits.saveToFile(dir.absoluteFilePath(QStringLiteral("raw_video_edits.txt")));

    if (session.writeEventLog) {
        InputEventLog log;
        log.openForWriting(eventLogFile(folder));
        // Event times are raw, so startTimeUs moves them onto the capture clock before scaling:
        // 250000 becomes 5250000 us, then ticks.
        const int64_t ticksPerUs = TimeUtils::ticksPerSecond() / 1000000;
        for (const MouseEvent &event : session.events)
            log.appendMouseEvent(event.type, (startTimeUs + event.rawTimeUs) * ticksPerUs,
                                 session.frameSize.width() / 2, session.frameSize.height() / 2);
        log.close();
    }

    if (!session.audioBlocks.empty()) {
        QByteArray samples(qsizetype(session.audioBlocks.size()) * samplesPerFrame * 2, '\0');
        // Runs on across blocks, silent ones included, so the tone's phase follows the position in
        // the file.
        int n = 0;
        for (bool tone : session.audioBlocks)
            for (int i = 0; i < samplesPerFrame; ++i, ++n) {
                const qint16 v = tone ? qint16(12000 * std::sin(2 * M_PI * 440.0 * n / 22050.0)) : 0;
                qToLittleEndian<qint16>(v, samples.data() + 2 * n);
            }
        WavFiles::write(audioFile(folder), WavFiles::mono16, samples);
    }
    return rawPath;
}

std::vector<int> expectedFrames(const Session &session)
{
    const std::vector<int64_t> starts = frameStartTimes(session);
    std::vector<int> frames;
    for (int i = 0; i < session.frameCount; ++i) {
        // Spans include their start and exclude their end: with plain 100 ms frames, 200000 to
        // 400000 removes frames 2 and 3 and keeps 4.
        bool removed = false;
        for (const RemovedSpan &span : session.edits)
            removed = removed || (starts[size_t(i)] >= span.startUs && starts[size_t(i)] < span.endUs);
        if (!removed)
            frames.push_back(i);
    }
    return frames;
}

// A run of 2 gives tone, tone, silence, silence, tone. run must not be zero, as it divides.
std::vector<bool> toneBlocks(int frames, int run)
{
    std::vector<bool> blocks;
    for (int i = 0; i < frames; ++i)
        blocks.push_back((i / run) % 2 == 0);
    return blocks;
}

} // namespace SessionFixture
