#include "postprocess/VideoEncoderVPX.h"

#include "core/ErrorLog.h"
#include "core/TimeUtils.h"
#include "core/UserOnlyFiles.h"
#include "core/VideoFactory.h"
#include "postprocess/Rgb32ToI420.h"
#include "postprocess/VpxSuspendSnapshot.h"
#include "postprocess/WebmWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sched.h>
#include <unistd.h>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

struct VpxEncoderState
{
    int32_t frameCount = 0;
    WebmWriterState writer;
    vpx_codec_ctx_t codec{};
    bool codecInitialised = false;
    bool footerAllowed = false;  // a header was written or a snapshot restored
    vpx_codec_enc_cfg_t config{};
    vpx_image_t *yuvImage = nullptr;
};

namespace {

constexpr uint32_t stateFileVersion = 1;
constexpr uint32_t finishedTrackUid = 1;
// The EBML magic at offset 0 and the Segment ID at offset 43 of every file we write.
const QByteArray ebmlMagic("\x1A\x45\xDF\xA3", 4);
const QByteArray segmentMagic("\x18\x53\x80\x67", 4);

QString errorDetail(vpx_codec_ctx_t &codec)
{
    const char *detail = vpx_codec_error_detail(&codec);
    return QString::fromUtf8(detail ? detail : vpx_codec_error(&codec));
}

bool readExactly(FILE *file, QByteArray &bytes, int64_t pos, int size)
{
    bytes.resize(size);
    return fseeko(file, off_t(pos), SEEK_SET) == 0
        && std::fread(bytes.data(), 1, size_t(size), file) == size_t(size);
}

} // namespace

VideoEncoderVPX::VideoEncoderVPX(const QString &fileName, int fps, const QImage &firstFrame)
    : outputFile(fileName)
{
    const QFileInfo info(fileName);
    if (fps == 0 && info.exists() && info.isFile())
        resume();
    else
        open(fps, firstFrame);
}

VideoEncoderVPX::~VideoEncoderVPX()
{
    finish();
}

void VideoEncoderVPX::registerFormat()
{
    registerVideoEncoder(VideoFormat::Vpx, [](const QString &fileName, int fps, const QImage &firstFrame) {
        return static_cast<VideoEncoderEx *>(new VideoEncoderVPX(fileName, fps, firstFrame));
    });
}

QString VideoEncoderVPX::stateFileName(const QString &videoFileName)
{
    return videoFileName + QStringLiteral(".state");
}

unsigned int VideoEncoderVPX::scaledBitRate(unsigned int defaultKbps, unsigned int defaultWidth,
                                            unsigned int defaultHeight, int width, int height)
{
    if (defaultWidth == 0 || defaultHeight == 0 || width <= 0 || height <= 0)
        return defaultKbps;
    const uint64_t kbps = uint64_t(defaultKbps) * uint64_t(height) * uint64_t(width) / defaultWidth / defaultHeight;
    return unsigned(std::clamp<uint64_t>(kbps, 1, 1000000));
}

unsigned int VideoEncoderVPX::encoderThreads(int idealThreadCount, double idleProcessors)
{
    const int threads = std::clamp(idealThreadCount, 1, 4);
    // libvpx's threads wait for one another's rows by spinning: a thread
    // without a processor of its own keeps the others spinning until it runs
    // again. On busy processors two threads took four to seven times the
    // processor time of one, and longer to finish.
    if (idleProcessors < 0)
        return unsigned(threads);
    return unsigned(std::clamp(int(std::lround(idleProcessors)), 1, threads));
}

double VideoEncoderVPX::idleProcessors(int windowMs)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    // Idle and total ticks of the allowed processors, each on its own.
    auto sample = [&allowed](std::map<int, std::pair<double, double>> &ticks) {
        QFile stat(QStringLiteral("/proc/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : stat.readAll().split('\n')) {
            // "cpuN user nice system idle iowait irq softirq steal ..."
            if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9')
                continue;
            const QList<QByteArray> fields = line.simplified().split(' ');
            const int cpu = fields[0].mid(3).toInt();
            if (fields.size() < 9 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
                continue;
            double all = 0;
            for (int i = 1; i <= 8; ++i)
                all += fields[i].toDouble();
            ticks[cpu] = {fields[4].toDouble() + fields[5].toDouble(), all};
        }
        return !ticks.empty();
    };
    std::map<int, std::pair<double, double>> before;
    std::map<int, std::pair<double, double>> after;
    if (!sample(before))
        return -1;
    QThread::msleep(unsigned(windowMs));
    if (!sample(after))
        return -1;
    double idle = 0;
    for (const auto &[cpu, ticks] : after) {
        const auto it = before.find(cpu);
        if (it == before.end())
            continue;
        const double total = ticks.second - it->second.second;
        if (total > 0)
            idle += std::clamp((ticks.first - it->second.first) / total, 0.0, 1.0);
    }
    return idle;
}

bool VideoEncoderVPX::open(int fps, const QImage &firstFrame)
{
    trace(QStringLiteral("Opening VP8 video %1").arg(outputFile));
    finish();
    state = std::make_unique<VpxEncoderState>();
    failedInARow = 0;

    // I420 needs whole 2 x 2 blocks: an odd last row or column is left out.
    const int w = firstFrame.width() & ~1;
    const int h = firstFrame.height() & ~1;
    if (fps <= 0 || w < 2 || h < 2) {
        reportError(QStringLiteral("Cannot start video %1 at %2 frames per second with frames of %3x%4")
                        .arg(outputFile).arg(fps).arg(firstFrame.width()).arg(firstFrame.height()),
                    false);
        finish();
        return false;
    }
    if (!allocateImage(unsigned(w), unsigned(h)))
        return false;

    state->writer = WebmWriterState();
    state->writer.file = openStdioFile(outputFile, "wb");
    if (!state->writer.file) {
        reportError(QStringLiteral("Failed to open file for write: %1").arg(outputFile), false);
        finish();
        return false;
    }
    opened = true;
    trace(QStringLiteral("Using VPX codec: %1").arg(QString::fromUtf8(webmApplicationName())));

    if (!loadDefaultConfig())
        return false;
    vpx_codec_enc_cfg_t &config = state->config;
    // A tenth of a second is enough to tell processors other programs keep
    // busy from idle ones, and little beside the encoding that follows.
    config.g_threads = encoderThreads(QThread::idealThreadCount(), idleProcessors(100));
    trace(QStringLiteral("VP8 encoder threads: %1").arg(config.g_threads));
    config.g_timebase.num = 1;
    config.g_timebase.den = fps;
    config.rc_target_bitrate = scaledBitRate(config.rc_target_bitrate, config.g_w, config.g_h, w, h);
    config.g_w = unsigned(w);
    config.g_h = unsigned(h);

    if (!writeWebmFileHeader(state->writer, config, vpx_rational{fps, 1})) {
        reportError(QStringLiteral("Failed to write video file: %1").arg(outputFile), false);
        abandon();
        return false;
    }
    state->footerAllowed = true;

    return startCodec(0);
}

bool VideoEncoderVPX::resume()
{
    trace(QStringLiteral("Resuming VP8 video %1").arg(outputFile));
    finish();
    state = std::make_unique<VpxEncoderState>();
    failedInARow = 0;

    FILE *file = openStdioFile(outputFile, "rb+");
    if (!file) {
        reportError(QStringLiteral("Failed to open file for write: %1").arg(outputFile), false);
        state.reset();
        return false;
    }
    state->writer.file = file;
    opened = true;

    // Until every check has passed the file is only read: a file we cannot
    // continue is left exactly as it was.
    auto refuse = [&](const QString &message) {
        reportError(message, false);
        std::fclose(file);
        if (state->codecInitialised)
            vpx_codec_destroy(&state->codec);
        if (state->yuvImage)
            vpx_img_free(state->yuvImage);
        state.reset();
        return false;
    };

    QByteArray bytes;
    if (fseeko(file, 0, SEEK_END) != 0)
        return refuse(QStringLiteral("Failed to find resume info in video: %1").arg(outputFile));
    const int64_t snapshotPos = int64_t(ftello(file)) - VpxSuspendSnapshot::byteSize;
    if (snapshotPos < 0 || !readExactly(file, bytes, snapshotPos, VpxSuspendSnapshot::byteSize))
        return refuse(QStringLiteral("Failed to find resume info in video: %1").arg(outputFile));
    VpxSuspendSnapshot snapshot;
    snapshot.fromBytes(bytes);
    QByteArray head;
    QString problem;
    if (!readExactly(file, head, 0, 47) || !head.startsWith(ebmlMagic) || head.mid(43, 4) != segmentMagic)
        problem = QStringLiteral("not a video file of ours");
    else if (snapshot.cueCount != 0)
        problem = QStringLiteral("cue count");
    else
        problem = snapshot.implausibility(snapshotPos);
    if (!problem.isEmpty())
        return refuse(QStringLiteral("Invalid resume info in video: %1 (%2)").arg(outputFile, problem));

    // The side file holds the same snapshot with the cue list of the part
    // written before the suspend. A missing or outdated one only loses those
    // cues; one that contradicts the video is refused.
    std::vector<WebmCueEntry> cues;
    QFile stateFile(stateFileName(outputFile));
    if (stateFile.open(QIODevice::ReadOnly)) {
        const QByteArray header = stateFile.read(8);
        const QByteArray copy = stateFile.read(VpxSuspendSnapshot::byteSize);
        if (header.size() == 8 && qFromLittleEndian<quint32>(header.constData()) == stateFileVersion
            && qFromLittleEndian<quint32>(header.constData() + 4) == uint32_t(VpxSuspendSnapshot::byteSize)
            && copy.size() == VpxSuspendSnapshot::byteSize) {
            VpxSuspendSnapshot stored;
            stored.fromBytes(copy);
            const uint32_t storedCues = stored.cueCount;
            stored.cueCount = 0;
            if (stored.toBytes() != snapshot.toBytes())
                return refuse(QStringLiteral("Resume info of %1 does not match %2")
                                  .arg(outputFile, stateFile.fileName()));
            stored.cueCount = storedCues;
            problem = stored.implausibility(snapshotPos);
            if (problem.isEmpty()) {
                const qint64 cueBytes = qint64(storedCues) * VpxSuspendSnapshot::cueEntrySize;
                const QByteArray entries = stateFile.read(cueBytes);
                if (entries.size() == cueBytes) {
                    cues = VpxSuspendSnapshot::cuesFromBytes(entries);
                    problem = stored.cueImplausibility(cues);
                }
            }
            if (!problem.isEmpty())
                return refuse(QStringLiteral("Invalid resume info in %1 (%2)").arg(stateFile.fileName(), problem));
        }
        stateFile.close();
    }

    // The encoder is made before anything is written: settings that pass the
    // checks above but that libvpx refuses leave both files as they were.
    // Until footerAllowed is set, finishing only closes the file.
    if (!loadDefaultConfig())
        return false;
    snapshot.restoreConfig(state->config);
    if (!allocateImage(state->config.g_w, state->config.g_h))
        return false;
    const vpx_codec_err_t initResult = vpx_codec_enc_init(&state->codec, vpx_codec_vp8_cx(), &state->config, 0);
    if (initResult != VPX_CODEC_OK) {
        // A failed start leaves the codec destroyed, with at most a fixed
        // detail text behind.
        const char *detail = state->codec.err_detail;
        return refuse(QStringLiteral("Encoder settings in the resume info of %1 are refused: %2")
                          .arg(outputFile, QString::fromUtf8(detail ? detail : vpx_codec_err_to_string(initResult))));
    }
    state->codecInitialised = true;
    state->frameCount = int32_t(snapshot.frameCount);

    snapshot.restoreWriter(state->writer);
    state->writer.cues = std::move(cues);
    if (fseeko(file, off_t(snapshotPos), SEEK_SET) != 0)
        return refuse(QStringLiteral("Failed to find resume info in video: %1").arg(outputFile));
    state->footerAllowed = true;
    if (stateFile.exists())
        stateFile.remove();
    trace(QStringLiteral("Using VPX codec: %1").arg(QString::fromUtf8(webmApplicationName())));
    return true;
}

// The set-up steps open() and resume() share. Each reports its failure and
// ends the run, so the caller only returns false.
bool VideoEncoderVPX::loadDefaultConfig()
{
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &state->config, 0) == VPX_CODEC_OK)
        return true;
    reportError(QStringLiteral("Failed to get VPX config"), false);
    finish();
    return false;
}

bool VideoEncoderVPX::allocateImage(unsigned width, unsigned height)
{
    state->yuvImage = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, width, height, 1);
    if (state->yuvImage)
        return true;
    reportError(QStringLiteral("Failed to allocate YUV image"), false);
    finish();
    return false;
}

// Starts the codec with state->config; frames are numbered on from frameCount.
bool VideoEncoderVPX::startCodec(int32_t frameCount)
{
    if (vpx_codec_enc_init(&state->codec, vpx_codec_vp8_cx(), &state->config, 0) != VPX_CODEC_OK) {
        reportError(QStringLiteral("Failed to initialize encoder"), false);
        finish();
        return false;
    }
    state->codecInitialised = true;
    state->frameCount = frameCount;
    return true;
}

void VideoEncoderVPX::addFrame(const QImage &frame)
{
    if (!state)
        return;
    const vpx_codec_enc_cfg_t &config = state->config;
    if (unsigned(frame.width() & ~1) != config.g_w || unsigned(frame.height() & ~1) != config.g_h) {
        reportError(QStringLiteral("Frame %1 of %2 is %3x%4, not %5x%6")
                        .arg(state->frameCount).arg(outputFile).arg(frame.width()).arg(frame.height())
                        .arg(config.g_w).arg(config.g_h),
                    false);
        finish();
        return;
    }
    const bool direct = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
        || frame.format() == QImage::Format_ARGB32_Premultiplied;
    const QImage image = direct ? frame : frame.convertToFormat(QImage::Format_RGB32);
    vpx_image_t *yuv = state->yuvImage;
    const int64_t convertStart = TimeUtils::performanceCounter();
    convertRgb32ToI420(image.constBits(), int(image.bytesPerLine()), int(config.g_w), int(config.g_h),
                       yuv->planes[VPX_PLANE_Y], yuv->stride[VPX_PLANE_Y],
                       yuv->planes[VPX_PLANE_U], yuv->stride[VPX_PLANE_U],
                       yuv->planes[VPX_PLANE_V], yuv->stride[VPX_PLANE_V]);
    conversion.addSample(TimeUtils::performanceCounter() - convertStart);
    encodeImage(yuv);
}

// Encodes one image (null drains the encoder) and writes its packets. A
// failure is reported and ends the run: the file is finished when it can be.
bool VideoEncoderVPX::encodeImage(const void *image)
{
    auto *img = static_cast<const vpx_image_t *>(image);
    const int fault = img && encodeFault ? encodeFault(state->frameCount) : VPX_CODEC_OK;
    const vpx_codec_err_t result = fault != VPX_CODEC_OK
        ? vpx_codec_err_t(fault)
        : vpx_codec_encode(&state->codec, img, state->frameCount, 1, 0, VPX_DL_GOOD_QUALITY);
    if (result != VPX_CODEC_OK) {
        // The frame is dropped (its number is given to the next one); only an
        // encoder that cannot go on ends the run.
        reportError(QStringLiteral("Failed to encode frame %1: %2")
                        .arg(state->frameCount)
                        .arg(fault != VPX_CODEC_OK ? QString::fromUtf8(vpx_codec_err_to_string(result))
                                                   : errorDetail(state->codec)),
                    false);
        if (!img || result == VPX_CODEC_MEM_ERROR || ++failedInARow >= maxFailedFrames)
            finish();
        return false;
    }
    failedInARow = 0;
    vpx_codec_iter_t iter = nullptr;
    while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(&state->codec, &iter)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        if (writeWebmBlock(state->writer, state->config, *packet))
            continue;
        if (state->writer.full) {
            reportError(QStringLiteral("Video %1 reached its size limit of 2 GiB at frame %2")
                            .arg(outputFile).arg(state->frameCount),
                        false);
            finish();
        } else {
            reportError(QStringLiteral("Failed to write video file: %1").arg(outputFile), false);
            abandon();
        }
        return false;
    }
    if (img)
        ++state->frameCount;
    return true;
}

bool VideoEncoderVPX::finish()
{
    if (!state)
        return false;
    if (state->codecInitialised) {
        WebmWriterState &writer = state->writer;
        // Nothing is held back with no frame lag; draining keeps any lag safe.
        if (state->config.g_lag_in_frames > 0 && writer.file && !writer.failed && !writer.full
            && vpx_codec_encode(&state->codec, nullptr, state->frameCount, 1, 0, VPX_DL_GOOD_QUALITY) == VPX_CODEC_OK) {
            vpx_codec_iter_t iter = nullptr;
            while (const vpx_codec_cx_pkt_t *packet = vpx_codec_get_cx_data(&state->codec, &iter)) {
                if (packet->kind == VPX_CODEC_CX_FRAME_PKT && !writeWebmBlock(writer, state->config, *packet))
                    break;
            }
        }
        if (vpx_codec_destroy(&state->codec) != VPX_CODEC_OK)
            reportError(QStringLiteral("Failed to destroy codec"), false);
        state->codecInitialised = false;
        if (conversion.count() > 0)
            writeToLog(conversion.toString());
    }
    WebmWriterState &writer = state->writer;
    // Complete only when the footer was written: a file without one cannot be played.
    bool complete = false;
    if (writer.file) {
        bool ok = !writer.failed;
        if (ok && state->footerAllowed) {
            // Matroska forbids a TrackUID of 0: the finished file names its
            // one track 1 (the header's provisional 0 is rewritten here).
            ok = writeWebmFileFooter(writer, finishedTrackUid);
            // A resumed run that wrote less than the old snapshot leaves no
            // trailing bytes behind the Segment.
            const off_t end = ok ? ftello(writer.file) : -1;
            ok = ok && end >= 0 && ftruncate(fileno(writer.file), end) == 0;
        }
        ok = (std::fclose(writer.file) == 0) && ok;
        writer.file = nullptr;
        if (!ok)
            reportError(QStringLiteral("Failed to write video file: %1").arg(outputFile), false);
        complete = ok && state->footerAllowed;
    }
    if (state->yuvImage)
        vpx_img_free(state->yuvImage);
    state.reset();
    return complete;
}

// Ends a run whose file can no longer be written: no footer is attempted.
void VideoEncoderVPX::abandon()
{
    if (!state)
        return;
    state->footerAllowed = false;
    state->writer.failed = true;
    finish();
}

void VideoEncoderVPX::suspend()
{
    if (!state)
        return;
    VpxSuspendSnapshot snapshot = VpxSuspendSnapshot::capture(uint32_t(state->frameCount), state->writer, state->config);
    if (state->codecInitialised && vpx_codec_destroy(&state->codec) != VPX_CODEC_OK)
        reportError(QStringLiteral("Failed to destroy codec"), false);
    state->codecInitialised = false;

    WebmWriterState &writer = state->writer;
    bool written = false;
    if (writer.file) {
        const uint32_t cueCount = snapshot.cueCount;
        snapshot.cueCount = 0;
        const QByteArray bytes = snapshot.toBytes();
        snapshot.cueCount = cueCount;
        const off_t end = ftello(writer.file);
        written = !writer.failed && end >= 0
            && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), writer.file) == size_t(bytes.size())
            && std::fflush(writer.file) == 0
            && ftruncate(fileno(writer.file), end + bytes.size()) == 0;
        written = (std::fclose(writer.file) == 0) && written;
        writer.file = nullptr;
        if (!written)
            reportError(QStringLiteral("Failed to write resume info to video: %1").arg(outputFile), false);
    }

    if (written) {
        QFile stateFile(stateFileName(outputFile));
        if (UserOnlyFiles::open(stateFile, QIODevice::WriteOnly | QIODevice::Truncate)) {
            QByteArray bytes(8, '\0');
            qToLittleEndian<quint32>(stateFileVersion, bytes.data());
            qToLittleEndian<quint32>(quint32(VpxSuspendSnapshot::byteSize), bytes.data() + 4);
            bytes += snapshot.toBytes();
            bytes += VpxSuspendSnapshot::cuesToBytes(writer.cues);
            if (stateFile.write(bytes) != bytes.size() || !stateFile.flush())
                reportError(QStringLiteral("Failed to write %1").arg(stateFile.fileName()), false);
        }
    }
    if (state->yuvImage)
        vpx_img_free(state->yuvImage);
    state.reset();
}

bool VideoEncoderVPX::isOk() const
{
    return state != nullptr;
}

QString VideoEncoderVPX::fileName() const
{
    return opened ? outputFile : QString();
}

int VideoEncoderVPX::frameCount() const
{
    return state ? state->frameCount : 0;
}

QSize VideoEncoderVPX::frameSize() const
{
    return state ? QSize(int(state->config.g_w), int(state->config.g_h)) : QSize(-1, -1);
}
