/*
 * Checks how a decoder plays a folder of numbered PNG files as a video. Tests write solid-colour
 * frames into a temporary folder, open the decoder on the path of frame 0 and compare what it
 * reports and reads. Since each colour follows from the frame's number, one pixel is enough to
 * tell which file was loaded. Reads move on one frame at a time, and a seek sets the place they go
 * on from.
 */
#include "postprocess/VideoDecoderQtRawPNG.h"

#include "core/VideoFactory.h"
#include "postprocess/PostProcessFormats.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A frame that tells its number by its colour.
QImage numberedFrame(int index)
{
    QImage image(12, 8, QImage::Format_RGB32);
    // Red grows and green shrinks by 10 a frame: frame 3 is (30, 225, 7). Indices 0 to 25 keep
    // both channels within 0 to 255.
    image.fill(qRgb(10 * index, 255 - 10 * index, 7));
    return image;
}

// Writes the given frames into the folder; true when all were written.
bool writeFrames(const QString &folder, const std::vector<int> &indices)
{
    for (int index : indices) {
        // PNG is lossless, so the tests can compare pixels exactly.
        if (!numberedFrame(index).save(QDir(folder).filePath(VideoDecoderQtRawPNG::FramePattern.arg(index)), "PNG"))
            return false;
    }
    return true;
}

QString frameZero(const QTemporaryDir &dir)
{
    // The file itself may be missing: two of the folder cases below open the decoder on a frame 0
    // that was never written.
    return dir.filePath(VideoDecoderQtRawPNG::FramePattern.arg(0));
}

} // namespace

TEST(VideoDecoderQtRawPNG, ReadsTenFramesAtTenPerSecond)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFrames(dir.path(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    VideoDecoderQtRawPNG decoder(frameZero(dir));
    ASSERT_TRUE(decoder.isOk());
    EXPECT_EQ(decoder.frameCount(), 10);
    EXPECT_EQ(decoder.frameRate(), 10.0);
    EXPECT_EQ(decoder.duration(), 1.0);
    EXPECT_EQ(decoder.frameSize(), QSize(12, 8));
    // The name reported is the pattern with its %1 still in place, not the path of frame 0 that
    // was passed in.
    EXPECT_EQ(decoder.fileName(), QDir(dir.path()).filePath(QStringLiteral("tessaline_capture_%1.png")));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(decoder.atEnd());
        QImage image;
        ErrorCodes::ErrorCode error = -1;
        decoder.readFrame(image, &error);
        ASSERT_EQ(error, ErrorCodes::NoError);
        EXPECT_EQ(image.pixel(3, 3), numberedFrame(i).pixel(3, 3));
    }
    EXPECT_TRUE(decoder.atEnd());
    QImage image;
    ErrorCodes::ErrorCode error = -1;
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::FrameIncomplete);
}

TEST(VideoDecoderQtRawPNG, SeekingStopsAtTheLastFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFrames(dir.path(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    VideoDecoderQtRawPNG decoder(frameZero(dir));
    QImage image;
    ErrorCodes::ErrorCode error = -1;

    // A seek names the frame that counts as already read, so the read after seeking to 3 gives
    // frame 4.
    decoder.seekToFrame(3);
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::NoError);
    EXPECT_EQ(image.pixel(0, 0), numberedFrame(4).pixel(0, 0));

    decoder.seekToFrame(100);
    EXPECT_TRUE(decoder.atEnd());
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::FrameIncomplete);
    EXPECT_EQ(image.pixel(0, 0), numberedFrame(4).pixel(0, 0)) << "a failed read leaves the image";
}

TEST(VideoDecoderQtRawPNG, FolderContents)
{
    struct Case {
        const char *name;
        std::vector<int> frames;
        QStringList otherFiles;
        qint64 frameCount;
        QSize frameSize;
        // Per read in order: whether it loads.
        std::vector<bool> reads;
    };
    // The frame count is the highest number found plus one, gaps included: 0, 1 and 3 give 4. The
    // size is that of frame 0, or 0 x 0 without it. A missing frame fails its read but still uses
    // up its place, so the read after a gap gives the next number. An empty folder counts one
    // frame, as if the highest number were 0.
    const Case cases[] = {
        {"no frames at all", {}, {}, 1, QSize(0, 0), {false}},
        {"a gap in the numbering", {0, 1, 3}, {}, 4, QSize(12, 8), {true, true, false, true, false}},
        {"no frame 0", {1, 2}, {}, 3, QSize(0, 0), {false, true, true}},
        {"names that are not numbers count as 0",
         {0, 1},
         {QStringLiteral("tessaline_capture_last.png"), QStringLiteral("other_7.png"),
          QStringLiteral("tessaline_capture_5.txt")},
         2,
         QSize(12, 8),
         {true, true, false}},
        {"a frame file that is not an image", {0}, {QStringLiteral("tessaline_capture_1.png")}, 2, QSize(12, 8),
         {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(writeFrames(dir.path(), c.frames));
        for (const QString &name : c.otherFiles)
            ASSERT_TRUE(TestSupport::writeFile(dir.filePath(name), "not a picture"));
        VideoDecoderQtRawPNG decoder(frameZero(dir));
        EXPECT_TRUE(decoder.isOk());
        EXPECT_EQ(decoder.frameCount(), c.frameCount);
        EXPECT_EQ(decoder.frameSize(), c.frameSize);
        for (size_t i = 0; i < c.reads.size(); ++i) {
            // A fresh null image for each read, so that isNull() below shows whether anything was
            // loaded.
            QImage image;
            ErrorCodes::ErrorCode error = -1;
            decoder.readFrame(image, &error);
            EXPECT_EQ(error, c.reads[i] ? ErrorCodes::NoError : ErrorCodes::FrameIncomplete) << "read " << i;
            EXPECT_EQ(image.isNull(), !c.reads[i]);
        }
    }
}

TEST(VideoDecoderQtRawPNG, ClosedItReadsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFrames(dir.path(), {0, 1}));
    VideoDecoderQtRawPNG decoder(frameZero(dir));
    decoder.close();
    EXPECT_FALSE(decoder.isOk());
    EXPECT_EQ(decoder.frameCount(), 0);
    EXPECT_EQ(decoder.frameRate(), 0.0);
    EXPECT_EQ(decoder.duration(), -1.0);
    EXPECT_EQ(decoder.frameSize(), QSize(-1, -1));
    QImage image;
    ErrorCodes::ErrorCode error = -1;
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::ReaderNotOpen);
}

TEST(VideoDecoderQtRawPNG, TheFactoryMakesItForPngFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFrames(dir.path(), {0, 1, 2}));
    registerPostProcessFormats();
    std::unique_ptr<VideoDecoder> decoder(createVideoDecoder(frameZero(dir)));
    // A null result from the factory also fails here, before the decoder is used below.
    ASSERT_NE(dynamic_cast<VideoDecoderQtRawPNG *>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->frameCount(), 3);
}
