/*
 * Writes small raw video files, some intact and some damaged byte by byte, and checks what
 * VideoDecoderRleDiff makes of them when reading in order, seeking by frame or time and restoring
 * a position. The images returned by the writer are the expected pixels, compared by checksum, and
 * a stalled frame is expected in grey. The signature is computed from the header, so a test that
 * edits a header must sign it again to get past opening, while damage inside chunks shows up only
 * when frames are read. Difference frames build on the image before them, which is why one broken
 * chunk can spoil reads up to the next key frame.
 */
#include "core/RawVideoChunk.h"
#include "core/VideoDecoderRleDiff.h"
#include "support/RawVideoFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <set>

using namespace RawVideoFixture;
using TimeUtils::TimeCode;

namespace {

// The grey form a stalled frame is handed out in.
QImage greyOf(const QImage &image)
{
    // The weights 11, 16 and 5 add up to 32, so white stays 255, and the division drops the
    // remainder. The colour 0x336699 used below has the parts 51, 102 and 153: 561 + 1632 + 765 =
    // 2958, and 2958 / 32 gives 92.
    QImage grey = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = grey.pixel(x, y);
            const int g = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) / 32;
            grey.setPixel(x, y, qRgb(g, g, g));
        }
    }
    return grey;
}

// A null image is turned down before any checksum is taken, so a read that hands out nothing
// cannot pass as a match.
bool sameFrame(const QImage &actual, const QImage &expected)
{
    return !actual.isNull() && frameMd5(actual) == frameMd5(expected);
}

// A time at 100 "frames" per second, so hundredths of a second.
TimeCode hundredths(int count)
{
    return TimeCode(uint64_t(count), 100);
}

// The test framework builds a new fixture object for each test, so the folder and the frames are
// not shared between tests and the files go away with the folder.
class RawVideoReading : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A steady 10 fps file of 75 frames: key frames 0, 30 and 60.
    QString steadyFile()
    {
        // The file is written on the first call, and frames then holds the expected image of each
        // frame index. A later call in the same test just returns the path, so it sees whatever
        // the test has done to the file since.
        const QString file = path("steady.rle");
        if (frames.empty())
            frames = writeRawVideo(file, 10, steadyFrames(75));
        return file;
    }

    QTemporaryDir dir;
    std::vector<QImage> frames;
};

// Offsets of every chunk of a file, as written.
std::vector<qint64> chunkOffsets(const QByteArray &bytes)
{
    // Walks the chunks from the end of the 88-byte header. The size stored 4 bytes into a chunk
    // counts what follows its 8-byte chunk header, so a chunk with a size of 68 moves the position
    // on by 76. The walk stops when fewer than 8 bytes are left. It trusts the sizes, so it has to
    // run on the intact bytes, before a test damages them.
    std::vector<qint64> offsets;
    qint64 pos = 88;
    while (pos + 8 <= bytes.size()) {
        offsets.push_back(pos);
        pos += 8 + qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
    }
    return offsets;
}

// T sets how many bytes are overwritten, so callers name it to match the field. The offset plus
// that width must lie inside the array. Asking for writable data detaches a shared QByteArray, so
// patching a copy leaves the good original as it was.
template <typename T>
void patch(QByteArray &bytes, qint64 offset, T value)
{
    qToLittleEndian<T>(value, bytes.data() + offset);
}

} // namespace

TEST_F(RawVideoReading, SequentialReadHandsOutEveryFrameWithItsInfo)
{
    std::vector<FrameSpec> specs = steadyFrames(40);
    // The frames shrink here, yet frameSize() is expected to stay 40 x 30 below: it reports the
    // largest size, not the current one.
    for (int i = 12; i < 40; ++i)
        specs[i].size = QSize(24, 16); // size change
    specs[20].forceKey = true;         // first frame after a pause
    // The forced key frame lasts 4 s and is still expected in colour, while frame 25, with a
    // shorter 1.5 s but no forced key, is expected in grey. Length alone does not make a frame
    // stalled.
    specs[20].intervalUs = 4000000;
    specs[25].intervalUs = 1500000; // a stalled grab
    const QString file = path("mixed.rle");
    const std::vector<QImage> written = writeRawVideo(file, 10, specs);
    // The tags come from the fixture's inspection of the file, so the reader's key flags are
    // compared with what is stored and not with a guess at the writer's key spacing.
    const QJsonArray chunks = inspectRawVideo(file)[QStringLiteral("chunks")].toArray();
    ASSERT_EQ(chunks.size(), 40);

    VideoDecoderRleDiff reader(file);
    ASSERT_EQ(reader.errorCode(), 0);
    ASSERT_TRUE(reader.isOk());
    EXPECT_FALSE(reader.isCompatibilityMode());
    EXPECT_EQ(reader.frameCount(), 40);
    EXPECT_EQ(reader.frameSize(), QSize(40, 30));
    EXPECT_DOUBLE_EQ(reader.frameRate(), 10.0);
    // The duration is the frame count over the nominal rate, 40 / 10. The intervals themselves add
    // up to 9.3 s: 38 of 0.1 s, one of 4 s and one of 1.5 s.
    EXPECT_DOUBLE_EQ(reader.duration(), 4.0);
    EXPECT_EQ(reader.fileName(), file);

    // Sum of the intervals before the current frame. It is compared for key frames, while
    // difference frames are expected to report 0. Frame 20, for one, starts at 20 x 100000 =
    // 2000000 microseconds.
    qint64 syncTime = 0;
    for (int i = 0; i < 40; ++i) {
        QImage image;
        FrameInfo info;
        // Starting from a value that is not success means a reader that forgets to set the code
        // fails the check. Where NoFrame is expected, the variable starts at 0 for the same
        // reason.
        ErrorCodes::ErrorCode error = -1;
        reader.readNextFrame(image, info, error);
        ASSERT_EQ(error, 0) << "frame " << i;
        const bool stalled = i == 25;
        EXPECT_TRUE(sameFrame(image, stalled ? greyOf(written[i]) : written[i])) << "frame " << i;
        const FrameInfo expected = frameInfoFor(i, specs[i]);
        const bool key = chunks[i].toObject()[QStringLiteral("tag")].toInt() == ChunkHeader::KeyTag;
        EXPECT_EQ(info.isKeyFrame, key) << i;
        EXPECT_EQ(info.syncTime.toMicroseconds(), key ? syncTime : 0) << i;
        EXPECT_EQ(info.interval, expected.interval) << i;
        EXPECT_EQ(info.forceKey, expected.forceKey) << i;
        EXPECT_EQ(info.region, expected.region) << i;
        EXPECT_EQ(QPoint(info.cursorX, info.cursorY), QPoint(expected.cursorX, expected.cursorY)) << i;
        // The offset is divided by this frame's own size, not by the largest one. An offset of 12
        // is 0.3 of a 40-pixel frame, but 0.5 once the frames are 24 wide.
        EXPECT_DOUBLE_EQ(info.cursorFractionX, double(expected.cursorX - 100) / specs[i].size.width()) << i;
        EXPECT_DOUBLE_EQ(info.cursorFractionY, double(expected.cursorY - 50) / specs[i].size.height()) << i;
        // Added after the checks, so that during them the sum still stands for the start of this
        // frame.
        syncTime += specs[i].intervalUs;
    }
    // Past the end: the last frame again, with the end-of-data code.
    for (int round = 0; round < 2; ++round) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        reader.readNextFrame(image, info, error);
        EXPECT_EQ(error, ErrorCodes::NoFrame);
        EXPECT_TRUE(sameFrame(image, written[39]));
    }
    // Running out of frames is not a failure: the reader stays open and usable until close()
    // resets it to the empty values checked below.
    EXPECT_TRUE(reader.atEnd());
    EXPECT_TRUE(reader.isOk());
    reader.close();
    EXPECT_FALSE(reader.isOk());
    EXPECT_EQ(reader.frameSize(), QSize(-1, -1));
    EXPECT_EQ(reader.frameCount(), 0);
    EXPECT_DOUBLE_EQ(reader.duration(), -1.0);
    EXPECT_TRUE(reader.fileName().isEmpty());
}

TEST_F(RawVideoReading, SeekToFrameMakesThatFrameTheNextOne)
{
    const QString file = steadyFile();
    VideoDecoderRleDiff reader(file);
    // Key frames 0, 30 and 60 are the points from which a seek can build up an image without
    // needing an earlier one.
    ASSERT_EQ(reader.keyFrameIndex().size(), 3u);
    EXPECT_EQ(reader.keyFrameIndex()[1].frameIndex, 30);
    EXPECT_EQ(reader.keyFrameIndex()[2].syncTime.toMicroseconds(), 6000000);
    // Forward, backward, onto and beside key frames, in one reader.
    for (const int n : {45, 0, 1, 74, 29, 30, 31, 60, 59, 12, 12}) {
        // The seek hands out nothing itself; the read after it shows where it landed. Frame 45
        // needs key frame 30 and the differences 31 to 45 on top. The second 12 in the list is a
        // step back by one, since reading 12 has moved the reader on to 13.
        reader.seekToFrame(n);
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = -1;
        reader.readNextFrame(image, info, error);
        EXPECT_EQ(error, 0) << n;
        EXPECT_TRUE(sameFrame(image, frames[n])) << "frame " << n;
        // The cursor differs from the pixels in coming from the record, so this catches a right
        // image paired with the info of a neighbouring frame.
        EXPECT_EQ(info.cursorX, frameInfoFor(n, FrameSpec()).cursorX) << n;
    }
    // One past the last frame is accepted by the seek, and the following read reports the end.
    reader.seekToFrame(75);
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = 0;
    reader.readNextFrame(image, info, error);
    EXPECT_EQ(error, ErrorCodes::NoFrame);
}

// One reader walks a sequence of times as the preview would scrub: inside the
// current frame, a little ahead, far ahead past a key frame, backwards, and
// around the end of the last frame.
TEST_F(RawVideoReading, GetFrameByTime)
{
    const QString file = steadyFile();
    // A frame owns its start time but not its end: 2.99 s is frame 29 and 3.00 s is frame 30. The
    // end of the last frame is the exception, as 7.50 s still gives frame 74 without an error.
    // From 7.51 s on, frame 74 comes with NoFrame. The order matters too, because each step starts
    // from where the one before left the reader, and the steps after 9.00 s show that it can still
    // go back.
    struct Step {
        int hundredths;
        int frame;
        ErrorCodes::ErrorCode error;
    } steps[] = {
        {0, 0, 0},    {5, 0, 0},     {10, 1, 0},    {35, 3, 0},    {455, 45, 0}, {100, 10, 0},
        {600, 60, 0}, {629, 62, 0},  {300, 30, 0},  {299, 29, 0},  {749, 74, 0}, {750, 74, 0},
        {751, 74, ErrorCodes::NoFrame}, {900, 74, ErrorCodes::NoFrame}, {0, 0, 0}, {750, 74, 0},
    };
    for (const bool compatibility : {false, true}) {
        if (compatibility) {
            // This changes the file in place, so the pass for the current version has to come
            // first. The chunks stay as they were, and the same times must give the same frames in
            // compatibility mode.
            ASSERT_TRUE(resignWithVersion(file, 2));
        }
        VideoDecoderRleDiff reader(file);
        ASSERT_EQ(reader.errorCode(), 0);
        EXPECT_EQ(reader.isCompatibilityMode(), compatibility);
        EXPECT_EQ(reader.durationTimeCode(), TimeCode(uint64_t(75), 10));
        for (const Step &step : steps) {
            QImage image;
            FrameInfo info;
            ErrorCodes::ErrorCode error = -1;
            reader.getFrame(hundredths(step.hundredths), image, info, error);
            EXPECT_EQ(error, step.error) << "at " << step.hundredths << " compatibility " << compatibility;
            EXPECT_TRUE(sameFrame(image, frames[step.frame]))
                << "at " << step.hundredths << " expected frame " << step.frame << " compatibility " << compatibility;
            EXPECT_EQ(info.cursorX, frameInfoFor(step.frame, FrameSpec()).cursorX) << step.hundredths;
            // Holds for the times past the end as well, where the last frame is handed out with
            // its own info.
            EXPECT_EQ(info.interval.toMicroseconds(), 100000);
        }
    }
}

TEST_F(RawVideoReading, SavedPositionComesBack)
{
    VideoDecoderRleDiff reader(steadyFile());
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = 0;
    // Reads frames 0 to 35, so the saved position names the frame last handed out, not the one due
    // next. Its time, 3.5 s, is where frame 35 starts.
    for (int i = 0; i <= 35; ++i)
        reader.readNextFrame(image, info, error);
    DecoderPosition position;
    reader.savePosition(position);
    EXPECT_EQ(position.frameIndex, 35);
    EXPECT_EQ(position.frameTime.toMicroseconds(), 3500000);

    // Frame 5 belongs to the interval of key frame 0, so the reader's current image is now useless
    // for frame 36. Restoring has to bring back the image of frame 35 before the next difference
    // can be applied to it.
    reader.seekToFrame(5); // another key interval
    reader.readNextFrame(image, info, error);
    ASSERT_TRUE(sameFrame(image, frames[5]));
    reader.restorePosition(position);
    for (int i = 36; i <= 40; ++i) {
        reader.readNextFrame(image, info, error);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(sameFrame(image, frames[i])) << i;
    }
    // Time look-ups continue from the restored position too.
    reader.restorePosition(position);
    // 3.65 s lies in frame 36, one past the restored frame. The same position is used a second
    // time here, so restoring must not use it up.
    reader.getFrame(hundredths(365), image, info, error);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(sameFrame(image, frames[36]));
}

TEST_F(RawVideoReading, IntervalsNearTheNominalOneSnapToIt)
{
    // Stored and expected intervals in microseconds, at a nominal 100000. An interval less than
    // 100 away snaps: 99950 and 100099 become 100000. At exactly 100 away, 99900 and 100100 are
    // kept as stored.
    const std::vector<std::pair<qint64, qint64>> cases = {
        {99950, 100000}, {99900, 99900}, {100099, 100000}, {100100, 100100}, {100000, 100000}, {250000, 250000},
    };
    std::vector<FrameSpec> specs;
    for (const auto &c : cases) {
        FrameSpec spec;
        spec.intervalUs = c.first;
        specs.push_back(spec);
    }
    const QString file = path("intervals.rle");
    writeRawVideo(file, 10, specs);
    VideoDecoderRleDiff reader(file);
    for (const auto &c : cases) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        reader.readNextFrame(image, info, error);
        EXPECT_EQ(info.interval.toMicroseconds(), c.second) << "stored " << c.first;
    }
}

TEST_F(RawVideoReading, FilesThatFailToOpen)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    const QString emptyFile = path("empty.rle");
    writeRawVideo(emptyFile, 10, {});
    QByteArray headerFlip = good;
    // Flips one bit and leaves the stored signature alone, so the two no longer agree.
    headerFlip[40] = char(headerFlip[40] ^ 0x10);
    const QString v2 = path("v2.rle"), v4 = path("v4.rle");
    ASSERT_TRUE(TestSupport::writeFile(v2, good));
    // Signing again keeps the signature valid, which leaves the version number as the one thing
    // that decides whether these copies open.
    ASSERT_TRUE(resignWithVersion(v2, 2));
    ASSERT_TRUE(TestSupport::writeFile(v4, good));
    ASSERT_TRUE(resignWithVersion(v4, 4));

    // An empty bytes member means that the file was prepared above or, for the missing one, that
    // nothing is written. The header records the file size, so both 10 bytes too few and 3 too
    // many count as a mismatch.
    struct Case {
        const char *name;
        QString file;
        QByteArray bytes; // written to file when not empty
        ErrorCodes::ErrorCode expected;
    } cases[] = {
        {"intact", path("intact.rle"), good, 0},
        {"truncated", path("truncated.rle"), good.chopped(10), ErrorCodes::HeaderFileSizeMismatch},
        {"extended", path("extended.rle"), good + QByteArray(3, '\0'), ErrorCodes::HeaderFileSizeMismatch},
        {"header byte changed", path("flipped.rle"), headerFlip, ErrorCodes::HeaderSignatureMismatch},
        {"shorter than a header", path("short.rle"), good.left(60), ErrorCodes::HeaderSeekOrReadFailed},
        {"missing", path("missing.rle"), QByteArray(), ErrorCodes::HeaderSeekOrReadFailed},
        {"version 2", v2, QByteArray(), 0},
        {"version 4", v4, QByteArray(), ErrorCodes::HeaderVersionMismatch},
        {"no frame", emptyFile, QByteArray(), ErrorCodes::UnexpectedPixelFormat},
    };
    for (const Case &c : cases) {
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(TestSupport::writeFile(c.file, c.bytes));
        }
        VideoDecoderRleDiff reader(c.file);
        EXPECT_EQ(reader.errorCode(), c.expected) << c.name;
        EXPECT_EQ(reader.isOk(), c.expected == 0) << c.name;
        // Compatibility mode is expected for version 2 alone. Version 4 is refused, and a refused
        // file must not report the mode either.
        EXPECT_EQ(reader.isCompatibilityMode(), c.file == v2) << c.name;
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = 0;
        reader.readNextFrame(image, info, error);
        // Reading from a reader that failed to open is allowed and gives its own code, whatever
        // the reason for the failure was.
        EXPECT_EQ(error, c.expected == 0 ? 0 : ErrorCodes::ReaderNotOpen) << c.name;
    }
}

// A signed header whose frame size no capture can produce is refused on
// opening, before a frame buffer is allocated for it; the sides are checked
// before their product is taken.
TEST_F(RawVideoReading, FrameSizesNoCaptureProducesAreRefused)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    // The limits cover each side and the frame as a whole. A side of 32767 is accepted, but 32767
    // x 32767 pixels of 4 bytes come to nearly 4 GiB. With both sides at 0x7FFFFFFF even the
    // 64-bit byte count would not hold the product, which is why the sides have to be checked
    // first.
    const struct {
        const char *name;
        qint32 width;
        qint32 height;
        bool opens;
    } cases[] = {
        {"as written", 40, 30, true},
        {"widest side a capture has", VideoDecoderRleDiff::MaxFrameSide, 30, true},
        {"one pixel by 2^28 (a 1 GiB frame of one column)", 1, 268435456, false},
        {"sides whose product overflows", 0x7FFFFFFF, 0x7FFFFFFF, false},
        {"one pixel too wide", VideoDecoderRleDiff::MaxFrameSide + 1, 30, false},
        {"one pixel too high", 40, VideoDecoderRleDiff::MaxFrameSide + 1, false},
        {"both sides fit, the frame does not", 32767, 32767, false},
        {"zero width", 0, 30, false},
        {"negative height", 40, -30, false},
    };
    for (const auto &c : cases) {
        QByteArray bytes = good;
        RawVideoHeader header;
        ASSERT_TRUE(header.setData(bytes.left(RawVideoHeader::Size)));
        header.setLargestWidth(c.width);
        header.setLargestHeight(c.height);
        // Must come after the setters. With the old signature the file would be refused for the
        // mismatch, and the size check would never be reached.
        header.setSignature(computeHeaderSignature(header));
        bytes.replace(0, RawVideoHeader::Size, header.data());
        const QString file = path("resized.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));

        VideoDecoderRleDiff reader(file);
        EXPECT_EQ(reader.errorCode(), c.opens ? 0 : ErrorCodes::UnexpectedPixelFormat) << c.name;
        EXPECT_EQ(reader.isOk(), c.opens) << c.name;
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = -1;
        reader.readNextFrame(image, info, error);
        if (c.opens) {
            EXPECT_EQ(error, 0) << c.name;
            // The widest case still gives the 40-pixel frame: a key record names its own width,
            // and the header's size is an upper bound.
            EXPECT_TRUE(sameFrame(image, frames[0])) << c.name;
        } else {
            EXPECT_EQ(error, ErrorCodes::ReaderNotOpen) << c.name;
        }
    }
}

// A file of one key frame whose record names its own width, with a payload
// that is one run of a colour: the header's frame size bounds what the frame
// decodes to, however far the run goes and however narrow the record says the
// frame is. The first case is a 164-byte file that once made the reader
// decode a 1 x 268,435,456 frame and hold it twice (2 GB).
TEST_F(RawVideoReading, AKeyFrameNeverOutgrowsTheHeadersFrame)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    constexpr quint32 colour = 0xFF336699;
    // The payload is two equal colour words and a count, which makes a run of 2 + runCopies
    // pixels. 78 copies give 80 pixels, two rows of 40. 10 copies give 12 pixels, less than one
    // row, so there is no frame. An endless run stops at the header's height, so a width of 7
    // gives 7 x 30 and not the 1200 pixels of a full frame spread over more rows.
    const struct {
        const char *name;
        qint32 headerWidth;
        qint32 headerHeight;
        qint32 keyWidth;
        quint32 runCopies; // copies after the run's second word
        QSize decoded;     // not valid: the frame is refused
    } cases[] = {
        {"the 164-byte file: one column, an endless run", 16384, 16384, 1, 0xFFFFFFFF, QSize(1, 16384)},
        {"one column of a small frame", 40, 30, 1, 0xFFFFFFFF, QSize(1, 30)},
        {"a whole frame, an endless run", 40, 30, 40, 0xFFFFFFFF, QSize(40, 30)},
        {"a narrower frame, an endless run", 40, 30, 7, 0xFFFFFFFF, QSize(7, 30)},
        {"a run of exactly two rows", 40, 30, 40, 78, QSize(40, 2)},
        {"a run shorter than a row", 40, 30, 40, 10, QSize()},
    };
    for (const auto &c : cases) {
        RawVideoHeader header;
        ASSERT_TRUE(header.setData(good.left(RawVideoHeader::Size)));
        header.setLargestWidth(c.headerWidth);
        header.setLargestHeight(c.headerHeight);
        header.setFrameCount(1);

        uchar chunk[ChunkHeader::Size + KeyFrameRecord::Size];
        // The chunk size leaves out the chunk header itself: it is the record plus the 12 payload
        // bytes.
        ChunkHeader{ChunkHeader::KeyTag, KeyFrameRecord::Size + 12}.write(chunk);
        KeyFrameRecord key;
        key.payloadSize = 12;
        key.tag = ChunkHeader::KeyTag;
        key.imageWidth = c.keyWidth;
        // The distance to the next key frame is the whole chunk, which for this single key frame
        // leads exactly to the end of the file.
        key.nextKeyDistance = sizeof chunk + 12;
        key.write(chunk + ChunkHeader::Size);
        QByteArray payload(12, '\0');
        qToLittleEndian<quint32>(colour, payload.data());
        qToLittleEndian<quint32>(colour, payload.data() + 4);
        qToLittleEndian<quint32>(c.runCopies, payload.data() + 8);

        const QByteArray body = QByteArray(reinterpret_cast<const char *>(chunk), sizeof chunk) + payload;
        // File size first, signature last: the signature is taken from the finished header, and a
        // wrong size would have the file refused on opening.
        header.setFileSize(RawVideoHeader::Size + body.size());
        header.setSignature(computeHeaderSignature(header));
        const QByteArray bytes = header.data() + body;
        // 88 bytes of file header, 8 of chunk header, 56 of record and 12 of payload.
        ASSERT_EQ(bytes.size(), 164) << c.name;
        const QString file = path("one-key.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));

        VideoDecoderRleDiff reader(file);
        ASSERT_EQ(reader.errorCode(), 0) << c.name;
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = -1;
        reader.readNextFrame(image, info, error);
        // A bad payload does not stop the file from opening. The fault comes out at the read, with
        // a null image so that no half-filled frame reaches the caller.
        if (!c.decoded.isValid()) {
            EXPECT_EQ(error, ErrorCodes::FrameReadFailed) << c.name;
            EXPECT_TRUE(image.isNull()) << c.name;
            continue;
        }
        EXPECT_EQ(error, 0) << c.name;
        ASSERT_EQ(image.size(), c.decoded) << c.name;
        EXPECT_EQ(image.pixel(0, 0), colour) << c.name;
        // The last pixel shows that the run filled the frame to its end and not just its
        // beginning.
        EXPECT_EQ(image.pixel(c.decoded.width() - 1, c.decoded.height() - 1), colour) << c.name;
        // The frame's own pixels, not a view of a larger buffer.
        EXPECT_EQ(image.sizeInBytes(), qsizetype(c.decoded.width()) * c.decoded.height() * 4) << c.name;
    }
}

// Key frames as wide as the widest screen, each filled by a 12-byte run and
// standing 5 s, so that each is handed out in grey: the 164-byte file of one
// and the 240-byte version-2 file of two (their frames 16 MiB here, the
// header's height made small; they were 1 GiB). Through the reads, seeks and
// look-ups a preview or the post-processor makes, with the caller keeping
// what it was handed, what the reader and the caller hold together is at
// most one frame of the header's size and one handed out; a grey copy was
// made for each request and, in version 2, the frame before kept beside them
// (3 and 4 frames). The first frame asked for again after a seek while the
// caller keeps the one it was handed (the post-processor keeps the first
// frame it reads, seeks back and renders from the start) was decoded anew
// beside it, and the frame after it as well in version 2 (3 frames).
TEST_F(RawVideoReading, StalledFramesAreHeldOnceWhateverIsAsked)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    constexpr quint32 colour = 0xFF336699;
    constexpr qint32 width = 16384;
    constexpr qint32 rows = 256;
    // 16384 x 256 x 4 bytes, or 16 MiB: large enough for one extra copy to stand out clearly
    // against the other heap use.
    constexpr qint64 frameBytes = qint64(width) * rows * 4;
    const struct {
        const char *name;
        int keyFrames;
        int version;
        qsizetype fileBytes;
    } files[] = {
        {"the 164-byte file", 1, 3, 164},
        {"the 240-byte version-2 file", 2, 2, 240},
    };
    // What the caller does, with the image it keeps passing in ("image") and
    // one it keeps aside ("kept").
    struct Road {
        const char *name;
        std::function<void(VideoDecoderRleDiff &, QImage &image, QImage &kept, const std::function<void(const char *)> &)>
            walk;
    };
    // At 10 frames per second. The times used, 0, 300 and 4900 ms, fall within the first frame,
    // which stands for 5 s, so a look-up has no reason to hold a second frame's pixels.
    const auto at = [](int ms) { return TimeCode::fromMilliseconds(ms, 10); };
    const Road roads[] = {
        {"every frame, a seek to the first and look-ups",
         [&](VideoDecoderRleDiff &reader, QImage &image, QImage &, const auto &handedOut) {
             FrameInfo info;
             ErrorCodes::ErrorCode error = -1;
             for (int i = 0; i < reader.frameCount(); ++i) {
                 reader.readNextFrame(image, info, error);
                 EXPECT_EQ(error, 0);
                 handedOut("the next frame");
             }
             // The image still holds the frame read last while the reader goes back, which is when
             // an old and a newly made grey copy could exist side by side.
             reader.seekToFrame(0);
             reader.readNextFrame(image, info, error);
             handedOut("the first frame after a seek");
             for (const int ms : {300, 4900, 300}) {
                 reader.getFrame(at(ms), image, info, error);
                 EXPECT_EQ(error, 0) << ms;
                 handedOut("a look-up by time");
             }
         }},
        {"the post-processor's: the first frame kept, a seek back, the frames by time",
         [&](VideoDecoderRleDiff &reader, QImage &image, QImage &kept, const auto &handedOut) {
             FrameInfo info;
             ErrorCodes::ErrorCode error = -1;
             // Read into kept, which lives until the walk is over. handedOut is not called yet
             // because it checks image, and that is still empty. The look-ups below have to share
             // their pixels with kept: the reader's frame, kept and a separate image would be
             // three frames.
             reader.readNextFrame(kept, info, error);
             EXPECT_EQ(error, 0);
             reader.seekToFrame(0);
             for (const int ms : {0, 300, 4900}) {
                 reader.getFrame(at(ms), image, info, error);
                 EXPECT_EQ(error, 0) << ms;
                 handedOut("a look-up by time after the seek");
             }
         }},
        {"the first frame, a seek to its time and a look-up there",
         [&](VideoDecoderRleDiff &reader, QImage &image, QImage &, const auto &handedOut) {
             FrameInfo info;
             ErrorCodes::ErrorCode error = -1;
             reader.readNextFrame(image, info, error);
             EXPECT_EQ(error, 0);
             handedOut("the first frame");
             // The seek and the look-up name the same moment, inside the frame that image already
             // holds, so it should be handed out again without a second copy.
             reader.seekToTime(at(300));
             reader.getFrame(at(300), image, info, error);
             EXPECT_EQ(error, 0);
             handedOut("a look-up by time after the seek");
         }},
    };
    for (const auto &c : files) {
        SCOPED_TRACE(c.name);
        RawVideoHeader header;
        ASSERT_TRUE(header.setData(good.left(RawVideoHeader::Size)));
        header.setLargestWidth(width);
        header.setLargestHeight(rows);
        header.setFrameCount(c.keyFrames);
        QByteArray body;
        constexpr int chunkBytes = ChunkHeader::Size + KeyFrameRecord::Size + 12;
        for (int i = 0; i < c.keyFrames; ++i) {
            uchar chunk[ChunkHeader::Size + KeyFrameRecord::Size];
            ChunkHeader{ChunkHeader::KeyTag, KeyFrameRecord::Size + 12}.write(chunk);
            KeyFrameRecord key;
            key.payloadSize = 12;
            key.tag = ChunkHeader::KeyTag;
            key.imageWidth = width;
            // The record stores the interval as its difference from the nominal one: 5000000 -
            // 100000 = 4900000 microseconds at 10 frames per second. Without it the frames would
            // last 0.1 s and would not be handed out in grey.
            key.intervalDelta = 5000000 - qint32(header.nominalInterval());
            // The key frames start at 0 and 5 s. There are no pauses in these files, so both times
            // are the same.
            key.syncTime = key.syncTimeLessPauses = qint64(i) * 5000000;
            key.frameIndex = i;
            // Key chunks follow one another directly, so one chunk length leads from the first to
            // the second, and from the last to the end of the file.
            key.nextKeyDistance = chunkBytes;
            key.write(chunk + ChunkHeader::Size);
            QByteArray payload(12, '\0');
            qToLittleEndian<quint32>(colour, payload.data());
            qToLittleEndian<quint32>(colour, payload.data() + 4);
            qToLittleEndian<quint32>(0xFFFFFFFF, payload.data() + 8);
            body += QByteArray(reinterpret_cast<const char *>(chunk), sizeof chunk) + payload;
        }
        header.setFileSize(RawVideoHeader::Size + body.size());
        header.setSignature(computeHeaderSignature(header));
        const QByteArray bytes = header.data() + body;
        ASSERT_EQ(bytes.size(), c.fileBytes);
        const QString file = path("stalled.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));
        // The header was copied from a version 3 file, so it needs changing only for version 2.
        if (c.version != 3) {
            ASSERT_TRUE(resignWithVersion(file, c.version));
        }

        for (const Road &road : roads) {
            SCOPED_TRACE(road.name);
            // Taken after the file's bytes have been built, so that they do not count. The peak is
            // reset before the reader exists and then covers its opening as well.
            const qint64 before = TestSupport::heapBytesInUse();
            TestSupport::resetHeapPeak();
            qint64 mostHeld = 0;
            {
                VideoDecoderRleDiff reader(file);
                ASSERT_EQ(reader.errorCode(), 0);
                ASSERT_EQ(reader.isCompatibilityMode(), c.version == 2);
                QImage image; // what the caller keeps
                QImage kept;
                const auto handedOut = [&](const char *request) {
                    SCOPED_TRACE(request);
                    // Measured before the pixel checks, so that anything they allocate cannot be
                    // blamed on this request. The assertions in here leave just the lambda; the
                    // walk itself goes on.
                    mostHeld = std::max(mostHeld, TestSupport::heapBytesAtPeak() - before);
                    ASSERT_EQ(image.size(), QSize(width, rows));
                    const int g = (11 * qRed(colour) + 16 * qGreen(colour) + 5 * qBlue(colour)) / 32;
                    EXPECT_EQ(image.pixel(width - 1, rows - 1), qRgb(g, g, g));
                };
                road.walk(reader, image, kept, handedOut);
                // Catches a peak reached after the last call of handedOut.
                mostHeld = std::max(mostHeld, TestSupport::heapBytesAtPeak() - before);
            }
            // Two frames are 32 MiB and the extra 1 MiB is for everything else the reader
            // allocates. A third frame would bring it to 48 MiB, far over the limit.
            EXPECT_LE(mostHeld, 2 * frameBytes + (qint64(1) << 20)) << mostHeld / double(frameBytes) << " frames";
        }
    }
}

// Damage inside chunks: the reader gives the frame codes, keeps reading, and
// never applies a difference to the wrong image.
TEST_F(RawVideoReading, DamagedChunks)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    const std::vector<qint64> at = chunkOffsets(good);
    ASSERT_EQ(at.size(), 75u);
    const qint64 record = ChunkHeader::Size; // record offset within a chunk
    // damage gets a fresh copy of the good bytes. Reads not listed in errors must succeed, and
    // their images must match unless the read is in wrongFrames. checkedReads cuts the run short
    // where the later reads are not pinned down.
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        std::map<int, ErrorCodes::ErrorCode> errors; // per read; others 0
        std::set<int> wrongFrames;                   // reads whose image is not frame i
        int checkedReads = 75;
    };
    // With key frame 0 unreadable, differences 1 to 29 have nothing to build on and must say so.
    // Key frame 30 stands alone, so reading recovers there.
    std::map<int, ErrorCodes::ErrorCode> brokenFirstInterval{{0, ErrorCodes::FrameReadFailed}};
    for (int i = 1; i < 30; ++i)
        brokenFirstInterval[i] = ErrorCodes::NoPreviousImage;
    // Read 5 reports the tag, and the differences after it lack the image of frame 5. They are
    // refused until key frame 30.
    std::map<int, ErrorCodes::ErrorCode> unknownTag{{5, ErrorCodes::UnknownChunkType}};
    for (int i = 6; i < 30; ++i)
        unknownTag[i] = ErrorCodes::NoPreviousImage;
    std::set<int> notFrameI;
    for (int i = 0; i < 30; ++i)
        notFrameI.insert(i);
    std::set<int> shiftedAfterSkip;
    for (int i = 5; i < 75; ++i)
        shiftedAfterSkip.insert(i);

    // Offsets within a record: the payload size is at 0, the tag at 22 and a key frame's width at
    // 48. A width of 41 is one more than the header's 40. The oversized sizes at chunks 7 and 30
    // list no errors, so those frames must still come out right.
    const Case cases[] = {
        {"key record with width 0", [&](QByteArray &b) { patch<qint32>(b, at[0] + record + 48, 0); },
         brokenFirstInterval, notFrameI},
        {"key record wider than the widest frame", [&](QByteArray &b) { patch<qint32>(b, at[0] + record + 48, 41); },
         brokenFirstInterval, notFrameI},
        {"huge payload size in a difference record",
         [&](QByteArray &b) { patch<quint32>(b, at[7] + record, 0xFFFFFFFF); }, {}, {}},
        {"huge payload size in a key record",
         [&](QByteArray &b) { patch<quint32>(b, at[30] + record, 0xFFFFFFF0); }, {}, {}},
        {"huge chunk size", [&](QByteArray &b) { patch<quint32>(b, at[7] + 4, 0xFFFFFFF0); }, {}, {}},
        {"record tag differs from chunk tag",
         [&](QByteArray &b) { patch<quint16>(b, at[0] + record + 22, ChunkHeader::DifferenceTag); },
         brokenFirstInterval, notFrameI},
        // The unknown chunk is skipped, so later reads are one frame behind.
        {"unknown chunk tag", [&](QByteArray &b) { patch<quint16>(b, at[5], 0x1234); }, unknownTag,
         shiftedAfterSkip, 74},
        {"difference payload cut short",
         [&](QByteArray &b) {
             // The record's payload size loses one 32-bit word while the chunk size stays as
             // written, so the two disagree by 4 bytes.
             const quint32 size = qFromLittleEndian<quint32>(b.constData() + at[9] + record);
             patch<quint32>(b, at[9] + record, size - 4);
         },
         // Its last word is missing, so the difference is not applied; reading
         // goes on where the payload ended, inside the chunk.
         {{9, ErrorCodes::NoPreviousImage}, {10, ErrorCodes::UnknownChunkType}}, {}, 11},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        const QString file = path("damaged.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));
        VideoDecoderRleDiff reader(file);
        // Damage in chunks is not covered by the header's signature and leaves the file size as it
        // was, so opening succeeds in each case.
        ASSERT_EQ(reader.errorCode(), 0) << c.name;
        for (int i = 0; i < c.checkedReads; ++i) {
            QImage image;
            FrameInfo info;
            ErrorCodes::ErrorCode error = -1;
            reader.readNextFrame(image, info, error);
            const auto expected = c.errors.find(i);
            const ErrorCodes::ErrorCode expectedError = expected == c.errors.end() ? 0 : expected->second;
            EXPECT_EQ(error, expectedError) << c.name << " read " << i;
            if (error == 0 && !c.wrongFrames.count(i)) {
                EXPECT_TRUE(sameFrame(image, frames[i])) << c.name << " read " << i;
            }
        }
    }
}

TEST_F(RawVideoReading, BrokenKeyChainLeavesAUsableIndex)
{
    const QByteArray good = TestSupport::readFile(steadyFile());
    const std::vector<qint64> at = chunkOffsets(good);
    // Where a key chunk stores the distance to the next key frame, counted from the start of the
    // chunk.
    const qint64 distance = ChunkHeader::Size + 52;
    // The index is built by following the distances from key to key, and it ends at the first link
    // that fails. Breaking the link of key 0 leaves 1 entry, and breaking that of key 30 leaves 2.
    // Key 60 claiming to be frame 10 comes after 30 and is left out. frameIndexField picks the
    // 8-byte write for the frame index over the 4-byte one for a distance.
    struct Case {
        const char *name;
        qint64 offset;
        qint64 value;
        bool frameIndexField;
        std::size_t keys;
    } cases[] = {
        {"unlinked first key", at[0] + distance, 0, false, 1},
        {"link into a difference chunk", at[0] + distance, at[3] - at[0], false, 1},
        {"link past the end", at[30] + distance, 0x7FFFFFFF, false, 2},
        {"out of sequence", at[60] + ChunkHeader::Size + 40, 10, true, 2},
    };
    for (const Case &c : cases) {
        QByteArray bytes = good;
        if (c.frameIndexField)
            patch<qint64>(bytes, c.offset, c.value);
        else
            patch<quint32>(bytes, c.offset, quint32(c.value));
        const QString file = path("chain.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));
        VideoDecoderRleDiff reader(file);
        ASSERT_EQ(reader.errorCode(), 0) << c.name;
        EXPECT_EQ(reader.keyFrameIndex().size(), c.keys) << c.name;
        // With a single entry left, frame 45 has to be reached from frame 0 by reading on through
        // the chunks. The numbers stay below 60, the key frame whose own record one case changes.
        for (const int n : {45, 3, 59}) {
            reader.seekToFrame(n);
            QImage image;
            FrameInfo info;
            ErrorCodes::ErrorCode error = -1;
            reader.readNextFrame(image, info, error);
            EXPECT_EQ(error, 0) << c.name << " frame " << n;
            EXPECT_TRUE(sameFrame(image, frames[n])) << c.name << " frame " << n;
        }
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = -1;
        // 5.55 s is frame 55, so look-ups by time have to manage with the shortened index too.
        reader.getFrame(hundredths(555), image, info, error);
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_TRUE(sameFrame(image, frames[55])) << c.name;
    }
}

// Every byte after the header changed in turn, then random damage: opening,
// reading, seeking and reading by time give codes, never a crash or an
// out-of-bounds access (the test build runs with the sanitizers).
TEST_F(RawVideoReading, ArbitraryDamageNeverCrashes)
{
    // Nine frames of 12 x 6 keep the file short enough to open it once for each of its bytes.
    std::vector<FrameSpec> specs = steadyFrames(9);
    for (FrameSpec &spec : specs)
        spec.size = QSize(12, 6);
    // A second key frame and a change of size give the damage a key link and a differing width to
    // hit.
    specs[6].forceKey = true;
    specs[4].size = QSize(8, 6);
    const QString source = path("small.rle");
    writeRawVideo(source, 10, specs);
    const QByteArray good = TestSupport::readFile(source);
    // The codes a read may end with, 0 being success. Any other value fails the test, even if
    // nothing crashed.
    const std::set<ErrorCodes::ErrorCode> allowed = {0, 101, 102, 105, 106, 107, 108};

    // An assertion that fails in here leaves just this call, so the remaining bytes and rounds are
    // still tried. The label tells which change was at work.
    auto exercise = [&](const QByteArray &bytes, const QString &label) {
        const QString file = path("fuzz.rle");
        ASSERT_TRUE(TestSupport::writeFile(file, bytes));
        VideoDecoderRleDiff reader(file);
        // Being refused on opening is a fair answer to damage; there is nothing left to read then.
        if (reader.errorCode() != 0)
            return;
        QImage image;
        FrameInfo info;
        // Twelve reads for nine frames, so the reader is also driven past the end.
        for (int i = 0; i < 12; ++i) {
            ErrorCodes::ErrorCode error = 0;
            reader.readNextFrame(image, info, error);
            ASSERT_TRUE(allowed.count(error)) << label.toStdString() << " error " << error;
            // No damage to a chunk may produce more pixels than the 12 x 6 of the header, which
            // bounds the memory a frame can take.
            ASSERT_LE(qsizetype(image.width()) * image.height(), 12 * 6) << label.toStdString();
        }
        // Jumps forwards and backwards; 2.00 s lies past the 0.9 s that the undamaged file lasts.
        for (const int t : {55, 0, 30, 200, 10}) {
            ErrorCodes::ErrorCode error = 0;
            reader.getFrame(hundredths(t), image, info, error);
            ASSERT_TRUE(allowed.count(error)) << label.toStdString() << " error " << error;
        }
        // Frame 7 is the first difference after the forced key frame 6, so this seek leans on the
        // key index as well as on a difference.
        reader.seekToFrame(7);
        ErrorCodes::ErrorCode error = 0;
        reader.readNextFrame(image, info, error);
        ASSERT_TRUE(allowed.count(error)) << label.toStdString();
    };
    // The header is left out because a change there no longer fits the signature, and the file
    // would be refused before a chunk is looked at.
    for (qsizetype offset = 88; offset < good.size(); ++offset) {
        QByteArray bytes = good;
        // Flipping all eight bits means the byte is certain to change, whatever it was.
        bytes[offset] = char(bytes[offset] ^ 0xFF);
        exercise(bytes, QStringLiteral("byte %1").arg(offset));
    }
    // The fixed seed repeats the same damage in each run, so a failing round can be found again by
    // its number.
    QRandomGenerator random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = good;
        // The upper bound is exclusive, so a round overwrites 1 to 5 bytes. Places may repeat, and
        // a new value can happen to equal the old one.
        for (int n = random.bounded(1, 6); n > 0; --n)
            bytes[88 + random.bounded(int(good.size() - 88))] = char(random.bounded(256));
        exercise(bytes, QStringLiteral("round %1").arg(round));
    }
}
