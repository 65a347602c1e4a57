/*
 * Checks an AVI reader against files that ffmpeg makes or that the tests assemble or alter byte by
 * byte. Expected pictures come from decoding the same file through MediaTools, or from pixel
 * values the test set itself. Cut, extended and falsely labelled files show which errors a read
 * gives and what it leaves in the image. A decompressor added through the registry records its
 * calls, which shows the order the reader keeps. Its record is static and nothing here takes it
 * out of the registry, so it has to go on refusing formats other than its own.
 */
#include "postprocess/VideoDecoderVFW.h"

#include "core/VideoFactory.h"
#include "postprocess/PostProcessFormats.h"
#include "core/tests/support/ReportedErrors.h"
#include "postprocess/VideoDecompressor.h"
#include "postprocess/VideoDecompressorRegistry.h"
#include "support/MediaTools.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Makes an AVI file with ffmpeg: `input` are the arguments before the output
// options, `output` those after them.
bool makeAvi(const QString &path, const QStringList &input, const QStringList &output)
{
    // -y overwrites an existing file without asking, as a prompt would have nobody to answer it.
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // ffmpeg applies options to the file named after them, so the output options have to stand
    // between the inputs and the path.
    args << input << output << path;
    return TestSupport::runProgram(QStringLiteral("ffmpeg"), args) == 0;
}

QStringList testPattern(int width, int height, const QString &rate = QStringLiteral("10"))
{
    // The rate is text so that it can be a fraction such as 30000/1001. The source has no end of
    // its own: the output options must limit it.
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=%1x%2:rate=%3").arg(width).arg(height).arg(rate)};
}

// Output options: the first frames, stored by the given codec.
QStringList firstFrames(int frames, const QString &codec)
{
    return {QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-c:v"), codec};
}

QStringList rawVideo(int frames, const QString &pixelFormat)
{
    return firstFrames(frames, QStringLiteral("rawvideo")) << QStringLiteral("-pix_fmt") << pixelFormat;
}

// The first pixel where the colours differ, as text; empty when none does.
std::string firstDifference(const QImage &ours, const QImage &theirs)
{
    // Checked first, as the loops take their bounds from one image and address both.
    if (ours.size() != theirs.size())
        return "size differs";
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            // The mask drops the alpha byte, so only red, green and blue are compared.
            const QRgb a = ours.pixel(x, y) & 0xFFFFFF, b = theirs.pixel(x, y) & 0xFFFFFF;
            if (a != b)
                return QStringLiteral("(%1, %2): %3 vs %4").arg(x).arg(y).arg(a, 6, 16).arg(b, 6, 16).toStdString();
        }
    }
    return {};
}

} // namespace

TEST(VideoDecoderVFW, UncompressedFramesEqualFfmpegsOwnDecode)
{
    struct Case {
        const char *name;
        int width, height;
        QString pixelFormat;
        bool bottomUp;
        bool audioFirst; // the video is the file's second stream
    };
    // AVI pads each row to a multiple of 4 bytes. In 24-bit, 13 pixels take 39 bytes and 1 of
    // padding, 33 take 99 and 1, 30 take 90 and 2. In 32-bit no width needs padding, so a reader
    // that padded by pixel count would show up there.
    const Case cases[] = {
        {"24-bit, odd width", 13, 7, QStringLiteral("bgr24"), false, false},
        {"24-bit, odd width, bottom-up", 33, 17, QStringLiteral("bgr24"), true, false},
        {"24-bit, width needing 2 bytes of padding", 30, 9, QStringLiteral("bgr24"), false, false},
        {"32-bit, odd width", 13, 7, QStringLiteral("bgra"), false, false},
        {"32-bit, bottom-up", 21, 11, QStringLiteral("bgra"), true, false},
        {"24-bit after an audio stream", 17, 5, QStringLiteral("bgr24"), false, true},
    };
    const int frames = 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("legacy.avi"));
        QStringList input = testPattern(c.width, c.height);
        QStringList output = rawVideo(frames, c.pixelFormat);
        // The option only marks the rows as stored bottom-up by writing a positive height; it
        // doesn't move them. vflip reverses the rows to match, so the picture still reads upright.
        if (c.bottomUp)
            output << QStringLiteral("-vf") << QStringLiteral("vflip") << QStringLiteral("-flipped_raw_rgb")
                   << QStringLiteral("1");
        // The order of the -map options sets the stream order: the silence from input 1 becomes
        // stream 0 and the video stream 1. The silence is endless, so -t ends it at 0.4 seconds,
        // the length of 4 frames at 10 per second.
        if (c.audioFirst) {
            input << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anullsrc=r=22050:cl=mono");
            output << QStringLiteral("-map") << QStringLiteral("1:a") << QStringLiteral("-map")
                   << QStringLiteral("0:v") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")
                   << QStringLiteral("-t") << QStringLiteral("0.4");
        }
        ASSERT_TRUE(makeAvi(path, input, output));
        const std::vector<QImage> expected = MediaTools::decodeFrames(path, c.width, c.height);
        // The loop below indexes the expected frames by number, so a short decode has to stop the
        // case here.
        ASSERT_EQ(int(expected.size()), frames);

        VideoDecoderVFW decoder(path);
        ASSERT_TRUE(decoder.isOk());
        EXPECT_EQ(decoder.frameSize(), QSize(c.width, c.height));
        EXPECT_EQ(decoder.frameCount(), frames);
        EXPECT_EQ(decoder.frameRate(), 10.0);
        EXPECT_EQ(decoder.fileName(), path);
        for (int i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(decoder.atEnd());
            QImage image;
            ErrorCodes::ErrorCode error = -1;
            decoder.readFrame(image, &error);
            ASSERT_EQ(error, ErrorCodes::NoError);
            // The image is 32-bit whichever depth the file stores.
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            EXPECT_EQ(firstDifference(image, expected[size_t(i)]), "");
        }
        EXPECT_TRUE(decoder.atEnd());
    }
}

TEST(VideoDecoderVFW, RateAndDurationComeFromTheStreamHeaderInWholeUnits)
{
    struct Case {
        const char *name;
        QString rate;
        int frames;
        double frameRate;
        double duration;
    };
    // Fractions are cut off, not rounded. 30000/1001 is 29.97 and gives 29, and 3 frames at that
    // rate last 0 whole seconds; 15 frames at 10 last 1.5 seconds and give 1.
    const Case cases[] = {
        {"NTSC rate", QStringLiteral("30000/1001"), 3, 29.0, 0.0},
        {"ten seconds at 30", QStringLiteral("30"), 300, 30.0, 10.0},
        {"a second and a half at 10", QStringLiteral("10"), 15, 10.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rate.avi"));
        ASSERT_TRUE(makeAvi(path, testPattern(8, 8, c.rate), rawVideo(c.frames, QStringLiteral("bgr24"))));
        VideoDecoderVFW decoder(path);
        ASSERT_TRUE(decoder.isOk());
        EXPECT_EQ(decoder.frameRate(), c.frameRate);
        EXPECT_EQ(decoder.duration(), c.duration);
        EXPECT_EQ(decoder.frameCount(), c.frames);
    }
}

TEST(VideoDecoderVFW, SeekingSetsTheLastFrameRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seek.avi"));
    ASSERT_TRUE(makeAvi(path, testPattern(15, 9), rawVideo(5, QStringLiteral("bgr24"))));
    const std::vector<QImage> expected = MediaTools::decodeFrames(path, 15, 9);
    ASSERT_EQ(expected.size(), 5u);

    VideoDecoderVFW decoder(path);
    ASSERT_TRUE(decoder.isOk());
    // Frame 2 now counts as read, so the next read gives frame 3.
    decoder.seekToFrame(2);
    QImage image;
    ErrorCodes::ErrorCode error = -1;
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::NoError);
    EXPECT_EQ(firstDifference(image, expected[3]), "");
    // -1 stands for the place before the first frame; 0 would make the next read give frame 1.
    decoder.seekToFrame(-1);
    decoder.readFrame(image, &error);
    EXPECT_EQ(firstDifference(image, expected[0]), "");
}

TEST(VideoDecoderVFW, ATruncatedFileReadsUpToItsLastWholeFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.avi"));
    ASSERT_TRUE(makeAvi(path, testPattern(13, 7), rawVideo(3, QStringLiteral("bgr24"))));
    const std::vector<QImage> expected = MediaTools::decodeFrames(path, 13, 7);
    ASSERT_EQ(expected.size(), 3u);
    // Cut inside the last frame, as a recording that never finished; the
    // header still says three frames.
    QByteArray bytes = TestSupport::readFile(path);
    // The index after "idx1" repeats the id "00dc" in its entries, so the search runs backwards
    // from the start of the index to reach the last frame itself.
    const qsizetype lastChunk = bytes.lastIndexOf("00dc", bytes.lastIndexOf("idx1"));
    ASSERT_GT(lastChunk, 0);
    // Keeps the chunk's 8-byte header and 100 of its 280 bytes of pixels (7 rows of 40). The index
    // goes too, since it follows the frames.
    bytes.truncate(lastChunk + 8 + 100);
    ASSERT_TRUE(TestSupport::writeFile(path, bytes));

    QStringList messages;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            // The decoder is used inside the lambda so that what it reports lands in messages. A
            // failed ASSERT here leaves only the lambda, and the checks after it still run.
            VideoDecoderVFW decoder(path);
            ASSERT_TRUE(decoder.isOk());
            EXPECT_EQ(decoder.frameCount(), 3);
            QImage image;
            ErrorCodes::ErrorCode error = -1;
            for (int i = 0; i < 2; ++i) {
                decoder.readFrame(image, &error);
                EXPECT_EQ(error, ErrorCodes::NoError);
                EXPECT_EQ(firstDifference(image, expected[size_t(i)]), "");
            }
            // Kept to show that the failed read leaves the caller's image as it was, with frame 1
            // in it.
            const QImage before = image;
            decoder.readFrame(image, &error);
            EXPECT_EQ(error, ErrorCodes::FrameReadFailed);
            EXPECT_EQ(image, before);
        },
        messages);
    // The position counts from 0, so the third frame is 2.
    EXPECT_TRUE(messages.contains(QStringLiteral("A recoverable error occurred: Failed to read video stream at pos: 2")))
        << messages.join(QLatin1Char('\n')).toStdString();
}

namespace {

// Builds one RIFF chunk: a four-character id, the payload's length as 32 bits with the lowest byte
// first, then the payload. Lists are made by passing a payload that starts with the list's type.
QByteArray chunk(const QByteArray &id, const QByteArray &payload)
{
    QByteArray bytes = id;
    quint32 size = quint32(payload.size());
    for (int i = 0; i < 4; ++i, size >>= 8)
        bytes += char(size & 0xFF);
    bytes += payload;
    // Chunks start at even offsets. The padding byte isn't counted in the length: a payload of 3
    // bytes has length 3 but makes a chunk of 12.
    if (payload.size() & 1)
        bytes += '\0';
    return bytes;
}

} // namespace

// A 256-byte file of one 4 x 2 frame whose bitmap header claims an image of
// 256 MiB (biSizeImage): the reader once allocated and zeroed that much for
// its input. What it holds follows the frame's real size and the file's
// largest sample; the frame reads as ever.
TEST(VideoDecoderVFW, AClaimedImageSizeReservesNothing)
{
    // Gives the lowest bytes of the value, least significant first: le(24, 2) is 0x18, 0x00.
    const auto le = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i, value >>= 8)
            out += char(value & 0xFF);
        return out;
    };
    // 56 bytes. Scale 1 and rate 10 make 10 frames per second, and the later 1 is the stream's
    // length in frames.
    const QByteArray streamHeader = "vids" + QByteArray(4, '\0') + le(0, 4) + le(0, 4) + le(0, 4) + le(1, 4)
        + le(10, 4) + le(0, 4) + le(1, 4) + le(0, 4) + le(0, 4) + le(0, 4) + QByteArray(8, '\0');
    // 4 x 2 pixels at 24 bits need 2 rows of 12 bytes, 24 in all, against the 268435456 claimed
    // here.
    const QByteArray bitmapHeader = le(40, 4) + le(4, 4) + le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4)
        + le(256u << 20, 4) + QByteArray(16, '\0');
    // A row of 4 pixels is 12 bytes and needs no padding. All pixels are alike, so the row order
    // can't affect the result.
    QByteArray pixels;
    for (int i = 0; i < 8; ++i)
        pixels += QByteArray("\x30\x20\x10", 3); // blue, green, red
    const QByteArray header = chunk("LIST", "hdrl" + chunk("avih", QByteArray(56, '\0'))
                                                + chunk("LIST", "strl" + chunk("strh", streamHeader)
                                                                    + chunk("strf", bitmapHeader)));
    const QByteArray bytes = chunk("RIFF", "AVI " + header + chunk("LIST", "movi" + chunk("00db", pixels)));
    // 12 bytes of RIFF header, 200 of header list and 44 of frame list. A different sum means that
    // a field above has the wrong width.
    ASSERT_EQ(bytes.size(), 256);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("claims.avi"));
    ASSERT_TRUE(TestSupport::writeFile(path, bytes));

    const qint64 before = TestSupport::heapBytesInUse();
    VideoDecoderVFW decoder(path);
    ASSERT_TRUE(decoder.isOk());
    // 1 MiB leaves ample room for the decoder's own objects and is still far below the 256 MiB
    // claimed.
    EXPECT_LT(TestSupport::heapBytesInUse() - before, qint64(1) << 20);
    QImage image;
    ErrorCodes::ErrorCode error = -1;
    decoder.readFrame(image, &error);
    ASSERT_EQ(error, ErrorCodes::NoError);
    ASSERT_EQ(image.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(0x10, 0x20, 0x30)) << x << "," << y;
}

TEST(VideoDecoderVFW, FramesInAContinuationPartFollowTheFirstPart)
{
    // Files over a gigabyte carry their later frames in further "AVIX" parts.
    // Here ffmpeg's file gets a second part holding its frames again in
    // reverse, inside a "rec " list behind a chunk of odd size.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two-parts.avi"));
    ASSERT_TRUE(makeAvi(path, testPattern(13, 7), rawVideo(3, QStringLiteral("bgr24"))));
    const std::vector<QImage> expected = MediaTools::decodeFrames(path, 13, 7);
    ASSERT_EQ(expected.size(), 3u);

    QByteArray bytes = TestSupport::readFile(path);
    QList<QByteArray> frames;
    // Each step passes a whole chunk, 8 bytes of header and 280 of pixels, so pixel bytes are
    // never searched for an id. The search stops at "idx1", whose entries carry the same id.
    for (qsizetype at = bytes.indexOf("00dc", bytes.indexOf("movi")); at >= 0 && at < bytes.lastIndexOf("idx1");
         at = bytes.indexOf("00dc", at + 8 + 280))
        frames << bytes.mid(at + 8, 280);
    ASSERT_EQ(frames.size(), 3);
    QByteArray records;
    // Reversed, so that reading the first part over again can't pass for reading the second.
    for (int i = 2; i >= 0; --i)
        records += chunk("00dc", frames[i]);
    // "JUNK" holds 3 bytes and so gets a padding byte. A reader that didn't skip it would look for
    // the next list one byte early.
    const QByteArray movie = "movi" + chunk("JUNK", "odd") + chunk("LIST", "rec " + records);
    bytes += chunk("RIFF", "AVIX" + chunk("LIST", movie));
    // The stream header's length (dwLength) counts both parts.
    const qsizetype streamHeader = bytes.indexOf("strh");
    ASSERT_GT(streamHeader, 0);
    // The field lies 8 bytes of chunk header and 32 bytes of earlier fields past the id. Its
    // lowest byte goes from 3 to 6; the others are already 0.
    bytes[streamHeader + 8 + 32] = 6;
    ASSERT_TRUE(TestSupport::writeFile(path, bytes));

    VideoDecoderVFW decoder(path);
    ASSERT_TRUE(decoder.isOk());
    EXPECT_EQ(decoder.frameCount(), 6);
    const int order[] = {0, 1, 2, 2, 1, 0};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QImage image;
        ErrorCodes::ErrorCode error = -1;
        decoder.readFrame(image, &error);
        ASSERT_EQ(error, ErrorCodes::NoError);
        EXPECT_EQ(firstDifference(image, expected[size_t(order[i])]), "");
    }
    EXPECT_TRUE(decoder.atEnd());
}

TEST(VideoDecoderVFW, EndlesslyNestedRecordListsAreNotFollowed)
{
    // A continuation part whose "rec " lists nest a hundred thousand deep,
    // with a frame at the bottom: read without exhausting the stack, the
    // frame too deep to count.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested.avi"));
    ASSERT_TRUE(makeAvi(path, testPattern(13, 7), rawVideo(1, QStringLiteral("bgr24"))));
    QByteArray bytes = TestSupport::readFile(path);
    const qsizetype first = bytes.indexOf("00dc", bytes.indexOf("movi"));
    ASSERT_GT(first, 0);
    const QByteArray frame = chunk("00dc", bytes.mid(first + 8, 280));
    const int depth = 100000;
    QByteArray nested;
    nested.reserve(depth * 12 + frame.size());
    // Written from the outermost list inwards into one buffer. Wrapping with chunk() instead would
    // copy the growing payload at each of the 100000 levels.
    for (int level = depth; level > 0; --level) {
        // A list holds its 4-byte type, 12 bytes for each list further in, and the frame chunk of
        // 288 bytes. The innermost has length 292, the outermost 1200280.
        const quint32 size = quint32(4 + 12 * (level - 1) + frame.size());
        nested += "LIST";
        for (int i = 0; i < 4; ++i)
            nested += char((size >> (8 * i)) & 0xFF);
        nested += "rec ";
    }
    // Lists have no end mark, only their lengths, so the frame closes all of them.
    nested += frame;
    bytes += chunk("RIFF", "AVIX" + chunk("LIST", "movi" + nested));
    ASSERT_TRUE(TestSupport::writeFile(path, bytes));

    // Opening the file has to return at all, and the ordinary frame in the first part has to stay
    // readable.
    VideoDecoderVFW decoder(path);
    ASSERT_TRUE(decoder.isOk());
    QImage image;
    ErrorCodes::ErrorCode error = -1;
    decoder.readFrame(image, &error);
    EXPECT_EQ(error, ErrorCodes::NoError);
    EXPECT_EQ(image.size(), QSize(13, 7));
}

TEST(VideoDecoderVFW, FilesItCannotReadLeaveItNotOk)
{
    QTemporaryDir dir;
    const QString compressed = dir.filePath(QStringLiteral("ffv1.avi"));
    ASSERT_TRUE(makeAvi(compressed, testPattern(16, 8), firstFrames(2, QStringLiteral("ffv1"))));
    const QString text = dir.filePath(QStringLiteral("text.avi"));
    // The length is given because the literal holds zero bytes, which would otherwise end it
    // early. The RIFF form is "WAVE" instead of "AVI ".
    ASSERT_TRUE(TestSupport::writeFile(text, QByteArray("RIFF\x04\0\0\0WAVE", 12)));
    const QString audioOnly = dir.filePath(QStringLiteral("audio.avi"));
    ASSERT_TRUE(makeAvi(audioOnly,
                        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("anullsrc=r=22050:cl=mono"), QStringLiteral("-t"), QStringLiteral("0.2")},
                        {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}));

    struct Case {
        const char *name;
        QString path;
        qint64 frameCount;
        double frameRate;
    };
    // The first file's headers are sound, so its count and rate are reported though no frame can
    // be read. The others have no video stream to describe and give 0 and -1.
    const Case cases[] = {
        {"no decompressor for the stream", compressed, 2, 10.0},
        {"not an AVI file", text, 0, -1.0},
        {"no video stream", audioOnly, 0, -1.0},
        {"no file", dir.filePath(QStringLiteral("missing.avi")), 0, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VideoDecoderVFW decoder(c.path);
        EXPECT_FALSE(decoder.isOk());
        EXPECT_EQ(decoder.frameCount(), c.frameCount);
        EXPECT_EQ(decoder.frameRate(), c.frameRate);
        // Holds for the first case too, although it reports 2 frames.
        EXPECT_TRUE(decoder.atEnd());
        QImage image;
        ErrorCodes::ErrorCode error = -1;
        decoder.readFrame(image, &error);
        EXPECT_EQ(error, ErrorCodes::ReaderNotOpen);
        EXPECT_TRUE(image.isNull());
    }

    // This decoder did report 2 frames at 10 per second, so the values below show that closing
    // resets them. They differ from those of a closed VideoDecoderQtRawPNG, which gives a size of
    // -1 x -1, a rate of 0 and a duration of -1.
    VideoDecoderVFW closed(compressed);
    closed.close();
    EXPECT_EQ(closed.frameSize(), QSize(0, 0));
    EXPECT_EQ(closed.frameRate(), -1.0);
    EXPECT_EQ(closed.duration(), 0.0);
    EXPECT_EQ(closed.frameCount(), 0);
}

namespace {

// A decompressor for motion-JPEG streams that paints every frame one colour
// and fails where told, recording the calls it gets.
class RecordingDecompressor : public VideoDecompressor
{
public:
    // Static because the registry's factory makes the instance and the test never holds it. A test
    // must set both before it opens a decoder.
    static inline QStringList calls;
    static inline int failAtFrame = -1;

    int decompressQuery(const BitmapInfoHeader &input, const BitmapInfoHeader &) override
    {
        calls << QStringLiteral("query");
        // Once added, this decompressor may be asked about streams of other tests as well.
        // Refusing them keeps the ffv1 file above unreadable in whatever order the tests run.
        return input.biCompression == 0x47504A4D /* "MJPG" */ ? Ok : BadFormat;
    }
    int decompressBegin(const BitmapInfoHeader &, const BitmapInfoHeader &output) override
    {
        calls << QStringLiteral("begin");
        // decompress() isn't given the format, so the width and row stride it needs are kept from
        // here.
        out = output;
        return Ok;
    }
    int decompress(const uchar *, qint64, uchar *outputData, qint64) override
    {
        calls << QStringLiteral("decompress");
        // Counts the failing call as well, so only one frame fails. With failAtFrame 1, call 0
        // paints and call 1 returns before touching the output; -1 never matches.
        if (frame++ == failAtFrame)
            return BadSize;
        for (qint64 row = 0; row < out.rowCount(); ++row) {
            // Each row starts at its stride, which may be wider than 3 bytes times the width.
            uchar *p = outputData + row * out.rowStride();
            for (int x = 0; x < out.biWidth; ++x, p += 3) {
                p[0] = 0x30; // blue
                p[1] = 0x20;
                p[2] = 0x10; // red
            }
        }
        return Ok;
    }
    int decompressEnd() override
    {
        calls << QStringLiteral("end");
        return Ok;
    }

private:
    BitmapInfoHeader out;
    int frame = 0;
};

} // namespace

TEST(VideoDecoderVFW, AnAddedDecompressorIsQueriedBegunUsedAndEndedInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mjpeg.avi"));
    ASSERT_TRUE(makeAvi(path, testPattern(16, 8), firstFrames(3, QStringLiteral("mjpeg"))));
    // Added before the decoder is made, since the constructor already looks for a decompressor.
    VideoDecompressorRegistry::add([] { return std::unique_ptr<VideoDecompressor>(new RecordingDecompressor); });
    RecordingDecompressor::calls.clear();
    RecordingDecompressor::failAtFrame = 1;

    QStringList messages;
    VIDORRA_COLLECT_REPORTED_ERRORS(
        [&] {
            VideoDecoderVFW decoder(path);
            ASSERT_TRUE(decoder.isOk());
            QImage image;
            ErrorCodes::ErrorCode error = -1;
            decoder.readFrame(image, &error);
            EXPECT_EQ(error, ErrorCodes::NoError);
            EXPECT_EQ(image.pixel(5, 5), qRgb(0x10, 0x20, 0x30));
            decoder.readFrame(image, &error);
            EXPECT_EQ(error, ErrorCodes::FrameDecompressFailed);
        },
        messages);
    // The decoder went out of scope with the lambda, so the list is complete up to "end". The
    // failed frame is there as the second "decompress", and it isn't tried again.
    EXPECT_EQ(RecordingDecompressor::calls,
              (QStringList{"query", "begin", "decompress", "decompress", "end"}));
    EXPECT_TRUE(messages.contains(QStringLiteral("A recoverable error occurred: Failed to decompress frame, result: %1")
                                      .arg(int(VideoDecompressor::BadSize))));
}

TEST(VideoDecoderVFW, TheFactoryMakesItForAviFiles)
{
    QTemporaryDir dir;
    // The capitals check that the factory recognises the suffix in either case.
    const QString path = dir.filePath(QStringLiteral("Legacy.AVI"));
    QStringList output = rawVideo(2, QStringLiteral("bgr24"));
    // Names the container outright, so that ffmpeg needn't derive it from the suffix.
    output << QStringLiteral("-f") << QStringLiteral("avi");
    ASSERT_TRUE(makeAvi(path, testPattern(9, 5), output));
    registerPostProcessFormats();
    std::unique_ptr<VideoDecoder> decoder(createVideoDecoder(path));
    // The cast of a null pointer is null, so a factory that returned nothing fails here too.
    ASSERT_NE(dynamic_cast<VideoDecoderVFW *>(decoder.get()), nullptr);
    EXPECT_TRUE(decoder->isOk());
    EXPECT_EQ(decoder->frameSize(), QSize(9, 5));
}
