#pragma once

#include "core/PerformanceProbe.h"
#include "core/VideoEncoderEx.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct VpxEncoderState;

// Writes post-processed frames as VP8 video into a WebM file. Each frame is
// converted from 32-bit RGB to I420, encoded by libvpx and laid into the file
// by the WebM writer. A run can be suspended (a snapshot of the encoder and
// writer state is appended to the unfinished file and, with the cue list, kept
// in the side file "<file>.state") and continued later by an encoder made for
// the same file with a frame rate of 0.
// Used by one thread only (the post-process thread); takes no locks.
class VideoEncoderVPX : public VideoEncoderEx
{
public:
    // Resumes fileName when it is an existing regular file and fps is 0;
    // otherwise starts a new file sized after firstFrame (which is not encoded).
    VideoEncoderVPX(const QString &fileName, int fps, const QImage &firstFrame);
    ~VideoEncoderVPX() override;

    VideoEncoderVPX(const VideoEncoderVPX &) = delete;
    VideoEncoderVPX &operator=(const VideoEncoderVPX &) = delete;

    // Converts and encodes one frame. A frame the encoder refuses is dropped
    // and reported, and the run goes on; the run ends (the encoder is not OK
    // afterwards) on a wrong size, a write error, or when the encoder cannot
    // go on: out of memory, or maxFailedFrames refused in a row.
    void addFrame(const QImage &frame) override;

    static constexpr int maxFailedFrames = 8;
    // Replaces the call into libvpx, for tests: returns libvpx's error code
    // for the frame with the given number, 0 to encode it.
    using EncodeFault = std::function<int(int32_t frame)>;
    void setEncodeFault(EncodeFault fault) { encodeFault = std::move(fault); }
    bool finish() override;
    void suspend() override;
    bool isOk() const override;
    QString fileName() const override;
    int frameCount() const override;
    QSize frameSize() const override;

    static QString fileExtension() { return QStringLiteral("webm"); }
    // Makes createVideoEncoder build this writer for the WebM format number.
    static void registerFormat();
    static QString stateFileName(const QString &videoFileName);

    // The target bit rate in kbit/s for a frame size: libvpx's default rate
    // scaled from its default frame size, in 64-bit arithmetic.
    static unsigned int scaledBitRate(unsigned int defaultKbps, unsigned int defaultWidth,
                                      unsigned int defaultHeight, int width, int height);
    // Encoder threads: the ideal thread count clamped to 1..4, and no more
    // than the processors found idle (rounded, at least one) when that is
    // known (not negative).
    static unsigned int encoderThreads(int idealThreadCount, double idleProcessors = -1);
    // How many of the processors this thread may run on stood idle over the
    // next windowMs (from /proc/stat); -1 when that cannot be read.
    static double idleProcessors(int windowMs);

    // The time each frame's colour conversion took in addFrame; written to
    // the log when the run finishes.
    const PerformanceProbe &conversionProbe() const { return conversion; }

private:
    bool open(int fps, const QImage &firstFrame);
    bool resume();
    bool loadDefaultConfig();
    bool allocateImage(unsigned width, unsigned height);
    bool startCodec(int32_t frameCount);
    void abandon();
    bool encodeImage(const void *image);

    QString outputFile;
    bool opened = false;  // the file was opened once: fileName() reports it
    int failedInARow = 0;
    EncodeFault encodeFault;
    std::unique_ptr<VpxEncoderState> state;
    PerformanceProbe conversion{QStringLiteral("colour conversion performance")};
};
