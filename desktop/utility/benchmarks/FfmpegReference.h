#pragma once

// The reference the VP8 benchmarks compare with: ffmpeg's libvpx encoding the
// same raw BGRA frames with the recorder's settings (good deadline, cpu-used
// 0, the scaled bit rate, the same threads and key-frame distance, no
// look-ahead) into the same pixel format, I420 (-pix_fmt yuv420p: without it
// ffmpeg keeps the alpha channel and encodes a second plane). ffmpeg reads
// its input from a file; the benchmarks count reading on their side too.
// Also the helpers both benchmarks use to alternate the two sides and to
// report medians, spreads and goals.
#include "benchmarks/ProcessorLoad.h"
#include "postprocess/VideoEncoderVPX.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

struct FfmpegReference {
    unsigned kbps = 0;
    unsigned threads = 0;
    qint64 elapsedNs = -1; // -1: ffmpeg failed; its message went to stderr
};

// background: run ffmpeg as the post-processor runs its encoding, in the
// batch scheduling class at a raised nice value, so that both sides get the
// same share of a busy machine.
inline FfmpegReference encodeWithFfmpeg(const QString &rawFile, int width, int height, int fps,
                                        const QString &output, int backgroundNice = 0)
{
    FfmpegReference result;
    vpx_codec_enc_cfg_t defaults{};
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &defaults, 0);
    result.kbps = VideoEncoderVPX::scaledBitRate(defaults.rc_target_bitrate, defaults.g_w, defaults.g_h, width, height);
    // As many threads as our encoder would take on these processors now.
    result.threads = VideoEncoderVPX::encoderThreads(QThread::idealThreadCount(), VideoEncoderVPX::idleProcessors(100));
    const QStringList args = {
        "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", QStringLiteral("%1x%2").arg(width).arg(height),
        "-r", QString::number(fps), "-i", rawFile, "-pix_fmt", "yuv420p", "-c:v", "libvpx", "-deadline", "good", "-cpu-used", "0",
        "-b:v", QStringLiteral("%1k").arg(result.kbps), "-threads", QString::number(result.threads),
        "-g", QString::number(defaults.kf_max_dist), "-lag-in-frames", "0", "-auto-alt-ref", "0", output};
    QProcess ffmpeg;
    if (backgroundNice > 0) {
        ffmpeg.setChildProcessModifier([backgroundNice] {
            sched_param param{};
            sched_setscheduler(0, SCHED_BATCH, &param);
            setpriority(PRIO_PROCESS, 0, backgroundNice);
        });
    }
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

// The median and the range of a set of ratios.
struct RatioSpread {
    double median = 0, low = 0, high = 0;
};

inline RatioSpread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

inline void printGoal(const char *goal, double measured, double limit, bool atMost, const char *unit = "x")
{
    const bool met = atMost ? measured <= limit : measured >= limit;
    std::printf("goal: %-62s %7.3f%s (%s %.2f%s): %s\n", goal, measured, unit, atMost ? "<=" : ">=", limit, unit,
                met ? "met" : "NOT MET");
}

// Restricts this thread, and the threads and processes it starts from now
// on, to the first count processors it may run on; returns the previous set.
inline cpu_set_t restrictToProcessors(int count)
{
    cpu_set_t previous;
    CPU_ZERO(&previous);
    sched_getaffinity(0, sizeof previous, &previous);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &previous)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof chosen, &chosen);
    return previous;
}

inline void restoreProcessors(const cpu_set_t &set)
{
    sched_setaffinity(0, sizeof set, &set);
}

inline int availableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}
