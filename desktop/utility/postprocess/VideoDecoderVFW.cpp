/*
 * Decodes AVI video into RGB32 images. open() reads the stream's format, describes a 24-bit output
 * of the same size, looks for a decompressor that converts between the two and sizes both buffers.
 * Each readFrame() then takes one sample through the input buffer, the decompressor and the output
 * buffer into a new image. All of this lives in State, and a State without a decompressor means
 * the file could not be opened for decoding.
 */
#include "postprocess/VideoDecoderVFW.h"

#include "core/ErrorLog.h"
#include "core/VideoFactory.h"
#include "postprocess/AviFile.h"
#include "postprocess/BitmapInfoHeader.h"
#include "postprocess/VideoDecompressor.h"
#include "postprocess/VideoDecompressorRegistry.h"

#include <QImage>

#include <new>
#include <vector>

namespace {

// A frame buffer larger than this comes from a damaged header, not a screen.
constexpr qint64 MaxBufferBytes = qint64(1) << 28;

} // namespace

// Everything that belongs to one open file, so that close() can drop it in one step. lastFrame is
// the last frame tried; -1 makes the first read give frame 0.
struct VideoDecoderVFW::State
{
    AviFile aviFile;
    AviFile::StreamInfo streamInfo;
    std::unique_ptr<VideoDecompressor> decompressor;
    BitmapInfoHeader inputFormat;
    BitmapInfoHeader outputFormat;
    std::vector<uchar> inputBuffer;
    std::vector<uchar> outputBuffer;
    qint64 lastFrame = -1;

    ~State()
    {
        // open() drops a decompressor whose decompressBegin failed, so one still present here has
        // begun and is owed its decompressEnd.
        if (decompressor)
            decompressor->decompressEnd();
    }
};

VideoDecoderVFW::VideoDecoderVFW(const QString &fileName) : name(fileName)
{
    open();
}

// Defined here because State is incomplete in the header, and unique_ptr needs the full type to
// delete it.
VideoDecoderVFW::~VideoDecoderVFW() = default;

void VideoDecoderVFW::registerFormat()
{
    registerVideoDecoder(QStringLiteral("avi"), [](const QString &fileName) {
        return static_cast<VideoDecoder *>(new (std::nothrow) VideoDecoderVFW(fileName));
    });
}

// Each early return leaves state set but without a decompressor, which isOk() reports as not OK.
void VideoDecoderVFW::open()
{
    state = std::make_unique<State>();
    State &s = *state;
    if (!s.aviFile.open(name))
        return;
    s.streamInfo = s.aviFile.streamInfo();
    if (!BitmapInfoHeader::fromBytes(s.aviFile.format(), &s.inputFormat))
        return;

    // Whatever comes in, a 24-bit bitmap of the same size goes out. Its size
    // counts the rows' padding to 4 bytes, and the height's sign (top-down
    // rows) does not make it negative.
    s.outputFormat = s.inputFormat;
    s.outputFormat.biSize = BitmapInfoHeader::Size;
    s.outputFormat.biPlanes = 1;
    s.outputFormat.biBitCount = 24;
    s.outputFormat.biCompression = BitmapInfoHeader::UncompressedRgb;
    const qint64 outputBytes = s.outputFormat.paddedImageBytes();
    // A sample is read whole into the input buffer, so the largest sample
    // the file holds sizes it; the header's own image size (biSizeImage) is
    // only a claim.
    const qint64 inputBytes = s.aviFile.largestSampleBytes();
    // Checked before the buffers are allocated and before the cast below: the limit of 2^28 bytes
    // (256 MiB) fits a quint32.
    if (outputBytes <= 0 || outputBytes > MaxBufferBytes || inputBytes > MaxBufferBytes)
        return;
    s.outputFormat.biSizeImage = quint32(outputBytes);

    // The first entry that accepts both formats wins; if its decompressBegin then fails, no later
    // entry is tried.
    for (int index = 0; index < VideoDecompressorRegistry::count(); ++index) {
        std::unique_ptr<VideoDecompressor> candidate = VideoDecompressorRegistry::open(index);
        if (candidate && candidate->decompressQuery(s.inputFormat, s.outputFormat) == VideoDecompressor::Ok) {
            s.decompressor = std::move(candidate);
            break;
        }
    }
    if (!s.decompressor)
        return;
    if (s.decompressor->decompressBegin(s.inputFormat, s.outputFormat) != VideoDecompressor::Ok) {
        s.decompressor.reset();
        return;
    }
    s.inputBuffer.resize(size_t(inputBytes));
    s.outputBuffer.resize(size_t(outputBytes));
}

void VideoDecoderVFW::close()
{
    state.reset();
}

bool VideoDecoderVFW::isOk() const
{
    return state && state->decompressor;
}

double VideoDecoderVFW::frameRate() const
{
    if (!state || state->streamInfo.scale == 0)
        return -1.0;
    return double(state->streamInfo.rate / state->streamInfo.scale);
}

QSize VideoDecoderVFW::frameSize() const
{
    if (!state)
        return QSize(0, 0);
    return QSize(state->outputFormat.biWidth, int(state->outputFormat.rowCount()));
}

double VideoDecoderVFW::duration() const
{
    if (!state || state->streamInfo.rate == 0)
        return 0.0;
    return double(state->streamInfo.length / state->streamInfo.rate);
}

qint64 VideoDecoderVFW::frameCount() const
{
    return state ? qint64(state->streamInfo.length) : 0;
}

void VideoDecoderVFW::readFrame(QImage &image, ErrorCodes::ErrorCode *error)
{
    const auto fail = [error](ErrorCodes::ErrorCode code) {
        if (error)
            *error = code;
    };
    if (!isOk())
        return fail(ErrorCodes::ReaderNotOpen);
    State &s = *state;

    // Stepped before the read, so a frame that fails is passed over and the next call tries the
    // one after it.
    ++s.lastFrame;
    const qint64 read = s.aviFile.readSample(s.lastFrame, reinterpret_cast<char *>(s.inputBuffer.data()),
                                             qint64(s.inputBuffer.size()));
    if (read < 0) {
        reportError(QStringLiteral("Failed to read video stream at pos: %1").arg(s.lastFrame), false);
        return fail(ErrorCodes::FrameReadFailed);
    }
    // The byte count just read is passed, not the buffer's size: the buffer fits the largest
    // sample, and a shorter one leaves old bytes behind it.
    const int result = s.decompressor->decompress(s.inputBuffer.data(), read, s.outputBuffer.data(),
                                                  qint64(s.outputBuffer.size()));
    if (result != VideoDecompressor::Ok) {
        reportError(QStringLiteral("Failed to decompress frame, result: %1").arg(result), false);
        return fail(ErrorCodes::FrameDecompressFailed);
    }

    const BitmapInfoHeader &format = s.outputFormat;
    const qint64 rows = format.rowCount();
    const qint64 stride = format.rowStride();
    const qint64 convertible = qMin(rows, qint64(s.outputBuffer.size()) / stride);
    if (convertible < rows) {
        reportError(QStringLiteral("error reading frame, %1 of %2 lines read").arg(convertible).arg(rows), false);
        return fail(ErrorCodes::FrameIncomplete);
    }
    QImage frame(format.biWidth, int(rows), QImage::Format_RGB32);
    if (frame.isNull())
        return fail(ErrorCodes::FrameIncomplete);
    for (qint64 y = 0; y < rows; ++y) {
        // Bottom-up data holds the lowest row first: with 480 rows, image row 0 comes from buffer
        // row 479. Each row starts at a multiple of the stride, which skips the padding that the
        // pixel loop leaves unread.
        const uchar *src = s.outputBuffer.data() + (format.isTopDown() ? y : rows - 1 - y) * stride;
        auto *dst = reinterpret_cast<QRgb *>(frame.scanLine(int(y)));
        for (qint32 x = 0; x < format.biWidth; ++x, src += 3)
            dst[x] = qRgb(src[2], src[1], src[0]);
    }
    // Assigned only now, so that no error above disturbs the caller's image.
    image = frame;
    fail(ErrorCodes::NoError);
}

void VideoDecoderVFW::seekToFrame(qint64 frame)
{
    if (state)
        state->lastFrame = frame;
}

bool VideoDecoderVFW::atEnd() const
{
    // With 10 frames this is true once lastFrame is 9, whether by reading or by seeking.
    return !isOk() || state->lastFrame + 1 >= frameCount();
}
