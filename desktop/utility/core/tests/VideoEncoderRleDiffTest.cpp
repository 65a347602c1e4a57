/*
 * Records synthetic frames through VideoEncoderRleDiff, then takes the finished file apart with
 * inspectRawVideo and compares its fields and rebuilt frames with the input. A file is complete
 * only after finish() or the encoder's destructor has run, so the tests inspect it after that
 * point. Chunks tagged 0xCEEF are treated as key frames and those tagged 0xFEED as difference
 * frames. Frame pictures are compared by frameMd5, while two tests compare whole files byte for
 * byte or by digest.
 */
#include "core/VideoEncoderRleDiff.h"
#include "support/RawVideoFixture.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace RawVideoFixture;

namespace {

// Walks the chunks in file order and collects the positions, not the offsets, of those tagged
// 0xCEEF. An object without "chunks" gives an empty array and so an empty list, which then fails
// the comparison with the expected keys.
std::vector<int> keyFrameIndices(const QJsonObject &file)
{
    std::vector<int> keys;
    const QJsonArray chunks = file[QStringLiteral("chunks")].toArray();
    for (int i = 0; i < chunks.size(); ++i) {
        if (chunks[i].toObject()[QStringLiteral("tag")].toInt() == 0xCEEF)
            keys.push_back(i);
    }
    return keys;
}

} // namespace

// A steady 10 fps recording as an independent reader sees it: header totals,
// the signature, key frames every 30 frames linked to each other and to the
// end of the file, every record field, and every frame rebuilt bit for bit.
TEST(VideoEncoderRleDiffTest, SteadyRecordingLayout)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.rle"));
    const int frameCount = 65;
    const std::vector<QImage> frames = writeRawVideo(path, 10, steadyFrames(frameCount));
    const QJsonObject file = inspectRawVideo(path);
    // Stop here if nothing could be read: a missing JSON key converts to 0, so the padding and
    // delta checks below would pass on an empty object.
    ASSERT_FALSE(file.isEmpty());

    EXPECT_TRUE(file[QStringLiteral("signatureOk")].toBool());
    const QJsonObject h = file[QStringLiteral("header")].toObject();
    EXPECT_EQ(h[QStringLiteral("formatId")].toInt(), 1);
    EXPECT_EQ(h[QStringLiteral("formatVersion")].toInt(), 3);
    EXPECT_EQ(h[QStringLiteral("counter")].toInt(), 1);
    EXPECT_EQ(h[QStringLiteral("padding")].toInt(), 0);
    EXPECT_EQ(h[QStringLiteral("padding2")].toInt(), 0);
    // The header's own fileSize is compared with the size the inspector reports for the file, so a
    // total that was not updated at the end shows up here.
    EXPECT_EQ(h[QStringLiteral("fileSize")].toInteger(), file[QStringLiteral("fileSize")].toInteger());
    EXPECT_EQ(h[QStringLiteral("frameCount")].toInt(), frameCount);
    EXPECT_EQ(h[QStringLiteral("nominalInterval")].toInt(), 100000);
    EXPECT_EQ(h[QStringLiteral("duration")].toInteger(), 6500000);
    // 65 frames of 100000 microseconds make 6500000, which at 10 fps is 6 whole seconds and 5
    // frames over.
    EXPECT_EQ(h[QStringLiteral("durationTimeCode")].toArray(), QJsonArray({6, 5, 10}));
    EXPECT_EQ(h[QStringLiteral("fps")].toInt(), 10);
    EXPECT_EQ(h[QStringLiteral("largestWidth")].toInt(), 40);
    EXPECT_EQ(h[QStringLiteral("largestHeight")].toInt(), 30);
    EXPECT_EQ(h[QStringLiteral("pixelFormat")].toInt(), 4);

    const QJsonArray chunks = file[QStringLiteral("chunks")].toArray();
    // The loops below index chunks by frame number, so a wrong count has to end the test.
    ASSERT_EQ(chunks.size(), frameCount);
    // The last chunk must end exactly where the file does, with no bytes left over.
    EXPECT_EQ(file[QStringLiteral("endOfChunks")].toInteger(), file[QStringLiteral("fileSize")].toInteger());
    // A frame becomes a key frame when the time since the last key, its own interval included,
    // exceeds 3 seconds. Frame 29 reaches 30 * 100000 = 3000000 and stays a difference; frame 30
    // reaches 3100000 and becomes a key. The same count from 30 gives 60.
    EXPECT_EQ(keyFrameIndices(file), (std::vector<int>{0, 30, 60}));
    // Chunks start right after the 88 bytes that also make up the whole of a recording without
    // frames.
    EXPECT_EQ(chunks[0].toObject()[QStringLiteral("offset")].toInt(), 88);

    for (int i = 0; i < frameCount; ++i) {
        const QJsonObject c = chunks[i].toObject();
        const bool key = c[QStringLiteral("tag")].toInt() == 0xCEEF;
        const FrameInfo info = frameInfoFor(i, FrameSpec());
        EXPECT_EQ(c[QStringLiteral("recordTag")].toInt(), c[QStringLiteral("tag")].toInt()) << i;
        EXPECT_EQ(c[QStringLiteral("pad")].toInt(), 0) << i;
        EXPECT_TRUE(c[QStringLiteral("recordFits")].toBool()) << i;
        // Each interval is stored as its difference from the nominal 100000, so a steady recording
        // has zero throughout.
        EXPECT_EQ(c[QStringLiteral("intervalDelta")].toInt(), 0) << i;
        EXPECT_EQ(c[QStringLiteral("forceKey")].toInt(), 0) << i;
        EXPECT_EQ(c[QStringLiteral("cursor")].toArray(), QJsonArray({info.cursorX, info.cursorY})) << i;
        EXPECT_EQ(c[QStringLiteral("region")].toArray(), QJsonArray({100, 50, 40, 30})) << i;
        // The expected hash comes from the source image of the same index. A difference frame can
        // only match if the frames before it were rebuilt correctly too.
        EXPECT_EQ(c[QStringLiteral("frameMd5")].toString(), frameMd5(frames[std::size_t(i)])) << i;
        if (key) {
            EXPECT_EQ(c[QStringLiteral("frameIndex")].toInt(), i);
            // syncTime is the moment the frame starts: the sum of the intervals before it, so
            // frame 30 has 3000000. With no pauses reported, the time less pauses is the same.
            EXPECT_EQ(c[QStringLiteral("syncTime")].toInteger(), qint64(i) * 100000);
            EXPECT_EQ(c[QStringLiteral("syncTimeLessPauses")].toInteger(), qint64(i) * 100000);
            EXPECT_EQ(c[QStringLiteral("imageWidth")].toInt(), 40);
        }
    }
    // Each key chunk's distance reaches the next key chunk; the last one's the end.
    const auto keys = keyFrameIndices(file);
    // Distances count from the start of the key chunk itself, not from the end of its header, so
    // offset plus distance lands on the start of the next key chunk. A reader can hop from key to
    // key without parsing the difference chunks between.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const QJsonObject c = chunks[keys[k]].toObject();
        const qint64 target = k + 1 < keys.size() ? chunks[keys[k + 1]].toObject()[QStringLiteral("offset")].toInteger()
                                                  : file[QStringLiteral("fileSize")].toInteger();
        EXPECT_EQ(c[QStringLiteral("offset")].toInteger() + c[QStringLiteral("nextKeyDistance")].toInteger(), target);
    }
}

// Runs short recordings that each trigger one key frame rule: elapsed time over 3 seconds, a
// changed image size, or a forced frame. The first two cases fix the boundary to the microsecond.
// Each FrameSpec gives size, interval in microseconds and forceKey.
TEST(VideoEncoderRleDiffTest, KeyFrameChoice)
{
    const QSize small(40, 30), large(48, 30);
    struct Case {
        const char *name;
        std::vector<FrameSpec> frames;
        std::vector<int> keys;
    } cases[] = {
        {"exactly three seconds since the key frame",
         {{small, 1000000, false}, {small, 1000000, false}, {small, 1000000, false}, {small, 1, false}},
         {0, 3}},
        {"one microsecond over three seconds",
         {{small, 1000000, false}, {small, 1000000, false}, {small, 1000001, false}},
         {0, 2}},
        // A slow grab starts a key frame, and the one after it too since its
        // own interval already counts against the next.
        {"slow grab", {{small, 100000, false}, {small, 2950000, false}, {small, 100000, false}}, {0, 1, 2}},
        {"size change and back",
         {{small, 100000, false}, {large, 100000, false}, {large, 100000, false}, {small, 100000, false}},
         {0, 1, 3}},
        {"forced frame", {{small, 100000, false}, {small, 100000, true}, {small, 100000, false}}, {0, 1}},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        // Every case writes to this one path, so its file is inspected before the next case
        // writes.
        const QString path = dir.filePath(QStringLiteral("keys.rle"));
        const std::vector<QImage> frames = writeRawVideo(path, 10, c.frames);
        const QJsonObject file = inspectRawVideo(path);
        EXPECT_EQ(keyFrameIndices(file), c.keys) << c.name;
        const QJsonArray chunks = file[QStringLiteral("chunks")].toArray();
        // Running total of the intervals before the current frame. It is increased only after the
        // checks, because syncTime excludes the frame's own interval; after the loop it is the
        // full duration.
        qint64 syncTime = 0;
        for (int i = 0; i < chunks.size(); ++i) {
            const QJsonObject chunk = chunks[i].toObject();
            EXPECT_EQ(chunk[QStringLiteral("frameMd5")].toString(), frameMd5(frames[std::size_t(i)])) << c.name;
            // The nominal interval at 10 fps is 100000, so the slow grab of 2950000 is stored as
            // 2850000.
            EXPECT_EQ(chunk[QStringLiteral("intervalDelta")].toInteger(), c.frames[i].intervalUs - 100000) << c.name;
            if (chunk[QStringLiteral("tag")].toInt() == 0xCEEF) {
                EXPECT_EQ(chunk[QStringLiteral("syncTime")].toInteger(), syncTime) << c.name << " frame " << i;
                EXPECT_EQ(chunk[QStringLiteral("imageWidth")].toInt(), c.frames[i].size.width()) << c.name;
            }
            syncTime += c.frames[i].intervalUs;
        }
        const QJsonObject h = file[QStringLiteral("header")].toObject();
        EXPECT_EQ(h[QStringLiteral("duration")].toInteger(), syncTime) << c.name;
        // The comparison counts as 1 for the one case with a 48 pixel wide frame and 0 otherwise.
        // The header must keep the 48 although that recording ends on a 40 pixel frame.
        EXPECT_EQ(h[QStringLiteral("largestWidth")].toInt(), 40 + 8 * (std::string(c.name) == "size change and back"))
            << c.name;
    }
}

// Compares the two lengths the encoder reports: syncDuration() counts all frame intervals,
// duration() takes the time given to addPausedTime() off. The second recording has no pause, so
// both must agree.
TEST(VideoEncoderRleDiffTest, DurationsLeavePausesOut)
{
    QTemporaryDir dir;
    VideoEncoderRleDiff encoder(dir.filePath(QStringLiteral("paused.rle")), 10);
    EXPECT_TRUE(encoder.duration().isZero());
    std::vector<FrameSpec> specs = steadyFrames(20);
    // Frame 10 is the first after the pause.
    specs[10].forceKey = true;
    specs[9].intervalUs = 5100000; // the frame before the pause stood through it
    for (int i = 0; i < 20; ++i) {
        encoder.appendFrame(syntheticFrame(i, specs[i].size), frameInfoFor(i, specs[i]));
        if (i == 10)
            encoder.addPausedTime(TimeUtils::PrecisionTimeStamp(5000000));
    }
    EXPECT_TRUE(encoder.duration().isZero()); // brought up to date only at the end
    encoder.finish();
    // 19 frames of 100000 plus one of 5100000 make 7000000 microseconds, or 70 frames at 10 fps.
    // Without the 5000000 of pause, 2000000 or 20 frames remain.
    EXPECT_EQ(encoder.syncDuration(), TimeUtils::TimeCode(uint64_t(70), 10));
    EXPECT_EQ(encoder.duration(), TimeUtils::TimeCode(uint64_t(20), 10));
    EXPECT_EQ(encoder.duration().fps, 10u);
    EXPECT_EQ(encoder.frameCount(), 20);
    EXPECT_EQ(encoder.frameSize(), QSize(40, 30));

    const QJsonObject file = inspectRawVideo(dir.filePath(QStringLiteral("paused.rle")));
    const QJsonObject forced = file[QStringLiteral("chunks")].toArray()[10].toObject();
    EXPECT_EQ(forced[QStringLiteral("forceKey")].toInt(), 1);
    // Frames 0 to 8 last 900000 together and frame 9 lasts 5100000, so frame 10 starts at 6000000.
    EXPECT_EQ(forced[QStringLiteral("syncTime")].toInteger(), 900000 + 5100000);
    // The pause is reported after its frame was written.
    EXPECT_EQ(forced[QStringLiteral("syncTimeLessPauses")].toInteger(), 900000 + 5100000);

    VideoEncoderRleDiff steady(dir.filePath(QStringLiteral("steady.rle")), 10);
    for (int i = 0; i < 12; ++i)
        steady.appendFrame(syntheticFrame(i, QSize(40, 30)), frameInfoFor(i, FrameSpec()));
    steady.finish();
    EXPECT_EQ(steady.duration(), steady.syncDuration());
    EXPECT_EQ(steady.duration(), TimeUtils::TimeCode(uint64_t(12), 10));
}

// Feeds images whose memory layout or format differs from a plain RGB32 image. The odd size of 13
// by 7 and the padded rows would shift the pixels if the encoder took rows as lying back to back.
TEST(VideoEncoderRleDiffTest, ForeignImageLayoutsAreStoredAsPackedRgb32)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("formats.rle"));
    // Source of the pixels and the reference for the hash: the padded image must be stored exactly
    // like this one.
    const QImage base = syntheticFrame(3, QSize(13, 7));
    // An image over a foreign buffer whose rows are padded.
    std::vector<uchar> padded(std::size_t(13 * 4 + 12) * 7, 0xAB);
    // This QImage only borrows the buffer, so `padded` has to outlive it. Each row takes 64 bytes:
    // 52 of pixels and 12 of 0xAB filler, which would spoil the hash if it reached the file.
    QImage paddedImage(padded.data(), 13, 7, 13 * 4 + 12, QImage::Format_RGB32);
    for (int y = 0; y < 7; ++y)
        memcpy(paddedImage.scanLine(y), base.constScanLine(y), 13 * 4);
    const QImage argb = syntheticFrame(4, QSize(13, 7)).convertToFormat(QImage::Format_ARGB32);
    {
        VideoEncoderRleDiff encoder(path, 10);
        encoder.appendFrame(paddedImage, frameInfoFor(0, FrameSpec()));
        encoder.appendFrame(argb, frameInfoFor(1, FrameSpec()));
    } // the destructor finishes
    const QJsonArray chunks = inspectRawVideo(path)[QStringLiteral("chunks")].toArray();
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].toObject()[QStringLiteral("frameMd5")].toString(), frameMd5(base));
    EXPECT_EQ(chunks[1].toObject()[QStringLiteral("frameMd5")].toString(), frameMd5(argb));
    // The change from RGB32 to ARGB32 does not force a key frame: size and timing still allow a
    // difference.
    EXPECT_EQ(chunks[1].toObject()[QStringLiteral("tag")].toInt(), 0xFEED);
}

// Frames straight from a grab carry whatever fourth byte the server left;
// they are stored as their opaque copies: the same file, byte for byte, key
// frames and difference frames alike, and every frame rebuilds as its copy.
TEST(VideoEncoderRleDiffTest, UndefinedFourthByteIsStoredAsOpaque)
{
    QTemporaryDir dir;
    const QSize size(64, 24);
    std::vector<QImage> grabbed, opaque;
    for (int i = 0; i < 65; ++i) {
        const QImage frame = syntheticFrame(i, size);
        // A deep copy, so that `frame` keeps its opaque fourth byte for the second recording.
        QImage scrambled = frame.copy();
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(scrambled.scanLine(y));
            // Whole frames at zero, then at a value per frame, then noise.
            for (int x = 0; x < size.width(); ++x) {
                // The three ranges are laid out so that each key frame, 0, 30 and 60, meets a
                // different kind of fourth byte. Frame 30, for one, gets 30 * 37 = 1110, which the
                // mask below cuts to 86.
                const quint32 fourth = i < 20 ? 0u : i < 40 ? quint32(i * 37) : quint32(x * 7 + y * 13 + i);
                // Keeps the low 24 bits of colour and replaces just the top byte.
                line[x] = (line[x] & 0xffffffu) | (fourth & 0xffu) << 24;
            }
        }
        grabbed.push_back(scrambled);
        opaque.push_back(frame);
    }
    // Records one set of frames and returns the file's bytes. A file that cannot be opened gives
    // an empty array, which is why the first result is checked for emptiness: two failed reads
    // would compare as equal.
    const auto write = [&](const QString &name, const std::vector<QImage> &frames) {
        const QString path = dir.filePath(name);
        VideoEncoderRleDiff encoder(path, 10);
        for (std::size_t i = 0; i < frames.size(); ++i)
            encoder.appendFrame(frames[i], frameInfoFor(int(i), FrameSpec{size}));
        encoder.finish();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray fromGrabs = write(QStringLiteral("grabbed.rle"), grabbed);
    ASSERT_FALSE(fromGrabs.isEmpty());
    EXPECT_TRUE(fromGrabs == write(QStringLiteral("opaque.rle"), opaque)) << "the files differ";

    const QJsonObject file = inspectRawVideo(dir.filePath(QStringLiteral("grabbed.rle")));
    const QJsonArray chunks = file[QStringLiteral("chunks")].toArray();
    ASSERT_EQ(chunks.size(), qsizetype(opaque.size()));
    EXPECT_EQ(keyFrameIndices(file), (std::vector<int>{0, 30, 60}));
    // The frames rebuilt from the scrambled recording are held against the opaque images, not
    // against what was handed in.
    for (std::size_t i = 0; i < opaque.size(); ++i)
        EXPECT_EQ(chunks[qsizetype(i)].toObject()[QStringLiteral("frameMd5")].toString(), frameMd5(opaque[i])) << i;
}

// Checks the running statistics against sums made from the file afterwards. Twelve frames at 10
// fps give one key frame and eleven difference frames.
TEST(VideoEncoderRleDiffTest, BitRateFollowsDifferenceFrames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rate.rle"));
    VideoEncoderRleDiff encoder(path, 10);
    EXPECT_EQ(encoder.bitRate(), 0);
    for (int i = 0; i < 12; ++i)
        encoder.appendFrame(syntheticFrame(i, QSize(40, 30)), frameInfoFor(i, FrameSpec()));
    quint64 bytes = 0;
    float seconds = 0;
    // Fills both arguments by reference. The call comes before finish(), so it covers the session
    // while it is still recording.
    encoder.sessionStats(bytes, seconds);
    encoder.finish();

    quint64 differenceBytes = 0;
    for (const QJsonValue &chunk : inspectRawVideo(path)[QStringLiteral("chunks")].toArray()) {
        if (chunk.toObject()[QStringLiteral("tag")].toInt() == 0xFEED)
            differenceBytes += quint64(chunk.toObject()[QStringLiteral("size")].toInteger()) + 8;
    }
    EXPECT_EQ(bytes, differenceBytes); // key frames take no part
    // Eleven difference frames of 0.1 seconds; the time of key frame 0 is left out just as its
    // bytes are.
    EXPECT_FLOAT_EQ(seconds, 1.1f);
    // Bytes times 8 over seconds, with the fraction cut off by the conversion to int.
    EXPECT_EQ(encoder.bitRate(), int(double(differenceBytes) * 8 / double(seconds)));
}

// With no folder to hold the file, the encoder must stay usable as an object: frames are dropped
// without being counted, finish() does nothing harmful, and no file appears.
TEST(VideoEncoderRleDiffTest, FileThatCannotBeCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing-folder/capture.rle"));
    VideoEncoderRleDiff encoder(path, 10);
    EXPECT_FALSE(encoder.isOk());
    EXPECT_TRUE(encoder.fileName().isEmpty());
    encoder.appendFrame(syntheticFrame(0, QSize(40, 30)), frameInfoFor(0, FrameSpec()));
    EXPECT_EQ(encoder.frameCount(), 0);
    encoder.finish();
    EXPECT_FALSE(QFile::exists(path));
}

// Follows an encoder that receives no valid frame from opening to a repeated finish(). The result
// must still be a well-formed file.
TEST(VideoEncoderRleDiffTest, LifeOfAnOutput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("life.rle"));
    VideoEncoderRleDiff encoder(path, 10);
    EXPECT_TRUE(encoder.isOk());
    EXPECT_EQ(encoder.fileName(), path);
    encoder.appendFrame(QImage(), frameInfoFor(0, FrameSpec())); // refused
    EXPECT_EQ(encoder.frameCount(), 0);
    encoder.finish();
    encoder.finish(); // the capture engine finishes twice
    // Finishing closes the output for good: isOk() turns false and the name is cleared, the same
    // state as after a failed creation.
    EXPECT_FALSE(encoder.isOk());
    EXPECT_TRUE(encoder.fileName().isEmpty());

    const QJsonObject file = inspectRawVideo(path);
    EXPECT_TRUE(file[QStringLiteral("signatureOk")].toBool());
    // Header and signature alone; the null image added no chunk.
    EXPECT_EQ(file[QStringLiteral("fileSize")].toInt(), 88);
    EXPECT_EQ(file[QStringLiteral("header")].toObject()[QStringLiteral("frameCount")].toInt(), 0);
    // Without a frame the header carries -1 here, where a recording with frames has 4.
    EXPECT_EQ(file[QStringLiteral("header")].toObject()[QStringLiteral("pixelFormat")].toInt(), -1);
}

// The bytes of a recording of text scrolling through a window (two lines of
// 16 rows every frame, new text at the bottom, a grab's undefined fourth
// byte) stay those the writer has always made: a change in how frames are
// coded or written must leave the file, and so every decoded pixel, as it was.
TEST(VideoEncoderRleDiffTest, ScrollingTextFileIsUnchanged)
{
    const QSize size(320, 200);
    const int lineRows = 16;
    // Line n of the "document": glyph-like strokes of grey on black, its own
    // pattern, with noise in the fourth byte.
    const auto documentRow = [&](int row, quint32 *words) {
        const quint32 line = quint32(row / lineRows);
        const int y = row % lineRows;
        for (int x = 0; x < size.width(); ++x) {
            const quint32 seed = (line * 2654435761u) ^ quint32(x / 6) * 40503u ^ quint32(y) * 97u;
            // Ink is limited to rows 3 to 12 of a line and the first 5 of every 6 columns, which
            // leaves blank gaps between lines and glyphs. Within a cell the seed changes by row
            // only, so strokes are horizontal runs.
            const bool ink = y > 2 && y < 13 && x % 6 < 5 && (seed >> 7) % 3 == 0;
            const quint32 grey = ink ? 0xdcdcdcu : 0u;
            words[x] = grey | (((seed >> 3) & 0xffu) << 24);
        }
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scroll.rle"));
    {
        VideoEncoderRleDiff encoder(path, 10);
        for (int frame = 0; frame < 45; ++frame) {
            QImage image(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                documentRow(frame * 2 * lineRows + y, reinterpret_cast<quint32 *>(image.scanLine(y)));
            FrameInfo info;
            // Intervals cycle through 100000, 101000 and 102000, so the stored interval deltas are
            // not all zero and are covered by the digest.
            info.interval = TimeUtils::PrecisionTimeStamp(100000 + (frame % 3) * 1000);
            // Forces a key frame in the middle, well before 3 seconds have passed.
            info.forceKey = frame == 20;
            info.cursorX = frame;
            info.cursorY = 2 * frame;
            info.region = QRect(QPoint(0, 0), size);
            encoder.appendFrame(image, info);
        }
        ASSERT_TRUE(encoder.finish());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The digest covers the whole file, header included, so nothing that varies from run to run
    // may be written. On a mismatch the byte count helps to tell a changed length from changed
    // content.
    EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString(),
              "83aaaeb3df5cb92dbe4efa8bda68cf3c")
        << bytes.size() << " bytes";
}
