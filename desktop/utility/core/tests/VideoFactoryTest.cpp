/*
 * Checks how a video format number or a file name's extension selects an encoder, a decoder, an
 * extension and a canvas format. The raw format is taken through both factories with a real file,
 * written first and then reopened by name. Other formats depend on functions registered at run
 * time, so the lookups that expect nothing come before the registrations. Callers own what the
 * factories return, and a null result means that nothing could be made.
 */
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderRleDiff.h"
#include "core/VideoFactory.h"
#include "support/RawVideoFixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

TEST(VideoFactoryTest, FormatNumbersAndExtensions)
{
    // Formats 0 and 6 both give "avi", so the extension does not lead back to a single number.
    // Format 7 is the one here whose canvas is not premultiplied.
    struct Case {
        int format;
        const char *extension;
        QImage::Format canvas;
    } cases[] = {
        {4, "par", QImage::Format_ARGB32_Premultiplied}, {5, "rle", QImage::Format_ARGB32_Premultiplied},
        {7, "webm", QImage::Format_ARGB32},              {0, "avi", QImage::Format_ARGB32_Premultiplied},
        {6, "avi", QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(videoFileExtension(c.format), QLatin1String(c.extension)) << c.format;
        EXPECT_EQ(imageFormatForVideoFormat(c.format), c.canvas) << c.format;
    }
}

TEST(VideoFactoryTest, RawFormatRoundTripsThroughBothFactories)
{
    QTemporaryDir dir;
    // The upper-case extension must still lead createVideoDecoder() to the raw reader below.
    const QString path = dir.filePath(QStringLiteral("Capture.RLE"));
    const QImage frame = RawVideoFixture::syntheticFrame(0, QSize(20, 10));
    {
        std::unique_ptr<VideoEncoderEx> encoder(createVideoEncoder(path, 10, frame, VideoFormat::RawRle));
        // The cast both proves which class the factory chose and gives access to appendFrame(),
        // which takes the frame info. `raw` only borrows the object; `encoder` still owns it.
        auto *raw = dynamic_cast<VideoEncoderRleDiff *>(encoder.get());
        ASSERT_NE(raw, nullptr);
        raw->appendFrame(frame, RawVideoFixture::frameInfoFor(0, RawVideoFixture::FrameSpec()));
        encoder->addFrame(frame); // the raw writer takes frames only with their info
        encoder->finish();
        // Only the appendFrame() call counted; addFrame() left the total alone.
        EXPECT_EQ(encoder->frameCount(), 1);
        // The single frame is a key frame, and key frames take no part in the bit rate.
        EXPECT_EQ(encoder->bitRate(), 0);
    }
    // The file was finished in the block above, so the decoder opens a complete recording.
    std::unique_ptr<VideoDecoder> decoder(createVideoDecoder(path));
    auto *raw = dynamic_cast<VideoDecoderRleDiff *>(decoder.get());
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(decoder->isOk());
    EXPECT_EQ(decoder->frameCount(), 1);
    EXPECT_EQ(decoder->frameSize(), QSize(20, 10));
}

TEST(VideoFactoryTest, UnknownAndRegisteredFormats)
{
    QTemporaryDir dir;
    // Format 3 has no encoder, so the result is null instead of some default writer.
    EXPECT_EQ(createVideoEncoder(dir.filePath(QStringLiteral("x.avi")), 10, QImage(), 3), nullptr);
    EXPECT_EQ(createVideoDecoder(QStringLiteral("noextension")), nullptr);
    EXPECT_EQ(createVideoDecoder(QStringLiteral("clip.webm")), nullptr);
    EXPECT_EQ(createVideoDecoder(QStringLiteral("frames.par")), nullptr); // nothing registered yet

    // Writers and readers of post-processing plug in by format and extension.
    QString seenName;
    int seenFps = 0;
    QSize seenFrame;
    // Notes its arguments and makes nothing. The factory must hand them on unchanged and return
    // the function's null as its own result.
    registerVideoEncoder(VideoFormat::Vpx, [&](const QString &name, int fps, const QImage &first) -> VideoEncoderEx * {
        seenName = name;
        seenFps = fps;
        seenFrame = first.size();
        return nullptr;
    });
    // The plain 7 reaches the function registered under VideoFormat::Vpx.
    EXPECT_EQ(createVideoEncoder(QStringLiteral("out.webm"), 15, QImage(8, 4, QImage::Format_RGB32), 7), nullptr);
    EXPECT_EQ(seenName, QStringLiteral("out.webm"));
    EXPECT_EQ(seenFps, 15);
    EXPECT_EQ(seenFrame, QSize(8, 4));

    QString opened;
    registerVideoDecoder(QStringLiteral("PAR"), [&](const QString &name) -> VideoDecoder * {
        opened = name;
        return nullptr;
    });
    // Registered as "PAR" and asked for as ".Par": the match ignores case, while the function
    // still gets the path exactly as given.
    createVideoDecoder(QStringLiteral("/tmp/Frames.Par"));
    EXPECT_EQ(opened, QStringLiteral("/tmp/Frames.Par"));
}
