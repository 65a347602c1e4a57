// Encodes 300 frames of 1280x720 screen-like content (typing, a window drag,
// a scroll) at 10 frames per second through the recorder's colour conversion
// and VP8/WebM path, and the same frames with ffmpeg's libvpx encoder at the
// same settings into the same I420, alternating the two for several rounds;
// both read the frames from one raw file. Prints each round, the median ratio
// with its spread and, per goal, "met" or "NOT MET" on the medians of all
// rounds: our VP8 path at most 1.0 x ffmpeg, the colour conversion (timed
// inside the encoder, in the real path) under 5 % of it. Also, without a
// verdict, the conversion alone in each of its builds over the same frames.
// Exits 0 either way.
//
//   scripts/bench vp8encode [frames (300)] [rounds (5)]
#include "benchmarks/FfmpegReference.h"
#include "core/TimeUtils.h"
#include "postprocess/Rgb32ToI420.h"
#include "postprocess/VideoEncoderVPX.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

namespace {

constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 10;

const char *sampleText =
    "void PostProcessWorker::processFrame() { const QImage frame = decoder->nextFrame(); "
    "overlay.draw(frame, cursor); encoder->addFrame(frame); emit progress(++done, total); } ";

// Frame i of the session: an editor in which text is typed, a window dragged
// across it in the middle third and the editor scrolled in the last third.
QImage screenFrame(int i, int frames)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    QPainter p(&image);
    p.fillRect(0, height - 36, width, 36, QColor(20, 20, 24));  // task bar
    const QRect editor(60, 40, 900, 600);
    p.fillRect(editor, QColor(250, 250, 250));
    p.fillRect(editor.x(), editor.y(), editor.width(), 28, QColor(70, 90, 140));
    p.setPen(Qt::white);
    p.drawText(editor.x() + 10, editor.y() + 19, QStringLiteral("session.cpp - Editor"));

    const int typed = std::min(i, frames / 3) * 6;          // 6 characters per frame
    const int scroll = i > 2 * frames / 3 ? (i - 2 * frames / 3) * 4 : 0;  // pixels per frame
    p.setClipRect(editor.adjusted(0, 28, 0, 0));
    p.setPen(QColor(30, 30, 30));
    QFont font(QStringLiteral("Monospace"), 10);
    p.setFont(font);
    const QString text = QString::fromLatin1(sampleText).repeated(8);
    const int lineHeight = 16, columns = 100;
    const int totalChars = 2400 + typed;
    for (int line = 0; line * columns < totalChars; ++line) {
        const int y = editor.y() + 48 + line * lineHeight - scroll;
        if (y < editor.y() + 20 || y > editor.bottom() + lineHeight)
            continue;
        const int count = std::min(columns, totalChars - line * columns);
        p.drawText(editor.x() + 8, y, text.mid((line * columns) % (text.size() - columns), count));
    }
    p.setClipping(false);

    // A dialog dragged across the screen.
    const int dragStart = frames / 3, dragEnd = 2 * frames / 3;
    const int t = std::clamp(i, dragStart, dragEnd) - dragStart;
    const QRect dialog(700 - t * 4, 200 + t, 420, 260);
    p.fillRect(dialog.translated(4, 4), QColor(0, 0, 0, 60));
    p.fillRect(dialog, QColor(236, 236, 236));
    p.fillRect(dialog.x(), dialog.y(), dialog.width(), 26, QColor(90, 90, 110));
    p.setPen(Qt::black);
    p.drawText(dialog.adjusted(16, 40, -16, -60), Qt::TextWordWrap,
               QStringLiteral("Export the recording as video? The edited timeline is rendered with the mouse overlay."));
    p.fillRect(dialog.right() - 190, dialog.bottom() - 44, 80, 28, QColor(60, 120, 220));
    p.fillRect(dialog.right() - 100, dialog.bottom() - 44, 80, 28, QColor(200, 200, 200));
    return image;
}

QImage readFrame(QFile &raw, int index)
{
    QImage image(width, height, QImage::Format_RGB32);
    raw.seek(qint64(index) * width * height * 4);
    raw.read(reinterpret_cast<char *>(image.bits()), qint64(width) * height * 4);
    return image;
}

struct OurRun {
    double seconds = -1.0;        // wall seconds, -1 when the encoder failed
    double conversionSeconds = 0; // the conversion's share of them, as the encoder timed it
};

// Our whole path over the frames file: reading each frame, the conversion,
// libvpx and the WebM writer.
OurRun encodeOurs(QFile &raw, int frames, const QString &output)
{
    QElapsedTimer timer;
    timer.start();
    VideoEncoderVPX encoder(output, fps, readFrame(raw, 0));
    if (!encoder.isOk())
        return {};
    for (int i = 0; i < frames; ++i)
        encoder.addFrame(readFrame(raw, i));
    const PerformanceProbe &conversion = encoder.conversionProbe();
    const double conversionSeconds =
        double(conversion.mean()) * conversion.count() / double(TimeUtils::ticksPerSecond());
    encoder.finish();
    return {double(timer.nsecsElapsed()) / 1e9, conversionSeconds};
}

// The conversion alone over the frames file, in one build: milliseconds per
// frame, the frames read outside the timing.
double conversionAloneMs(QFile &raw, int frames, ConversionBuild build)
{
    std::vector<uint8_t> planes(std::size_t(width) * height * 3 / 2);
    uint8_t *y = planes.data(), *u = y + width * height, *v = u + width * height / 4;
    int64_t ticks = 0;
    for (int i = 0; i < frames; ++i) {
        const QImage frame = readFrame(raw, i);
        const int64_t start = TimeUtils::performanceCounter();
        convertRgb32ToI420With(build, frame.constBits(), int(frame.bytesPerLine()), width, height, y, width, u,
                               width / 2, v, width / 2);
        ticks += TimeUtils::performanceCounter() - start;
    }
    return 1000.0 * double(ticks) / double(TimeUtils::ticksPerSecond()) / frames;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // The raw input both encoders read, written before any timing.
    QFile raw(dir.filePath(QStringLiteral("input.bgra")));
    if (!raw.open(QIODevice::ReadWrite))
        return 1;
    for (int i = 0; i < frames; ++i) {
        const QImage frame = screenFrame(i, frames);
        raw.write(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
    }
    raw.flush();

    // The two sides alternate; both read the frames file.
    const QString ours = dir.filePath(QStringLiteral("ours.webm"));
    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.webm"));
    std::vector<double> ratios, ourTimes, ffmpegTimes, conversionShares, conversionMs;
    FfmpegReference reference;
    const LoadSample loadBefore = LoadSample::now();
    for (int r = 0; r < rounds; ++r) {
        double oursS = 0, ffmpegS = 0, convertS = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side + r) % 2 == 0) {
                const OurRun run = encodeOurs(raw, frames, ours);
                oursS = run.seconds;
                convertS = run.conversionSeconds;
            } else {
                reference = encodeWithFfmpeg(raw.fileName(), width, height, fps, theirs);
                ffmpegS = reference.elapsedNs < 0 ? -1.0 : double(reference.elapsedNs) / 1e9;
            }
        }
        if (oursS < 0 || ffmpegS < 0) {
            std::fprintf(stderr, "an encoder failed\n");
            return 1;
        }
        std::printf("  round %d: ours %.3f s (conversion %.3f s, %.1f %%), ffmpeg %.3f s, ratio %.3f\n", r + 1, oursS,
                    convertS, 100.0 * convertS / oursS, ffmpegS, oursS / ffmpegS);
        ratios.push_back(oursS / ffmpegS);
        conversionShares.push_back(100.0 * convertS / oursS);
        conversionMs.push_back(1000.0 * convertS / frames);
        ourTimes.push_back(oursS);
        ffmpegTimes.push_back(ffmpegS);
    }

    const RatioSpread ratio = spreadOf(ratios);
    const double oursS = spreadOf(ourTimes).median, ffmpegS = spreadOf(ffmpegTimes).median;
    std::printf("frames: %d at %dx%d, %d fps, %u kbit/s, %u threads, %d processors\n", frames, width, height, fps,
                reference.kbps, reference.threads, availableProcessors());
    std::printf("ours (median):   %.3f s (%.1f frames/s), %lld bytes\n", oursS, frames / oursS,
                static_cast<long long>(QFileInfo(ours).size()));
    std::printf("ffmpeg (median): %.3f s (%.1f frames/s), %lld bytes\n", ffmpegS, frames / ffmpegS,
                static_cast<long long>(QFileInfo(theirs).size()));
    std::printf("ratio ours/ffmpeg: median %.3f, spread %.3f..%.3f over %d rounds\n", ratio.median, ratio.low,
                ratio.high, rounds);
    const RatioSpread share = spreadOf(conversionShares), perFrame = spreadOf(conversionMs);
    std::printf("conversion in our path: median %.2f ms/frame (%.2f..%.2f), %.2f %% of the path (%.2f..%.2f) over %d rounds\n",
                perFrame.median, perFrame.low, perFrame.high, share.median, share.low, share.high, rounds);
    const bool avx2 = conversionBuildAvailable(ConversionBuild::Avx2);
    std::printf("conversion build in the path: %s\n", avx2 ? "AVX2" : "portable (SSE2 on x86-64)");
    const double portableMs = conversionAloneMs(raw, frames, ConversionBuild::Portable);
    if (avx2) {
        const double avx2Ms = conversionAloneMs(raw, frames, ConversionBuild::Avx2);
        std::printf("conversion alone (no verdict): AVX2 %.3f ms/frame, portable %.3f ms/frame, %.2fx\n", avx2Ms,
                    portableMs, portableMs / avx2Ms);
    } else {
        std::printf("conversion alone (no verdict): portable %.3f ms/frame\n", portableMs);
    }
    printGoal("VP8 path (conversion, libvpx, WebM) vs ffmpeg libvpx", ratio.median, 1.0, true);
    printGoal("colour conversion share of our VP8 path", share.median, 5.0, true, "%");
    printLoad(loadBefore);
    return 0;
}
