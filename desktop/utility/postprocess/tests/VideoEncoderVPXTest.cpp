/*
 * Checks a VPx encoder that writes WebM, from its arithmetic up to whole files. Colour conversion,
 * bit rates and thread counts are compared with tables. File tests then feed the encoder numbered
 * synthetic pictures that can be made again later, so decoded output can be matched with its input
 * frame by frame. The encoder must have ended the file, by finish, destruction or a failed run,
 * before it is probed. Suspending instead leaves a snapshot at the end of the video and a side
 * file with the cues, and constructing with 0 frames per second picks the run up from them.
 */
#include "postprocess/VideoEncoderVPX.h"

#include "core/VideoFactory.h"
#include "postprocess/Rgb32ToI420.h"
#include "postprocess/VpxSuspendSnapshot.h"
#include "postprocess/WebmWriter.h"
#include "support/EbmlReader.h"
#include "support/MediaTools.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <vpx/vpx_codec.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

constexpr int width = 160;
constexpr int height = 120;

// Adds frames [from, to). The picture depends on the size and the number i, so a test that resumes
// must pass the next unused number for the comparison in expectPlayable to line up.
void encodeFrames(VideoEncoderVPX &encoder, int from, int to, int w = width, int h = height)
{
    for (int i = from; i < to; ++i)
        encoder.addFrame(MediaTools::syntheticFrame(w, h, i));
}

// Checks a finished file with the independent tools: frame count, size,
// container sanity and decoded quality against the input frames.
void expectPlayable(const QString &path, int frames, int w = width, int h = height)
{
    int probedWidth = 0, probedHeight = 0;
    EXPECT_EQ(MediaTools::ffprobeFrameCount(path, &probedWidth, &probedHeight), frames);
    // Clearing the lowest bit rounds down to even: 161 becomes 160, and 160 stays. I420 holds one
    // chroma sample for two pixels each way, so the encoder cuts odd sizes.
    EXPECT_EQ(probedWidth, w & ~1);
    EXPECT_EQ(probedHeight, h & ~1);
    QString reason;
    EXPECT_TRUE(MediaTools::mkvmergeAccepts(path, &reason)) << reason.toStdString();
    const auto decoded = MediaTools::decodeFrames(path, w & ~1, h & ~1);
    // The loop below indexes decoded by frame number, so a wrong count has to stop here. ASSERT
    // returns from this helper only; the calling test carries on.
    ASSERT_EQ(int(decoded.size()), frames);
    for (int i = 0; i < frames; ++i) {
        // The input loses its last odd column and row, as the encoded picture did, so that both
        // images have the same size.
        const QImage input = MediaTools::syntheticFrame(w, h, i).copy(0, 0, w & ~1, h & ~1);
        // The codec is lossy, so the pictures are held to a floor in decibels instead of equality.
        // Comparing by index also ties the order of the frames to the input.
        EXPECT_GE(MediaTools::psnr(input, decoded[size_t(i)]), 30.0) << "frame " << i;
    }
}

// The result points into the given vector, so it is usable only as long as that vector lives
// unchanged. It is null when there is no Segment at the top level.
const EbmlElement *segmentOf(const std::vector<EbmlElement> &top)
{
    for (const EbmlElement &e : top) {
        if (e.id == WebmIds::Segment)
            return &e;
    }
    return nullptr;
}

} // namespace

TEST(Rgb32ToI420Test, PrimaryColoursConvertWithTheFixedCoefficients)
{
    // White is pinned at 234, 127, 127, one below the nominal 235, 128, 128 of limited-range
    // video. A more exact formula would therefore fail here, as these are the values of the fixed
    // integer coefficients.
    struct Case
    {
        const char *name;
        int r, g, b;
        int y, u, v;
    } cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},
        {"white", 255, 255, 255, 234, 127, 127},
        {"red", 255, 0, 0, 81, 90, 239},
        {"green", 0, 255, 0, 144, 53, 34},
        {"blue", 0, 0, 255, 40, 239, 109},
    };
    for (const Case &c : cases) {
        const YuvPixel p = rgbToYuv(c.r, c.g, c.b);
        EXPECT_EQ(p.y, c.y) << c.name;
        EXPECT_EQ(p.u, c.u) << c.name;
        EXPECT_EQ(p.v, c.v) << c.name;

        // The same through the plane conversion of a uniform 4 x 2 image.
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(QColor(c.r, c.g, c.b));
        // Sizes for 4 x 2 pixels in I420: 8 luma samples, and 2 samples in each chroma plane, one
        // for each 2 x 2 block.
        uint8_t yPlane[8], uPlane[2], vPlane[2];
        convertRgb32ToI420(image.constBits(), int(image.bytesPerLine()), 4, 2, yPlane, 4, uPlane, 2, vPlane, 2);
        for (uint8_t y : yPlane)
            EXPECT_EQ(y, c.y) << c.name;
        // Index 1 is the second block, so this also shows that the conversion moves on past the
        // first one.
        EXPECT_EQ(uPlane[1], c.u) << c.name;
        EXPECT_EQ(vPlane[1], c.v) << c.name;
    }
}

TEST(Rgb32ToI420Test, ChromaIsTheTruncatedMeanOfEachBlockAndLumaStaysInPlace)
{
    // One 2 x 2 block of black, white, red and blue, beside a block of green,
    // in planes with padded strides.
    QImage image(4, 2, QImage::Format_RGB32);
    image.setPixelColor(0, 0, Qt::black);
    image.setPixelColor(1, 0, Qt::white);
    image.setPixelColor(0, 1, Qt::red);
    image.setPixelColor(1, 1, Qt::blue);
    image.setPixelColor(2, 0, Qt::green);
    image.setPixelColor(3, 0, Qt::green);
    image.setPixelColor(2, 1, Qt::green);
    image.setPixelColor(3, 1, Qt::green);
    // Zeroed planes with strides wider than the picture show up stray writes: the luma rows have 4
    // samples and 2 bytes of padding, the chroma rows 2 and 2.
    uint8_t yPlane[2 * 6] = {}, uPlane[4] = {}, vPlane[4] = {};
    convertRgb32ToI420(image.constBits(), int(image.bytesPerLine()), 4, 2, yPlane, 6, uPlane, 4, vPlane, 4);
    const uint8_t expectedY[12] = {16, 234, 144, 144, 0, 0, 81, 40, 144, 144, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(yPlane[i], expectedY[i]) << i;
    // The U sum is 584, which gives exactly 146. The V sum on the next line is 603, or 150.75 as a
    // mean, so only V tells truncation to 150 from rounding to 151.
    EXPECT_EQ(uPlane[0], (128 + 127 + 90 + 239) >> 2);
    EXPECT_EQ(vPlane[0], (128 + 127 + 239 + 109) >> 2);
    EXPECT_EQ(uPlane[1], 53);
    EXPECT_EQ(vPlane[1], 34);
    // The first padding byte after the two chroma samples must still be zero.
    EXPECT_EQ(uPlane[2], 0);
}

// The plane conversion, vectorised, against the per-pixel formula on a table
// of colours: every mix of channel values near the ends, the middle and the
// rounding edges, in 2 x 2 blocks of differing colours, at widths that leave
// partial vectors at the row ends.
TEST(Rgb32ToI420Test, PlanesMatchTheFormulaOnATableOfColours)
{
    // 16 levels for each of three channels make 4096 colours.
    const int levels[] = {0, 1, 2, 15, 16, 37, 64, 127, 128, 129, 200, 235, 240, 253, 254, 255};
    std::vector<QRgb> colours;
    for (int r : levels)
        for (int g : levels)
            for (int b : levels)
                colours.push_back(qRgb(r, g, b));
    // This width, and the height below, hide the constants of the same names at the top.
    for (const int width : {2, 30, 66, 258}) {
        // Divides rounding up, so that there are at least as many pixels as colours, then makes
        // the height even for whole blocks. Width 30 needs 137 rows and gets 138.
        const int rows = int((colours.size() + std::size_t(width) - 1) / std::size_t(width));
        const int height = rows + rows % 2;
        QImage image(width, height, QImage::Format_RGB32);
        // The table index moves by 13 for a step right and by 7 for a step down, and wraps at the
        // end. The first block takes entries 0, 13, 7 and 20.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) // neighbours in a block differ
                image.setPixel(x, y, colours[(std::size_t(y) * 7 + std::size_t(x) * 13) % colours.size()]);
        // Strides that exceed the row length, 33 and 20 at width 30, make a conversion that
        // assumes tightly packed rows fail.
        const int yStride = width + 3, cStride = width / 2 + 5;
        std::vector<uint8_t> yPlane(std::size_t(yStride * height)), uPlane(std::size_t(cStride * height / 2)),
            vPlane(uPlane.size());
        convertRgb32ToI420(image.constBits(), int(image.bytesPerLine()), width, height, yPlane.data(), yStride,
                           uPlane.data(), cStride, vPlane.data(), cStride);
        // Holds the largest difference over the three planes, so a broken loop gives one failure
        // per width instead of thousands.
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const QRgb c = image.pixel(x, y);
                const int expected = rgbToYuv(qRed(c), qGreen(c), qBlue(c)).y;
                worst = std::max(worst, std::abs(yPlane[std::size_t(y * yStride + x)] - expected));
            }
        }
        for (int y = 0; y < height; y += 2) {
            for (int x = 0; x < width; x += 2) {
                // The expected chroma converts each of the four pixels first and then takes the
                // truncated mean. Averaging the colours before converting could give other values.
                int u = 0, v = 0;
                for (const QPoint p : {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)}) {
                    const QRgb c = image.pixel(p);
                    const YuvPixel pixel = rgbToYuv(qRed(c), qGreen(c), qBlue(c));
                    u += pixel.u;
                    v += pixel.v;
                }
                const std::size_t at = std::size_t((y / 2) * cStride + x / 2);
                worst = std::max({worst, std::abs(uPlane[at] - (u >> 2)), std::abs(vPlane[at] - (v >> 2))});
            }
        }
        // The loops compute the formula itself: not even the one step the
        // conversion may differ by.
        EXPECT_EQ(worst, 0) << "width " << width;
    }
}

TEST(VideoEncoderVPXConfigTest, BitRateAndThreads)
{
    // The rate grows with the picture area and drops the fraction: 256 * (1280 * 800) / (320 *
    // 240) is 3413.33, hence 3413.
    EXPECT_EQ(VideoEncoderVPX::scaledBitRate(256, 320, 240, 1280, 800), 3413u);
    EXPECT_EQ(VideoEncoderVPX::scaledBitRate(256, 320, 240, 1280, 720), 3072u);
    EXPECT_EQ(VideoEncoderVPX::scaledBitRate(256, 320, 240, 320, 240), 256u);
    // The product passes 32 bits here.
    EXPECT_EQ(VideoEncoderVPX::scaledBitRate(256, 320, 240, 16384, 16384), 894784u);

    // Zero and negative processor counts still give one thread, and the count is capped at 4.
    const std::pair<int, unsigned> threads[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 4}, {8, 4}};
    for (auto [ideal, expected] : threads)
        EXPECT_EQ(VideoEncoderVPX::encoderThreads(ideal), expected) << ideal;
    // Busy processors leave fewer threads; idle ones never more than above.
    const struct
    {
        int ideal;
        // The rows fit an idle count rounded to the nearest whole number, 2.6 to 3 and 1.4 to 1,
        // that is kept between 1 and the limit from ideal. A negative value leaves that limit as
        // it is, so {4, -1.0} gives 4.
        double idle;
        unsigned expected;
    } loaded[] = {{8, 7.6, 4}, {8, 2.6, 3}, {8, 0.1, 1}, {2, 2.0, 2}, {2, 1.6, 2}, {2, 1.4, 1}, {2, 0.0, 1},
                  {1, 8.0, 1}, {4, -1.0, 4}};
    for (const auto &c : loaded)
        EXPECT_EQ(VideoEncoderVPX::encoderThreads(c.ideal, c.idle), c.expected) << c.ideal << " " << c.idle;
}

// A processor that another thread keeps busy is not counted idle, and only
// the processors this thread may run on are counted.
TEST(VideoEncoderVPXConfigTest, AProcessorKeptBusyIsNotCountedIdle)
{
    // Kept so that the affinity of the test thread can be put back at the end.
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    int cpu = 0;
    // Takes the first processor this thread may use. Processor 0 can be outside the mask, for
    // example in a container.
    while (!CPU_ISSET(cpu, &original))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // Must succeed before the busy thread starts: a return from here on with that thread still
    // joinable would end the process.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        // The spinning thread shares the one processor that this thread is allowed, so the
        // measurement has no other processor to find idle.
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        // Relaxed order is enough, since the flag only ends the loop and guards no other data.
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    const double idle = VideoEncoderVPX::idleProcessors(300);
    stop = true;
    busy.join();
    // Without this, later tests in the same process would stay on a single processor.
    sched_setaffinity(0, sizeof original, &original);
    EXPECT_GE(idle, 0.0);
    // One permitted processor bounds the sensible result by 1. Kept busy it should be near 0, and
    // half a processor leaves room for scheduling noise.
    EXPECT_LT(idle, 0.5);
}

// GoogleTest makes a new fixture object for each test, so each one has its own folder, which
// QTemporaryDir removes along with its contents.
class VideoEncoderVPXTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("post-processed.webm");
    }

    // Encodes frames [0, n) and suspends.
    void encodeAndSuspend(int n)
    {
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        ASSERT_TRUE(encoder.isOk());
        encodeFrames(encoder, 0, n);
        ASSERT_EQ(encoder.frameCount(), n);
        encoder.suspend();
        // A suspended encoder is closed, and its destruction right after this must leave the
        // snapshot in place, since the tests resume from the file later.
        EXPECT_FALSE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 0);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(VideoEncoderVPXTest, EncodedFileIsReadByIndependentTools)
{
    {
        // The picture given here supplies the frame size and is not encoded: after 40 added frames
        // the count is 40, not 41.
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        ASSERT_TRUE(encoder.isOk());
        EXPECT_EQ(encoder.fileName(), path);
        EXPECT_EQ(encoder.frameSize(), QSize(width, height));
        encodeFrames(encoder, 0, 40);
        EXPECT_EQ(encoder.frameCount(), 40);
        encoder.finish();
        EXPECT_FALSE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 0);
        EXPECT_EQ(encoder.frameSize(), QSize(-1, -1));
    }
    expectPlayable(path, 40);

    // Blocks are 100 ms apart at 10 frames per second.
    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(TestSupport::readFile(path), top));
    const EbmlElement *segment = segmentOf(top);
    ASSERT_NE(segment, nullptr);
    // The duration includes the time the last frame is shown: 40 frames of 100 ms make 4000,
    // although the last one starts at 3900.
    EXPECT_EQ(segment->child(WebmIds::Info)->child(WebmIds::Duration)->toFloat(), 4000.0);
    EXPECT_EQ(segment->all(WebmIds::Cluster).front()->child(WebmIds::Timecode)->toUnsigned(), 0u);
    // Matroska forbids a TrackUID of 0.
    EXPECT_EQ(segment->child(WebmIds::Tracks)->child(WebmIds::TrackEntry)->child(WebmIds::TrackUid)->toUnsigned(), 1u);
}

TEST_F(VideoEncoderVPXTest, FactoryMakesTheWebmWriterOnceRegistered)
{
    // Registration has to come before the factory is asked for this format.
    VideoEncoderVPX::registerFormat();
    ASSERT_EQ(videoFileExtension(VideoFormat::Vpx), VideoEncoderVPX::fileExtension());
    std::unique_ptr<VideoEncoderEx> encoder(
        createVideoEncoder(path, 10, MediaTools::syntheticFrame(width, height, 0), VideoFormat::Vpx));
    ASSERT_NE(encoder, nullptr);
    ASSERT_TRUE(encoder->isOk());
    // The post-processor draws on this canvas format.
    for (int i = 0; i < 4; ++i)
        encoder->addFrame(MediaTools::syntheticFrame(width, height, i)
                              .convertToFormat(imageFormatForVideoFormat(VideoFormat::Vpx)));
    // Destruction through the base class pointer has to finish the file before it is probed.
    encoder.reset();
    expectPlayable(path, 4);
}

TEST_F(VideoEncoderVPXTest, DestroyingAnOpenEncoderFinishesTheFile)
{
    {
        // The inner scope ends the encoder, without a call to finish, before the file is read.
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        encodeFrames(encoder, 0, 5);
    }
    expectPlayable(path, 5);
}

TEST_F(VideoEncoderVPXTest, OddFrameSizesAreCutToEven)
{
    {
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width + 1, height + 1, 0));
        ASSERT_TRUE(encoder.isOk());
        // The encoder reports the cut size, 160 x 120, yet goes on taking frames of the full 161 x
        // 121 it was started with.
        EXPECT_EQ(encoder.frameSize(), QSize(width, height));
        encodeFrames(encoder, 0, 6, width + 1, height + 1);
        EXPECT_TRUE(encoder.isOk());
    }
    expectPlayable(path, 6, width + 1, height + 1);
}

TEST_F(VideoEncoderVPXTest, AFrameTheEncoderRefusesIsDroppedAndTheRunGoesOn)
{
    {
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        int calls = 0;
        // The fourth frame submitted is refused once.
        encoder.setEncodeFault([&calls](int32_t) { return ++calls == 4 ? VPX_CODEC_ERROR : VPX_CODEC_OK; });
        encodeFrames(encoder, 0, 8);
        EXPECT_TRUE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 7);
        // A dropped frame does not count as a failure of the file.
        EXPECT_TRUE(encoder.finish());
    }
    EXPECT_EQ(MediaTools::ffprobeFrameCount(path), 7);
    const auto decoded = MediaTools::decodeFrames(path, width, height);
    ASSERT_EQ(decoded.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        // Skips the refused input 3: decoded frames 0 to 2 match inputs 0 to 2, and decoded 3 to 6
        // match inputs 4 to 7. expectPlayable assumes no gap, so it cannot be used here.
        const int input = i < 3 ? i : i + 1;
        EXPECT_GE(MediaTools::psnr(MediaTools::syntheticFrame(width, height, input), decoded[size_t(i)]), 30.0) << i;
    }
}

TEST_F(VideoEncoderVPXTest, AnEncoderThatCannotGoOnEndsTheRunWithAPlayableFile)
{
    // Both passes write to the same path. The second starts afresh because its frame rate is not
    // zero.
    for (const bool outOfMemory : {false, true}) {
        SCOPED_TRACE(outOfMemory);
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        encoder.setEncodeFault([outOfMemory](int32_t frame) {
            // Fails by frame number, not by call count, so nothing from frame 4 on gets through.
            return frame < 4 ? VPX_CODEC_OK : outOfMemory ? VPX_CODEC_MEM_ERROR : VPX_CODEC_ERROR;
        });
        encodeFrames(encoder, 0, 4);
        // Out of memory ends it at once, refusals after a run of them.
        const int refused = outOfMemory ? 1 : VideoEncoderVPX::maxFailedFrames;
        for (int i = 0; i < refused; ++i) {
            // Checked before each frame, so the run must last until exactly the final refusal and
            // not end earlier.
            EXPECT_TRUE(encoder.isOk()) << i;
            encoder.addFrame(MediaTools::syntheticFrame(width, height, 4 + i));
        }
        EXPECT_FALSE(encoder.isOk());
        // The encoder is still alive here, so the file must have been completed when the run
        // ended, not by the destructor.
        expectPlayable(path, 4);
    }
}

TEST_F(VideoEncoderVPXTest, AFrameOfAnotherSizeEndsTheRunWithAPlayableFile)
{
    VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
    encodeFrames(encoder, 0, 3);
    encoder.addFrame(MediaTools::syntheticFrame(width * 2, height, 3));
    // The run ends at the frame that does not fit, and the three frames before it are kept.
    EXPECT_FALSE(encoder.isOk());
    expectPlayable(path, 3);
}

TEST_F(VideoEncoderVPXTest, BadStartsLeaveTheEncoderNotOk)
{
    // A frame rate of 0 asks to resume, which needs an existing file. A 1 x 1 picture cut to even
    // sizes has nothing left. On Linux /dev/full can be opened, but writing to it fails for lack
    // of space, which tests a failure after the open.
    struct Case
    {
        const char *name;
        QString file;
        int fps;
        QSize size;
    } cases[] = {
        {"zero fps for a missing file", path, 0, {width, height}},
        {"negative fps", path, -5, {width, height}},
        {"frame too small", path, 10, {1, 1}},
        {"folder that does not exist", dir.filePath("none/x.webm"), 10, {width, height}},
        {"file system full", "/dev/full", 10, {width, height}},
    };
    for (const Case &c : cases) {
        VideoEncoderVPX encoder(c.file, c.fps, MediaTools::syntheticFrame(c.size.width(), c.size.height(), 0));
        EXPECT_FALSE(encoder.isOk()) << c.name;
        EXPECT_EQ(encoder.frameSize(), QSize(-1, -1)) << c.name;
        // Adding to an encoder that failed to start must be harmless and count nothing.
        encoder.addFrame(MediaTools::syntheticFrame(width, height, 0));
        EXPECT_EQ(encoder.frameCount(), 0) << c.name;
    }
    // Three of the cases use this path, and none may leave a file behind.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(VideoEncoderVPXTest, NonZeroFpsForAnExistingFileStartsAfresh)
{
    // Leaves a suspended video and its side file, which a start with a real frame rate must not
    // continue: 3 frames are expected at the end, not 7.
    encodeAndSuspend(4);
    {
        VideoEncoderVPX encoder(path, 10, MediaTools::syntheticFrame(width, height, 0));
        ASSERT_TRUE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 0);
        encodeFrames(encoder, 0, 3);
    }
    expectPlayable(path, 3);
}

// A suspended and resumed run gives the same file checks as an uninterrupted
// one, with the blocks continuing in time and the cues of both parts.
TEST_F(VideoEncoderVPXTest, SuspendAndResumeContinueTheSameFile)
{
    encodeAndSuspend(12);
    const QByteArray suspended = TestSupport::readFile(path);
    ASSERT_GT(suspended.size(), VpxSuspendSnapshot::byteSize);
    // The snapshot is the last part of a suspended video. Its first word is the frame count, and
    // its cue count stays 0 because the cues are kept in the side file.
    const QByteArray tail = suspended.right(VpxSuspendSnapshot::byteSize);
    EXPECT_EQ(qFromLittleEndian<quint32>(tail.constData()), 12u);
    EXPECT_EQ(qFromLittleEndian<quint32>(tail.constData() + VpxSuspendSnapshot::cueCountOffset), 0u);
    const QByteArray side = TestSupport::readFile(VideoEncoderVPX::stateFileName(path));
    ASSERT_GE(side.size(), 8 + VpxSuspendSnapshot::byteSize);
    // The side file begins with two words, followed at byte 8 by its own copy of the snapshot,
    // this time with the real cue count, and then by 16 bytes for each cue. Two cues would add 32
    // bytes.
    EXPECT_EQ(qFromLittleEndian<quint32>(side.constData()), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(side.constData() + 4), 328u);
    const quint32 cueCount = qFromLittleEndian<quint32>(side.constData() + 8 + VpxSuspendSnapshot::cueCountOffset);
    EXPECT_GE(cueCount, 1u);
    EXPECT_EQ(side.size(), 8 + VpxSuspendSnapshot::byteSize + 16 * int(cueCount));

    {
        // Neither rate nor picture is given, so the size and the frame count checked below have to
        // come from the saved state.
        VideoEncoderVPX encoder(path, 0, QImage());
        ASSERT_TRUE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 12);
        EXPECT_EQ(encoder.frameSize(), QSize(width, height));
        // The side file is used up by a successful resume. The suspend below has to write it
        // again, with the cues of both parts so far.
        EXPECT_FALSE(QFile::exists(VideoEncoderVPX::stateFileName(path)));
        encodeFrames(encoder, 12, 20);
        encoder.suspend();
    }
    {
        VideoEncoderVPX encoder(path, 0, QImage());
        ASSERT_TRUE(encoder.isOk());
        EXPECT_EQ(encoder.frameCount(), 20);
        encodeFrames(encoder, 20, 30);
        encoder.finish();
    }
    expectPlayable(path, 30);

    const QByteArray bytes = TestSupport::readFile(path);
    std::vector<EbmlElement> top;
    ASSERT_TRUE(parseEbml(bytes, top));
    const EbmlElement *segment = segmentOf(top);
    ASSERT_NE(segment, nullptr);
    // The Segment ends exactly at the end of the file, so no snapshot bytes are left behind the
    // video.
    EXPECT_EQ(segment->dataOffset + segment->size, bytes.size());
    const auto clusters = segment->all(WebmIds::Cluster);
    std::vector<uint64_t> clusterTimes;
    for (const EbmlElement *c : clusters)
        clusterTimes.push_back(c->child(WebmIds::Timecode)->toUnsigned());
    // Each resumed encoder starts with a key frame at the next frame's time.
    EXPECT_NE(std::find(clusterTimes.begin(), clusterTimes.end(), 1200u), clusterTimes.end());
    // At 100 ms a frame, the resumes at frames 12 and 20 fall at 1200 and 2000.
    EXPECT_NE(std::find(clusterTimes.begin(), clusterTimes.end(), 2000u), clusterTimes.end());
    const auto cuePoints = segment->child(WebmIds::Cues)->all(WebmIds::CuePoint);
    // One cue for each cluster, including those from before the suspends. The loop below indexes
    // both lists, so their sizes must agree first.
    ASSERT_EQ(cuePoints.size(), clusters.size());
    for (size_t i = 0; i < cuePoints.size(); ++i) {
        EXPECT_EQ(cuePoints[i]->child(WebmIds::CueTime)->toUnsigned(), clusterTimes[i]);
        const auto *position = cuePoints[i]->child(WebmIds::CueTrackPositions)->child(WebmIds::CueClusterPosition);
        // Matroska counts cue positions from the start of the Segment's data, while the parsed
        // offset counts from the start of the file. Adding 55, where that data starts in these
        // files, makes them comparable.
        EXPECT_EQ(int64_t(position->toUnsigned()) + 55, clusters[i]->offset);
    }
    EXPECT_EQ(segment->child(WebmIds::Info)->child(WebmIds::Duration)->toFloat(), 3000.0);
    EXPECT_EQ(segment->child(WebmIds::Tracks)->child(WebmIds::TrackEntry)->child(WebmIds::TrackUid)->toUnsigned(), 1u);
}

TEST_F(VideoEncoderVPXTest, ResumingWithoutFramesFinishesAValidFile)
{
    encodeAndSuspend(3);
    {
        VideoEncoderVPX encoder(path, 0, QImage());
        ASSERT_TRUE(encoder.isOk());
    }
    // Even with no frame added, destroying the resumed encoder has to replace the snapshot with a
    // proper ending.
    expectPlayable(path, 3);
}

TEST_F(VideoEncoderVPXTest, AnOutdatedStateFileOnlyLosesTheEarlierCues)
{
    encodeAndSuspend(5);
    const QString statePath = VideoEncoderVPX::stateFileName(path);
    QByteArray side = TestSupport::readFile(statePath);
    // The first word is 1 in a side file just written, as the test above checks. With 2 in its
    // place the file is not accepted, but the snapshot in the video is enough to resume.
    qToLittleEndian<quint32>(2, side.data());
    ASSERT_TRUE(TestSupport::writeFile(statePath, side));
    {
        VideoEncoderVPX encoder(path, 0, QImage());
        ASSERT_TRUE(encoder.isOk());
        // A side file that could not be used is removed as well, so it cannot be matched with a
        // later state of the video.
        EXPECT_FALSE(QFile::exists(statePath));
        encodeFrames(encoder, 5, 8);
    }
    expectPlayable(path, 8);
}

// Whatever is wrong in the snapshot or its side copy, the encoder ends not OK,
// reports it, and leaves both files as they were.
TEST_F(VideoEncoderVPXTest, CorruptedSnapshotsAreRefusedWithoutTouchingTheFiles)
{
    using Patch = std::function<void(QByteArray &video, QByteArray &side)>;
    // Writes four bytes with no check of the bounds, so offset + 4 must lie within the array.
    auto word = [](QByteArray &bytes, int offset, quint32 value) { qToLittleEndian<quint32>(value, bytes.data() + offset); };
    const int videoSnapshot = -VpxSuspendSnapshot::byteSize;  // from the end
    const int sideSnapshot = 8;
    // Changes both copies alike, so a plain comparison of the two cannot catch it and the value
    // itself has to be refused. The offset counts from the start of the snapshot: 88 + 12 is byte
    // 100 of it.
    auto both = [&](int offset, quint32 value) {
        return Patch([=](QByteArray &video, QByteArray &side) {
            word(video, int(video.size()) + videoSnapshot + offset, value);
            word(side, sideSnapshot + offset, value);
        });
    };
    struct Case
    {
        const char *name;
        Patch patch;
    } cases[] = {
        {"frame count huge", both(0, 0xFFFFFFF0)},
        {"width zero", both(88 + 12, 0)},
        {"width odd", both(88 + 12, 161)},
        {"height huge", both(88 + 16, 100000)},
        {"time base denominator zero", both(88 + 24, 0)},
        {"bit rate zero", both(88 + 68, 0)},
        {"max quantiser over 63", both(88 + 76, 200)},
        {"two-pass", both(88 + 32, 1)},
        {"frame rate mismatch", both(8 + 16, 25)},
        {"info position", both(8 + 32, 7)},
        {"cluster beyond the file", both(8 + 44, 0x7FFF0000)},
        {"cluster size position", both(8 + 56, 12)},
        {"cluster flag", both(8 + 64, 5)},
        {"cues position set", both(8 + 40, 1000)},
        {"cue count in the video copy", [&](QByteArray &video, QByteArray &) {
             // The video's copy holds a cue count of 0 after a suspend, so 1 is already wrong
             // there.
             word(video, int(video.size()) + videoSnapshot + VpxSuspendSnapshot::cueCountOffset, 1);
         }},
        {"side copy differs", [&](QByteArray &, QByteArray &side) { word(side, sideSnapshot, 4); }},
        {"side cue count beyond frames", [&](QByteArray &, QByteArray &side) {
             // No run of 6 frames can have 1000 cues.
             word(side, sideSnapshot + VpxSuspendSnapshot::cueCountOffset, 1000);
         }},
        {"side cue outside the file", [&](QByteArray &, QByteArray &side) {
             // The cues follow the snapshot directly, so this changes the word 8 bytes into the
             // first one.
             word(side, sideSnapshot + VpxSuspendSnapshot::byteSize + 8, 0x7FFFFFF0);
         }},
        // Plausible, but refused by libvpx when the encoder is made.
        {"width libvpx refuses", both(88 + 12, 16384)},
        {"profile libvpx refuses", both(88 + 8, 4)},
        {"drop-frame threshold libvpx refuses", both(88 + 40, 101)},
        {"video shorter than a snapshot", [&](QByteArray &video, QByteArray &) { video.truncate(100); }},
        {"not a video of ours", [&](QByteArray &video, QByteArray &) { video[0] = 'X'; }},
    };

    encodeAndSuspend(6);
    const QString statePath = VideoEncoderVPX::stateFileName(path);
    const QByteArray goodVideo = TestSupport::readFile(path);
    const QByteArray goodSide = TestSupport::readFile(statePath);
    // The patches write into this array at fixed offsets, so an empty one must not reach them.
    ASSERT_FALSE(goodSide.isEmpty());
    for (const Case &c : cases) {
        // Each case starts from the good bytes. QByteArray shares its data until it is written to,
        // so the patches leave the originals alone.
        QByteArray video = goodVideo, side = goodSide;
        c.patch(video, side);
        ASSERT_TRUE(TestSupport::writeFile(path, video));
        ASSERT_TRUE(TestSupport::writeFile(statePath, side));
        VideoEncoderVPX encoder(path, 0, QImage());
        EXPECT_FALSE(encoder.isOk()) << c.name;
        EXPECT_EQ(encoder.frameSize(), QSize(-1, -1)) << c.name;
        // Neither adding a frame nor finishing may write anything once the resume was refused. For
        // the cases libvpx refuses, the files must also survive the attempt to make the encoder.
        encoder.addFrame(MediaTools::syntheticFrame(width, height, 0));
        encoder.finish();
        EXPECT_EQ(TestSupport::readFile(path), video) << c.name;
        EXPECT_EQ(TestSupport::readFile(statePath), side) << c.name;
    }

    // The untouched pair still resumes.
    ASSERT_TRUE(TestSupport::writeFile(path, goodVideo));
    // Shows that the refusals came from the patches and not from a pair that could never be
    // resumed.
    ASSERT_TRUE(TestSupport::writeFile(statePath, goodSide));
    {
        VideoEncoderVPX encoder(path, 0, QImage());
        ASSERT_TRUE(encoder.isOk());
        encodeFrames(encoder, 6, 9);
    }
    expectPlayable(path, 9);
}
