#pragma once

// The reference the VP8 benchmarks compare with: ffmpeg's libvpx encoding the
// same raw BGRA frames with the recorder's settings (good deadline, cpu-used
// 0, the scaled bit rate, the same threads and key-frame distance, no
// look-ahead).
#include "postprocess/VideoEncoderVPX.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <cstdio>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

struct FfmpegReference {
    unsigned kbps = 0;
    unsigned threads = 0;
    qint64 elapsedNs = -1; // -1: ffmpeg failed; its message went to stderr
};

inline FfmpegReference encodeWithFfmpeg(const QString &rawFile, int width, int height, int fps,
                                        const QString &output)
{
    FfmpegReference result;
    vpx_codec_enc_cfg_t defaults{};
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &defaults, 0);
    result.kbps = VideoEncoderVPX::scaledBitRate(defaults.rc_target_bitrate, defaults.g_w, defaults.g_h, width, height);
    result.threads = VideoEncoderVPX::encoderThreads(QThread::idealThreadCount());
    const QStringList args = {
        "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", QStringLiteral("%1x%2").arg(width).arg(height),
        "-r", QString::number(fps), "-i", rawFile, "-c:v", "libvpx", "-deadline", "good", "-cpu-used", "0",
        "-b:v", QStringLiteral("%1k").arg(result.kbps), "-threads", QString::number(result.threads),
        "-g", QString::number(defaults.kf_max_dist), "-lag-in-frames", "0", "-auto-alt-ref", "0", output};
    QProcess ffmpeg;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return result;
    }
    result.elapsedNs = timer.nsecsElapsed();
    return result;
}
