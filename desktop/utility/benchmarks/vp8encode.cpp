// Encodes 300 frames of 1280x720 screen-like content (typing, a window drag,
// a scroll) at 10 frames per second through the recorder's colour conversion
// and VP8/WebM path, then the same frames with ffmpeg's libvpx encoder at the
// same settings from raw input, and prints both times, their ratio and the
// conversion's share of our time.
//
//   scripts/bench vp8encode [frames]
#include "benchmarks/FfmpegReference.h"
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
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

    // The conversion alone, over the same frames.
    vpx_image_t *yuv = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, width, height, 1);
    qint64 convertNs = 0;
    for (int i = 0; i < frames; ++i) {
        const QImage frame = readFrame(raw, i);
        QElapsedTimer timer;
        timer.start();
        convertRgb32ToI420(frame.constBits(), int(frame.bytesPerLine()), width, height,
                           yuv->planes[0], yuv->stride[0], yuv->planes[1], yuv->stride[1],
                           yuv->planes[2], yuv->stride[2]);
        convertNs += timer.nsecsElapsed();
    }
    vpx_img_free(yuv);

    // Our whole path: conversion, libvpx and the WebM writer.
    const QString ours = dir.filePath(QStringLiteral("ours.webm"));
    qint64 oursNs = 0;
    {
        VideoEncoderVPX encoder(ours, fps, readFrame(raw, 0));
        if (!encoder.isOk()) {
            std::fprintf(stderr, "encoder did not start\n");
            return 1;
        }
        for (int i = 0; i < frames; ++i) {
            const QImage frame = readFrame(raw, i);
            QElapsedTimer timer;
            timer.start();
            encoder.addFrame(frame);
            oursNs += timer.nsecsElapsed();
        }
        QElapsedTimer timer;
        timer.start();
        encoder.finish();
        oursNs += timer.nsecsElapsed();
    }

    const QString theirs = dir.filePath(QStringLiteral("ffmpeg.webm"));
    const FfmpegReference reference = encodeWithFfmpeg(raw.fileName(), width, height, fps, theirs);
    if (reference.elapsedNs < 0)
        return 1;
    const unsigned kbps = reference.kbps, threads = reference.threads;
    const qint64 ffmpegNs = reference.elapsedNs;

    const double oursS = double(oursNs) / 1e9, ffmpegS = double(ffmpegNs) / 1e9;
    std::printf("frames: %d at %dx%d, %d fps, %u kbit/s, %u threads\n", frames, width, height, fps, kbps, threads);
    std::printf("ours:   %.3f s (%.1f frames/s), %lld bytes\n", oursS, frames / oursS,
                static_cast<long long>(QFileInfo(ours).size()));
    std::printf("ffmpeg: %.3f s (%.1f frames/s), %lld bytes\n", ffmpegS, frames / ffmpegS,
                static_cast<long long>(QFileInfo(theirs).size()));
    std::printf("ratio ours/ffmpeg: %.3f (goal <= 1.0)\n", oursS / ffmpegS);
    std::printf("conversion: %.3f s, %.2f ms/frame, %.2f %% of our time (goal < 5 %%)\n", double(convertNs) / 1e9,
                double(convertNs) / 1e6 / frames, 100.0 * double(convertNs) / double(oursNs));
    return 0;
}
