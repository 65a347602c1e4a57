/*
 * Checks an archive that keeps video frames in one file: a header of 16 bytes, then one record per
 * frame with its length and a complete PNG. The encoder takes frames through addFrame, holds them
 * in a buffer and completes the file in finish or when it is destroyed; the decoder reads the
 * records back in order. The tests write a file first, then examine it byte by byte or through the
 * decoder, and also try damaged files and impossible paths.
 */
#include "core/ErrorLog.h"
#include "core/VideoDecoder.h"
#include "core/VideoEncoderEx.h"
#include "core/VideoFactory.h"
#include "postprocess/VideoDecoderPngArchive.h"
#include "postprocess/VideoEncoderPngArchive.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

namespace {

// The three channels depend on the position in different ways, so swapped or shifted rows would
// show, and the seed tells frames apart. The mask keeps values in a byte: x = 40 with seed 1 gives
// red 320 & 255 = 64.
QImage pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed * 40) & 255, (y * 3 + seed) & 255, (x ^ y) & 255));
    return image;
}

quint32 u32At(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData()) + offset);
}

} // namespace

TEST(PngArchiveTest, EmptyArchiveIsSixteenBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.par");
    {
        // The inner scope destroys the archive, which completes the file before it is read.
        VideoEncoderPngArchive archive(path, 10);
        EXPECT_TRUE(archive.isOk());
    }
    const QByteArray bytes = TestSupport::readFile(path);
    ASSERT_EQ(bytes.size(), 16);
    // The header is four little-endian numbers of four bytes: the 10 passed in, the frame count,
    // the largest height and the largest width, with height before width.
    EXPECT_EQ(u32At(bytes, 0), 10u);
    EXPECT_EQ(u32At(bytes, 4), 0u);
    EXPECT_EQ(u32At(bytes, 8), 0u);
    EXPECT_EQ(u32At(bytes, 12), 0u);
}

TEST(PngArchiveTest, RecordsHoldPngDataReadableByAnIndependentDecoder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("two.par");
    const QImage a = pattern(640, 480, 1);
    const QImage b = pattern(800, 400, 2);
    {
        VideoEncoderPngArchive archive(path, 10);
        archive.addFrame(a);
        archive.addFrame(b);
        archive.finish();
        EXPECT_TRUE(archive.isOk());
        EXPECT_EQ(archive.frameCount(), 2);
        // Width and height grow separately: 640x480 and 800x400 give 800x480, a size that neither
        // frame has.
        EXPECT_EQ(archive.frameSize(), QSize(800, 480));
    }
    const QByteArray bytes = TestSupport::readFile(path);
    ASSERT_GT(bytes.size(), 16);
    EXPECT_EQ(u32At(bytes, 4), 2u);
    EXPECT_EQ(u32At(bytes, 8), 480u);  // largest height
    EXPECT_EQ(u32At(bytes, 12), 800u); // largest width

    // Walk the records by their length fields; each must be a whole PNG that
    // python's zlib-based reader accepts with the right size.
    qsizetype offset = 16;
    const QSize sizes[] = {{640, 480}, {800, 400}};
    for (int i = 0; i < 2; ++i) {
        // A record's length counts its own four bytes too. The PNG is therefore length - 4 bytes
        // long, and the next record begins at offset + length.
        const quint32 length = u32At(bytes, offset);
        ASSERT_GE(length, 4u);
        const QByteArray png = bytes.mid(offset + 4, length - 4);
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_TRUE(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        const QString pngPath = dir.filePath(QString("frame%1.png").arg(i));
        ASSERT_TRUE(TestSupport::writeFile(pngPath, png));
        QByteArray out;
        // The script takes width and height from the PNG's header, checks each chunk's CRC, then
        // unpacks the joined IDAT data. A failed check ends Python with an exit code other than 0.
        ASSERT_EQ(TestSupport::runProgram("python3", {"-c",
                                                      "import struct,sys,zlib\n"
                                                      "d=open(sys.argv[1],'rb').read()\n"
                                                      "w,h=struct.unpack('>II',d[16:24])\n"
                                                      "p=8;raw=b''\n"
                                                      "while p<len(d):\n"
                                                      " n,=struct.unpack('>I',d[p:p+4]);t=d[p+4:p+8]\n"
                                                      " if t==b'IDAT': raw+=d[p+8:p+8+n]\n"
                                                      " assert zlib.crc32(d[p+4:p+8+n])==struct.unpack('>I',d[p+8+n:p+12+n])[0]\n"
                                                      " p+=12+n\n"
                                                      "zlib.decompress(raw)\n"
                                                      "print(w,h)",
                                                      pngPath},
                                          &out),
                  0);
        EXPECT_EQ(out.trimmed(), QString("%1 %2").arg(sizes[i].width()).arg(sizes[i].height()).toUtf8());
        offset += length;
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST(PngArchiveTest, ReaderReturnsFramesInOrderAndSeeksToStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("frames.par");
    VideoEncoderPngArchive::registerFormat();
    VideoDecoderPngArchive::registerFormat();
    std::vector<QImage> frames;
    {
        std::unique_ptr<VideoEncoderEx> archive(createVideoEncoder(path, 10, QImage(), VideoFormat::PngArchive));
        ASSERT_TRUE(archive);
        for (int i = 0; i < 25; ++i) {
            frames.push_back(pattern(64, 48, i));
            archive->addFrame(frames.back());
        }
    }
    std::unique_ptr<VideoDecoder> reader(createVideoDecoder(path));
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->isOk());
    EXPECT_EQ(reader->frameCount(), 25);
    EXPECT_DOUBLE_EQ(reader->frameRate(), 10.0);
    EXPECT_DOUBLE_EQ(reader->duration(), 2.5);
    EXPECT_EQ(reader->frameSize(), QSize(64, 48));
    for (int i = 0; i < 25; ++i) {
        QImage image;
        ErrorCodes::ErrorCode error = 0;
        reader->readFrame(image, &error);
        ASSERT_EQ(error, 0) << i;
        // Images of different pixel formats compare as unequal, and a PNG without transparency may
        // be read back in another format, hence the conversion.
        ASSERT_EQ(image.convertToFormat(QImage::Format_ARGB32), frames[size_t(i)]) << i;
    }
    EXPECT_TRUE(reader->atEnd());
    // Asking for frame 5 lands on frame 0, so the next frame read is the first one. The read also
    // accepts a null error pointer.
    reader->seekToFrame(5);
    QImage first;
    reader->readFrame(first, nullptr);
    EXPECT_EQ(first.convertToFormat(QImage::Format_ARGB32), frames[0]);
}

TEST(PngArchiveTest, BufferIsFlushedWhenFull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.par");
    // 1800x1500x4 bytes uncompressed is more than the 10 MiB buffer can
    // promise room for: each frame sends the buffered ones to the file.
    const auto frame = [](int i) {
        // One frame takes 1800 * 1500 * 4 = 10800000 bytes, more than 10 MiB, which is 10485760.
        // The shade and the white pixel change with i, so mixed-up frames would show.
        QImage image(1800, 1500, QImage::Format_ARGB32);
        image.fill(qRgb(10 * i, 20, 30));
        image.setPixel(i, i, qRgb(255, 255, 255));
        return image;
    };
    VideoEncoderPngArchive archive(path, 10);
    for (int i = 0; i < 3; ++i)
        archive.addFrame(frame(i));
    // The file has outgrown its header before finish is called, so records are written while
    // frames still arrive.
    EXPECT_GT(QFileInfo(path).size(), 16);
    archive.finish();
    VideoDecoderPngArchive reader(path);
    for (int i = 0; i < 3; ++i) {
        QImage image;
        ErrorCodes::ErrorCode error = 0;
        reader.readFrame(image, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), frame(i));
    }
}

TEST(PngArchiveTest, FrameAfterFinishIsRefusedAndReported)
{
    QTemporaryDir dir;
    ErrorLog *log = ErrorLog::instance(dir.filePath("log.txt"));
    ASSERT_TRUE(log);
    const QString path = dir.filePath("late.par");
    VideoEncoderPngArchive archive(path, 10);
    archive.addFrame(pattern(32, 32, 1));
    archive.finish();
    // The late frame must neither be counted nor reach the file, and a second finish must leave
    // the result alone. The log is closed before its text is read.
    archive.addFrame(pattern(32, 32, 2));
    archive.finish();
    EXPECT_EQ(archive.frameCount(), 1);
    EXPECT_EQ(u32At(TestSupport::readFile(path), 4), 1u);
    log->close();
    EXPECT_TRUE(TestSupport::readFile(dir.filePath("log.txt")).contains("late.par was refused"));
}

TEST(PngArchiveTest, DamagedFilesAreReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("good.par");
    {
        VideoEncoderPngArchive archive(path, 10);
        archive.addFrame(pattern(64, 48, 1));
        archive.addFrame(pattern(64, 48, 2));
    }
    const QByteArray good = TestSupport::readFile(path);
    const quint32 firstLength = u32At(good, 16);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        ErrorCodes::ErrorCode firstError;
        bool okAfter;
    };
    QByteArray garbled = good;
    // Eight bytes replace eight, so the record's length still fits, the place of the next record
    // is known and the reader stays usable. With a cut record or a wrong length that place is
    // lost, and isOk turns false.
    garbled.replace(16 + 4, 8, QByteArray(8, 'x')); // the PNG signature
    QByteArray hugeLength = good;
    qToLittleEndian<quint32>(0x7FFFFFF0u, reinterpret_cast<uchar *>(hugeLength.data()) + 16);
    const Case cases[] = {
        {"truncated inside the first record", good.left(16 + int(firstLength) / 2), 101, false},
        {"not an image", garbled, 101, true},
        {"length beyond the file", hugeLength, 101, false},
    };
    for (const Case &c : cases) {
        const QString damaged = dir.filePath("damaged.par");
        ASSERT_TRUE(TestSupport::writeFile(damaged, c.bytes));
        VideoDecoderPngArchive reader(damaged);
        // Opening succeeds in all three cases, since the header is whole; the damage shows when
        // the first frame is read.
        ASSERT_TRUE(reader.isOk()) << c.name;
        QImage image;
        ErrorCodes::ErrorCode error = 0;
        reader.readFrame(image, &error);
        EXPECT_EQ(error, c.firstError) << c.name;
        EXPECT_TRUE(image.isNull()) << c.name;
        EXPECT_EQ(reader.isOk(), c.okAfter) << c.name;
    }
    VideoDecoderPngArchive tooShort(dir.filePath("missing.par"));
    EXPECT_FALSE(tooShort.isOk());
    EXPECT_EQ(tooShort.frameCount(), 0);
}

TEST(PngArchiveTest, UncreatableFileIsNotOk)
{
    // The folder doesn't exist, so no file can be made. Adding a frame and finishing must still be
    // possible, and isOk reports the failure.
    VideoEncoderPngArchive archive("/nonexistent-folder/x.par", 10);
    archive.addFrame(pattern(8, 8, 1));
    archive.finish();
    EXPECT_FALSE(archive.isOk());
}
