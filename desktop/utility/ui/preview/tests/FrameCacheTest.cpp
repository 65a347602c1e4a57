#include "ui/preview/FrameCache.h"

#include "core/RawVideoEditList.h"
#include "core/VideoDecoderRleDiff.h"
#include "core/VideoEncoderRleDiff.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using TimeUtils::PrecisionTimeStamp;
using TimeUtils::TimeCode;

constexpr int CacheFps = 10;
constexpr int FrameCount = 120; // 12 s: several key frames (one at least every 3 s)

// Screen-like frames: a fixed page with a caret that moves on every frame, so
// that every frame differs from the last and difference frames carry data.
QImage screenFrame(int index)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(QColor(235, 235, 235));
    QPainter painter(&image);
    painter.fillRect(0, 0, 96, 8, QColor(40, 60, 120));
    for (int line = 0; line < 5; ++line)
        painter.fillRect(4, 12 + line * 10, 20 + (line * 13) % 60, 4, QColor(60, 60, 60));
    painter.fillRect((index * 3) % 90, 12 + (index / 30) * 10 % 50, 3, 6, QColor(200, 30, 30));
    painter.fillRect(80, 56, 16, 8, QColor::fromHsv((index * 11) % 360, 200, 200));
    return image;
}

QString writeVideo(const QString &path)
{
    VideoEncoderRleDiff encoder(path, CacheFps);
    for (int i = 0; i < FrameCount; ++i) {
        FrameInfo info;
        info.interval = PrecisionTimeStamp(100000);
        info.region = QRect(0, 0, 96, 64);
        encoder.appendFrame(screenFrame(i), info);
    }
    encoder.finish();
    return path;
}

TimeCode rawFrame(int index)
{
    return TimeCode(uint64_t(index), CacheFps);
}

class FrameCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = writeVideo(dir.filePath(QStringLiteral("capture.rle")));
        decoder = std::make_unique<VideoDecoderRleDiff>(path);
        ASSERT_EQ(decoder->errorCode(), ErrorCodes::NoError);
    }

    QImage decode(int index)
    {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decoder->getFrame(rawFrame(index), image, info, error);
        EXPECT_EQ(error, ErrorCodes::NoError) << "frame " << index;
        return image;
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<VideoDecoderRleDiff> decoder;
};

} // namespace

TEST(TimeIntervalTest, PointsFindTheIntervalThatHoldsThem)
{
    auto interval = [](qint64 start, qint64 end) { return TimeInterval{PrecisionTimeStamp(start), PrecisionTimeStamp(end)}; };
    struct Case
    {
        const char *name;
        TimeInterval a;
        TimeInterval b;
        bool less;
    };
    const Case cases[] = {
        {"point inside interval", interval(150, 0), interval(100, 200), false},
        {"interval around point", interval(100, 200), interval(150, 0), false},
        {"point at interval start", interval(100, 0), interval(100, 200), false},
        {"interval at point start", interval(100, 200), interval(100, 0), false},
        {"point at interval end is after it", interval(200, 0), interval(100, 200), false},
        {"interval before point at its end", interval(100, 200), interval(200, 0), true},
        {"point before interval", interval(50, 0), interval(100, 200), true},
        {"interval after point", interval(100, 200), interval(50, 0), false},
        {"point after interval", interval(250, 0), interval(100, 200), false},
        {"intervals by start", interval(100, 200), interval(150, 160), true},
        {"intervals same start", interval(100, 200), interval(100, 300), false},
        {"points by start", interval(10, 0), interval(20, 0), true},
        {"point zero in interval from zero", interval(0, 0), interval(0, 100), false},
        {"interval from zero and point zero", interval(0, 100), interval(0, 0), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.a < c.b, c.less) << c.name;
}

TEST_F(FrameCacheTest, FramesAfterACutEqualFramesDecodedFromTheStart)
{
    // The reference: a fresh decoder walking the raw video from its start.
    std::vector<QImage> reference;
    for (int i = 0; i < FrameCount; ++i)
        reference.push_back(decode(i));
    decoder = std::make_unique<VideoDecoderRleDiff>(path);

    // Cuts that jump across key frames and inside one key interval.
    RawVideoEditList edits;
    edits.addSnip(rawFrame(12), rawFrame(47));
    edits.addSnip(rawFrame(50), rawFrame(53));
    edits.addSnip(rawFrame(70), rawFrame(101));

    FrameCache cache(decoder.get());
    const uint64_t editedFrames = rawFrame(FrameCount).toFrameCount() - edits.removedDuration().toFrameCount();
    for (int pass = 0; pass < 2; ++pass) {
        int previousRaw = -1;
        for (uint64_t edited = 0; edited < editedFrames; ++edited) {
            const TimeCode raw = edits.editedToRawTime(TimeCode(edited, CacheFps));
            const int rawIndex = int(raw.toFrameCount());
            // As the preview does: the first pass caches the frame behind each cut.
            const bool behindCut = previousRaw >= 0 && rawIndex != previousRaw + 1;
            QImage image;
            FrameInfo info;
            ErrorCodes::ErrorCode error = ErrorCodes::NoError;
            cache.frameAt(raw, image, info, &error, pass == 0 && behindCut);
            ASSERT_EQ(error, ErrorCodes::NoError) << "pass " << pass << " edited " << edited;
            ASSERT_EQ(image, reference[size_t(rawIndex)]) << "pass " << pass << " raw frame " << rawIndex;
            previousRaw = rawIndex;
        }
        EXPECT_EQ(cache.count(), 3);
    }
}

TEST_F(FrameCacheTest, HitRestoresTheDecoderSoTheNextFrameFollows)
{
    const QImage expected41 = decode(41);
    const QImage expected42 = decode(42);
    decoder = std::make_unique<VideoDecoderRleDiff>(path);
    FrameCache cache(decoder.get());

    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    cache.cacheFrame(rawFrame(41), image, info, &error);
    ASSERT_EQ(error, ErrorCodes::NoError);
    ASSERT_EQ(cache.count(), 1);

    // Elsewhere, then back into the middle of the cached frame's interval.
    decode(5);
    // 4.15 s: half-way through frame 41 (at 20 frames per second, frame 83).
    const TimeCode inside(uint64_t(83), 20);
    error = 77; // a hit leaves the caller's code alone
    cache.frameAt(inside, image, info, &error, false);
    EXPECT_EQ(error, 77);
    EXPECT_EQ(image, expected41);
    // The decoder continues right after the cached frame.
    FrameInfo nextInfo;
    QImage next;
    ErrorCodes::ErrorCode nextError = ErrorCodes::NoError;
    decoder->getFrame(rawFrame(42), next, nextInfo, nextError);
    EXPECT_EQ(nextError, ErrorCodes::NoError);
    EXPECT_EQ(next, expected42);

    // The interval's end is the next frame: a miss that does not store.
    error = ErrorCodes::NoError;
    cache.frameAt(rawFrame(42), image, info, &error, false);
    EXPECT_EQ(image, expected42);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_FALSE(cache.contains(rawFrame(42)));
    EXPECT_TRUE(cache.contains(rawFrame(41)));

    // Caching the same frame again keeps the first entry.
    cache.cacheFrame(rawFrame(41), image, info, &error);
    EXPECT_EQ(cache.count(), 1);
}

TEST_F(FrameCacheTest, FrameAtTimeZeroIsCachedAndFound)
{
    const QImage first = decode(0);
    decoder = std::make_unique<VideoDecoderRleDiff>(path);
    FrameCache cache(decoder.get());
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    cache.frameAt(rawFrame(0), image, info, &error, true);
    ASSERT_EQ(cache.count(), 1);
    decode(60);
    cache.frameAt(rawFrame(0), image, info, &error, false);
    EXPECT_EQ(image, first);
}

TEST_F(FrameCacheTest, DecodeErrorsAreNeverStored)
{
    // A decoder whose file did not open fails every decode.
    VideoDecoderRleDiff broken(dir.filePath(QStringLiteral("missing.rle")));
    ASSERT_NE(broken.errorCode(), ErrorCodes::NoError);
    FrameCache cache(&broken);
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    cache.frameAt(rawFrame(3), image, info, &error, true);
    EXPECT_NE(error, ErrorCodes::NoError);
    EXPECT_EQ(cache.count(), 0);
    cache.cacheFrame(rawFrame(3), image, info, nullptr);
    EXPECT_EQ(cache.count(), 0);

    // A damaged frame inside a good file: its decode error is reported and
    // nothing is stored; asking again decodes again and reports again.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 middle = file.size() / 2;
    file.seek(middle);
    file.write(QByteArray(64, char(0xA5)));
    file.close();
    VideoDecoderRleDiff damaged(path);
    FrameCache damagedCache(&damaged);
    int errors = 0;
    for (int i = 0; i < FrameCount; ++i) {
        error = ErrorCodes::NoError;
        damagedCache.cacheFrame(rawFrame(i), image, info, &error);
        if (error != ErrorCodes::NoError)
            ++errors;
    }
    EXPECT_EQ(damagedCache.count(), FrameCount - errors);
}
