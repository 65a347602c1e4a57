// How quickly the preview shows frames of a long raw recording.
// Run with: scripts/bench preview [minutes]   (default 10)
//
// Writes a recording of screen-like 1280x800 content at 10 frames per second
// with the recorder's own raw video writer, then measures with the preview's
// decoder and frame cache, all in this one run:
//  - the reference: decoding one key interval sequentially (key frame plus
//    every difference frame up to the next key frame);
//  - a random seek: the time to show the frame at a random time coming from
//    elsewhere, as a ratio to the reference (goal: at most 1);
//  - playing across a cut: the time to show the first frame behind a cut and
//    the one after it, with the frame cache filled when the cut was made, as
//    a ratio to the reference; without a decode run this costs about two
//    sequential frames (goal: at most three sequential frame decodes);
//  - scrubbing: the playhead dragged along the timeline, forward and back,
//    with a frame asked for every 100 ms (10 frames per second); the share of
//    frames decoded within their 100 ms (goal: at least 95 %).

#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderRleDiff.h"
#include "ui/preview/FrameCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

constexpr int Width = 1280;
constexpr int Height = 800;
constexpr int Fps = 10;
constexpr qint64 FrameUs = 1000000 / Fps;

// A text editor: a static frame with a page of text that scrolls now and
// then, a caret that types a line, and a clock in the corner.
class ScreenScene
{
public:
    ScreenScene()
        : page(Width - 40, 4000, QImage::Format_RGB32)
    {
        page.fill(Qt::white);
        QPainter painter(&page);
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        const QString words = QStringLiteral(
            "the preview shows each frame of the raw video while the user scrubs the timeline and cuts segments ");
        for (int line = 0; line < 4000 / 18; ++line)
            painter.drawText(12, 16 + line * 18, words.mid((line * 13) % 40, 40 + (line * 7) % 50));
    }

    QImage frame(int index) const
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(QColor(60, 63, 70));
        QPainter painter(&image);
        painter.fillRect(0, 0, Width, 28, QColor(40, 44, 52));
        painter.setPen(Qt::white);
        painter.drawText(10, 19, QStringLiteral("notes.txt - Editor   %1:%2").arg(index / 600).arg(index / 10 % 60, 2, 10,
                                                                                                       QLatin1Char('0')));
        // The page scrolls by a few lines every 20 s.
        const int scroll = (index / 200) * 54 % (page.height() - Height);
        painter.drawImage(QPoint(20, 36), page, QRect(0, scroll, page.width(), Height - 44));
        // Typing: a growing bar of text on the current line and the caret.
        const int typed = index % 120;
        const int line = (index / 120) % 30;
        painter.fillRect(32, 40 + line * 18, typed * 8, 12, QColor(20, 20, 120));
        painter.fillRect(32 + typed * 8, 38 + line * 18, 2, 16, Qt::black);
        return image;
    }

private:
    QImage page;
};

void writeRecording(const QString &path, int frames)
{
    const ScreenScene scene;
    VideoEncoderRleDiff encoder(path, Fps);
    for (int i = 0; i < frames; ++i) {
        FrameInfo info;
        info.interval = PrecisionTimeStamp(FrameUs);
        info.region = QRect(0, 0, Width, Height);
        encoder.appendFrame(scene.frame(i), info);
    }
    encoder.finish();
}

TimeCode frameTime(int index)
{
    return TimeCode(uint64_t(index), Fps);
}

double showFrame(VideoDecoderRleDiff &decoder, int index)
{
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    QElapsedTimer timer;
    timer.start();
    decoder.getFrame(frameTime(index), image, info, error);
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char *goal, bool met, const QString &measured)
{
    std::printf("%-58s %-8s %s\n", goal, met ? "met" : "NOT MET", qPrintable(measured));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int frames = minutes * 60 * Fps;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("capture.rle"));
    std::printf("writing a %d min recording of %dx%d screen-like frames...\n", minutes, Width, Height);
    std::fflush(stdout);
    writeRecording(path, frames);

    VideoDecoderRleDiff decoder(path);
    if (decoder.errorCode() != ErrorCodes::NoError) {
        std::fprintf(stderr, "the recording does not open: %d\n", decoder.errorCode());
        return 1;
    }
    const std::vector<KeyFrameIndexEntry> &keys = decoder.keyFrameIndex();
    if (keys.size() < 3) {
        std::fprintf(stderr, "too few key frames\n");
        return 1;
    }

    // Reference: whole key intervals decoded sequentially.
    std::vector<double> intervalMs;
    std::vector<double> frameMs;
    for (size_t k = 1; k + 1 < keys.size() && intervalMs.size() < 12; k += std::max<size_t>(1, keys.size() / 12)) {
        const int first = int(keys[k].frameIndex);
        const int next = int(keys[k + 1].frameIndex);
        showFrame(decoder, first - 1); // positioned just before the key frame
        double total = 0;
        for (int i = first; i < next; ++i) {
            const double ms = showFrame(decoder, i);
            total += ms;
            frameMs.push_back(ms);
        }
        intervalMs.push_back(total);
    }
    const double keyIntervalMs = median(intervalMs);
    const double sequentialFrameMs = median(frameMs);
    const double framesPerKey = double(frames) / double(keys.size());

    // Random seeks, each from a far-away position.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> anyFrame(0, frames - 1);
    std::vector<double> seekMs;
    for (int i = 0; i < 40; ++i) {
        const int from = anyFrame(random);
        int to = anyFrame(random);
        if (std::abs(to - from) < 60)
            to = (from + frames / 2) % frames;
        showFrame(decoder, from);
        seekMs.push_back(showFrame(decoder, to));
    }
    const double seekRatio = median(seekMs) / keyIntervalMs;
    const double worstSeekRatio = *std::max_element(seekMs.begin(), seekMs.end()) / keyIntervalMs;

    // Cuts: each made once (caching the frame behind it), then played across.
    RawVideoEditList edits;
    FrameCache cache(&decoder);
    std::vector<std::pair<int, int>> cuts;
    for (int i = 0; i < 20; ++i) {
        const int start = 50 + (frames - 200) * i / 20 + anyFrame(random) % 40;
        const int length = 5 + anyFrame(random) % 90;
        cuts.emplace_back(start, start + length);
        edits.addSnip(frameTime(start), frameTime(start + length));
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        cache.frameAt(frameTime(start + length), image, info, &error, true);
    }
    std::vector<double> acrossCachedMs;
    std::vector<double> acrossUncachedMs;
    VideoDecoderRleDiff plain(path);
    for (const auto &[start, end] : cuts) {
        for (int withCache = 0; withCache < 2; ++withCache) {
            VideoDecoderRleDiff &target = withCache ? decoder : plain;
            showFrame(target, start - 2);
            showFrame(target, start - 1); // playing up to the cut
            // The preview draws each frame and lets go of it, as here.
            FrameInfo info;
            ErrorCodes::ErrorCode error = ErrorCodes::NoError;
            QElapsedTimer timer;
            timer.start();
            {
                QImage image;
                if (withCache)
                    cache.frameAt(frameTime(end), image, info, &error, false);
                else
                    target.getFrame(frameTime(end), image, info, error);
            }
            {
                QImage image;
                target.getFrame(frameTime(end + 1), image, info, error);
            }
            (withCache ? acrossCachedMs : acrossUncachedMs).push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const double acrossMs = median(acrossCachedMs);
    const double acrossRatio = acrossMs / keyIntervalMs;
    const double acrossFrames = acrossMs / sequentialFrameMs;

    // Scrubbing: 400 requests 100 ms apart, dragging forward in uneven steps
    // and now and then back.
    VideoDecoderRleDiff scrubber(path);
    int position = 0;
    int inTime = 0;
    const int requests = 400;
    std::uniform_int_distribution<int> step(1, 25);
    for (int i = 0; i < requests; ++i) {
        position += (i % 40 < 32) ? step(random) : -step(random);
        position = std::clamp(position, 0, frames - 1);
        if (showFrame(scrubber, position) <= 1000.0 / Fps)
            ++inTime;
    }
    const double scrubShare = double(inTime) / requests;

    std::printf("recording: %d frames, %zu key frames (one every %.1f frames)\n", frames, keys.size(), framesPerKey);
    std::printf("reference: one key interval decoded sequentially %.1f ms (median), one frame %.2f ms\n",
                keyIntervalMs, sequentialFrameMs);
    std::printf("random seek: median %.1f ms, worst %.1f ms\n", median(seekMs),
                *std::max_element(seekMs.begin(), seekMs.end()));
    std::printf("across a cut: %.2f ms with the frame cache, %.2f ms without (medians of %zu cuts)\n", acrossMs,
                median(acrossUncachedMs), cuts.size());
    report("seek: at most one key interval's decode", seekRatio <= 1.0,
           QStringLiteral("ratio %1 (worst %2)").arg(seekRatio, 0, 'f', 3).arg(worstSeekRatio, 0, 'f', 3));
    report("across a cut: no extra decode run (<= 3 frame decodes)", acrossFrames <= 3.0,
           QStringLiteral("ratio %1 to a key interval = %2 frame decodes")
               .arg(acrossRatio, 0, 'f', 3)
               .arg(acrossFrames, 0, 'f', 2));
    report("scrubbing at 10 frames per second keeps up (>= 95 %)", scrubShare >= 0.95,
           QStringLiteral("share in time %1").arg(scrubShare, 0, 'f', 3));
    return 0;
}
