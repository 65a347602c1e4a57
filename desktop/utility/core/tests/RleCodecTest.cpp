#include "core/RleCodec.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QRandomGenerator>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

using Words = std::vector<quint32>;

QByteArray compressWords(const Words &words, int extraBytes = 0)
{
    QByteArray coded;
    QBuffer buffer(&coded);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    std::unique_ptr<ImageCompressor> compressor(createRleImageCompressor(&stream));
    const qint64 written = compressor->compress(reinterpret_cast<const uchar *>(words.data()),
                                                int(words.size() * 4) + extraBytes);
    EXPECT_EQ(written, coded.size());
    return coded;
}

QByteArray leBytes(const Words &words)
{
    QByteArray bytes;
    for (quint32 w : words) {
        char le[4];
        qToLittleEndian<quint32>(w, le);
        bytes.append(le, 4);
    }
    return bytes;
}

// Decodes coded into an output of outWords words (prefilled with a marker);
// returns the output and the decoded byte count.
std::pair<Words, qint64> decompressBytes(QByteArray coded, std::size_t outWords, qint64 compressedSize = -1)
{
    QBuffer buffer(&coded);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<ImageDecompressor> decompressor(createRleImageDecompressor());
    Words out(outWords, 0xDEADBEEF);
    const qint64 decoded = decompressor->decompress(reinterpret_cast<uchar *>(out.data()), qint64(outWords * 4),
                                                    &buffer, compressedSize < 0 ? coded.size() : compressedSize);
    return {out, decoded};
}

// The difference current - previous coded in one pass, as the writer does.
QByteArray codeDifference(const Words &previous, const Words &current)
{
    QByteArray coded;
    QBuffer buffer(&coded);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    const qint64 written = RLEImageCompressor::compressDifference(previous.data(), current.data(),
                                                                  int(current.size() * 4), &stream);
    EXPECT_EQ(written, coded.size());
    return coded;
}

} // namespace

TEST(RleCodecTest, CodedFormOfSmallInputs)
{
    constexpr quint32 A = 0xFF102030, B = 0xFF405060;
    struct Case {
        const char *name;
        Words input;
        Words coded;
    } cases[] = {
        {"run then single", {A, A, A, B}, {A, A, 1, B}},
        {"pair", {A, A}, {A, A, 0}},
        {"one word", {A}, {A}},
        {"alternating", {A, B, A, B}, {A, B, A, B}},
        {"single then run", {B, A, A, A, A}, {B, A, A, 2}},
        {"two runs", {A, A, B, B, B}, {A, A, 0, B, B, 1}},
        {"runs around singles", {0, 0, 1, 2, 3, 3}, {0, 0, 0, 1, 2, 3, 3, 0}},
    };
    for (const Case &c : cases) {
        const QByteArray coded = compressWords(c.input);
        EXPECT_EQ(coded, leBytes(c.coded)) << c.name;
        const auto [out, decoded] = decompressBytes(coded, c.input.size());
        EXPECT_EQ(out, c.input) << c.name;
        EXPECT_EQ(decoded, qint64(c.input.size() * 4)) << c.name;
    }
}

TEST(RleCodecTest, AllZeroDifferenceFrameIsOneToken)
{
    const Words zeros(1000000, 0);
    const QByteArray coded = compressWords(zeros);
    EXPECT_EQ(coded, leBytes({0, 0, 999998}));
    const auto [out, decoded] = decompressBytes(coded, zeros.size());
    EXPECT_EQ(decoded, 4000000);
    EXPECT_EQ(out, zeros);
}

TEST(RleCodecTest, TrailingBytesAndEmptyInputCodeNothing)
{
    EXPECT_TRUE(compressWords({}, 3).isEmpty()); // 1 to 3 bytes: no whole word
    EXPECT_EQ(compressWords({7}, 3), leBytes({7})); // trailing bytes ignored

    RLEImageCompressor compressor(nullptr);
    const quint32 w = 5;
    EXPECT_EQ(compressor.compress(nullptr, 4), 0);
    // No output device: reported and nothing coded.
    EXPECT_EQ(compressor.compress(reinterpret_cast<const uchar *>(&w), 4), 0);
    QDataStream detached;
    EXPECT_EQ(compressor.compress(reinterpret_cast<const uchar *>(&w), 4, &detached), 0);
}

// Screen-like random content: runs of many lengths (also across the scanner's
// eight-word blocks), isolated words and equal pairs, then round trips.
TEST(RleCodecTest, RandomScreenLikeContentRoundTrips)
{
    QRandomGenerator random(42);
    for (int round = 0; round < 50; ++round) {
        Words words;
        const int target = random.bounded(1, 5000);
        while (int(words.size()) < target) {
            const quint32 value = random.bounded(4) == 0 ? 0 : random.generate() % 6;
            const int length = random.bounded(3) == 0 ? random.bounded(1, 40) : 1;
            words.insert(words.end(), length, value);
        }
        const QByteArray coded = compressWords(words);
        EXPECT_EQ(coded.size() % 4, 0);
        EXPECT_LE(coded.size(), qsizetype(words.size() * 12));
        const auto [out, decoded] = decompressBytes(coded, words.size());
        ASSERT_EQ(out, words) << "round " << round;
        EXPECT_EQ(decoded, qint64(words.size() * 4));
    }
}

TEST(RleCodecTest, DecodingStopsAtOutputSizeAndAtInputEnd)
{
    constexpr quint32 A = 0x11, B = 0x22;
    const QByteArray coded = leBytes({A, A, 998, B, 3, 4});
    // Output shorter than the decoded data: only what fits is written.
    {
        const auto [out, decoded] = decompressBytes(coded, 500);
        EXPECT_EQ(decoded, 2000);
        EXPECT_EQ(out, Words(500, A));
    }
    {
        const auto [out, decoded] = decompressBytes(coded, 1002);
        EXPECT_EQ(decoded, 4008);
        EXPECT_EQ(out[999], A);
        EXPECT_EQ(out[1000], B);
        EXPECT_EQ(out[1001], 3u);
    }
    // Coded sizes below one word decode nothing; partial words are ignored.
    {
        const auto [out, decoded] = decompressBytes(coded, 10, 3);
        EXPECT_EQ(decoded, 0);
        EXPECT_EQ(out, Words(10, 0xDEADBEEF));
    }
    {
        const auto [out, decoded] = decompressBytes(leBytes({A}), 10, 4);
        EXPECT_EQ(decoded, 4);
        EXPECT_EQ(out[0], A);
        EXPECT_EQ(out[1], 0xDEADBEEF);
    }
    // A size larger than the input decodes what arrived; a run cut before
    // its count keeps its two words.
    {
        const auto [out, decoded] = decompressBytes(leBytes({B, A, A}), 10, 1 << 30);
        EXPECT_EQ(decoded, 12);
        EXPECT_EQ(out[2], A);
        EXPECT_EQ(out[3], 0xDEADBEEF);
    }
    // A huge count never writes past the output.
    {
        const auto [out, decoded] = decompressBytes(leBytes({A, A, 0xFFFFFFFF}), 16);
        EXPECT_EQ(decoded, 64);
    }
}

TEST(RleCodecTest, DecompressorReusesItsBufferAcrossFrames)
{
    RLEImageDecompressor decompressor;
    for (const std::size_t n : {std::size_t(10), std::size_t(5000), std::size_t(7)}) {
        Words words(n);
        for (std::size_t i = 0; i < n; ++i)
            words[i] = quint32(i / 3);
        QByteArray coded = compressWords(words);
        QBuffer buffer(&coded);
        buffer.open(QIODevice::ReadOnly);
        Words out(n);
        EXPECT_EQ(decompressor.decompress(reinterpret_cast<uchar *>(out.data()), qint64(n * 4), &buffer,
                                          coded.size()),
                  qint64(n * 4));
        EXPECT_EQ(out, words);
    }
}

TEST(RleCodecTest, FrameDeltaRestoresFrameExactlyAcrossWraps)
{
    const Words previous = {0x00000001, 0xFF000000, 0x12345678, 0, 0xFFFFFFFF, 7, 8, 9, 10};
    const Words current = {0x00000000, 0x00FFFFFF, 0x12345678, 0xFFFFFFFF, 0, 7, 9, 8, 10};
    QByteArray delta;
    computeFrameDelta(previous.data(), current.data(), int(current.size() * 4), delta);
    ASSERT_EQ(delta.size(), qsizetype(current.size() * 4));
    const auto *d = reinterpret_cast<const quint32 *>(delta.constData());
    EXPECT_EQ(d[0], 0xFFFFFFFFu); // 0 - 1 borrows through every channel
    EXPECT_EQ(d[2], 0u);
    Words image = previous;
    addFrameDelta(delta, image.data());
    EXPECT_EQ(image, current);

    // Trailing bytes beyond whole words take no part.
    computeFrameDelta(previous.data(), current.data(), 6, delta);
    EXPECT_EQ(delta.size(), 6);
    image = previous;
    addFrameDelta(delta, image.data());
    EXPECT_EQ(image[0], current[0]);
    EXPECT_EQ(image[1], previous[1]);
}

// The one-pass coding of a difference must give the very bytes of making the
// difference first and coding it, also where runs, pairs and single words meet
// the boundaries of the blocks it works in.
TEST(RleCodecTest, OnePassDifferenceCodingMatchesTwoSteps)
{
    QRandomGenerator random(99);
    auto twoSteps = [](const Words &previous, const Words &current) {
        QByteArray delta;
        computeFrameDelta(previous.data(), current.data(), int(current.size() * 4), delta);
        QByteArray coded;
        QBuffer buffer(&coded);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        RLEImageCompressor(nullptr).compress(reinterpret_cast<const uchar *>(delta.constData()), int(delta.size()),
                                             &stream);
        return coded;
    };
    const auto onePass = codeDifference;
    // Differences built from stretches: long zero runs, short runs, pairs and
    // single words, with stretch ends placed on and beside block boundaries.
    // Sizes on and beside the coder's blocks (512 words) and bit groups (64).
    const std::size_t edges[] = {1, 2, 63, 64, 65, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049};
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = round < int(std::size(edges)) ? edges[round] : std::size_t(random.bounded(1, 12000));
        Words delta;
        while (delta.size() < n) {
            const int kind = random.bounded(4);
            const std::size_t length = kind == 0 ? std::size_t(random.bounded(1, 3000))
                                                 : std::size_t(kind == 1 ? 2 : kind == 2 ? random.bounded(1, 6) : 1);
            const quint32 value = kind == 0 ? 0 : random.bounded(3);
            delta.insert(delta.end(), length, value);
        }
        delta.resize(n);
        Words previous(n), current(n);
        for (std::size_t i = 0; i < n; ++i) {
            previous[i] = random.generate();
            current[i] = previous[i] + delta[i];
        }
        ASSERT_EQ(onePass(previous, current), twoSteps(previous, current)) << "round " << round << " size " << n;
    }
    // Unchanged frames across several blocks, and one changed word at each end.
    Words previous(5000, 0xFF336699);
    Words current = previous;
    EXPECT_EQ(onePass(previous, current), leBytes({0, 0, 4998}));
    current.front() += 1;
    current.back() += 1;
    EXPECT_EQ(onePass(previous, current), leBytes({1, 0, 0, 4996, 1}));
}

// Grabbed pixels may carry any fourth byte; read with it forced set, they code
// to the very bytes their opaque copies give by the plain coder (key frames)
// and by making the difference first (difference frames), across the coder's
// block and bit-group edges.
TEST(RleCodecTest, ForcedBitsCodeAsTheWordsWithThemSet)
{
    constexpr quint32 opaque = 0xff000000u;
    QRandomGenerator random(57);
    auto coded = [](auto code) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        const qint64 written = code(&stream);
        EXPECT_EQ(written, bytes.size());
        return bytes;
    };
    auto withOpaque = [](Words words) {
        for (quint32 &w : words)
            w |= opaque;
        return words;
    };
    // Fourth bytes as a server may leave them: all zero, varying from frame
    // to frame, or noise; colours in stretches so that runs form.
    enum Alpha { Zero, PerFrame, Noise };
    struct Case {
        const char *name;
        std::size_t words;
        Alpha alpha;
    } cases[] = {
        {"one word", 1, Noise},         {"a bit group", 64, PerFrame},   {"a block and one", 513, Zero},
        {"two blocks", 1024, Noise},    {"a few blocks", 2049, PerFrame}, {"a screen's rows", 5 * 1280, Zero},
        {"noisy rows", 3 * 1280 + 7, Noise},
    };
    for (const Case &c : cases) {
        Words previous(c.words), current(c.words);
        const quint32 frameAlpha[2] = {random.generate() << 24, random.generate() << 24};
        for (std::size_t i = 0; i < c.words;) {
            const std::size_t length = std::min(c.words - i, std::size_t(random.bounded(1, 300)));
            const quint32 colour = random.bounded(4) == 0 ? 0x202020 : random.generate() & 0xffffff;
            const bool changed = random.bounded(3) == 0;
            for (std::size_t j = i; j < i + length; ++j) {
                previous[j] = colour;
                current[j] = changed ? (colour + j) & 0xffffff : colour;
            }
            i += length;
        }
        for (std::size_t i = 0; i < c.words; ++i) {
            const quint32 noise[2] = {random.generate() << 24, random.generate() << 24};
            const quint32 *alpha = c.alpha == Noise ? noise : frameAlpha;
            if (c.alpha != Zero) {
                previous[i] |= alpha[0];
                current[i] |= alpha[1];
            }
        }
        const Words opaquePrevious = withOpaque(previous), opaqueCurrent = withOpaque(current);
        const int bytes = int(c.words * 4);

        const QByteArray key = coded([&](QDataStream *out) {
            return RLEImageCompressor::compressWords(current.data(), bytes, out, opaque);
        });
        const QByteArray plainKey = coded([&](QDataStream *out) {
            return RLEImageCompressor(nullptr).compress(reinterpret_cast<const uchar *>(opaqueCurrent.data()), bytes, out);
        });
        EXPECT_EQ(key, plainKey) << c.name;
        EXPECT_EQ(decompressBytes(key, c.words).first, opaqueCurrent) << c.name;

        const QByteArray difference = coded([&](QDataStream *out) {
            return RLEImageCompressor::compressDifference(previous.data(), current.data(), bytes, out, opaque);
        });
        QByteArray delta;
        computeFrameDelta(opaquePrevious.data(), opaqueCurrent.data(), bytes, delta);
        const QByteArray twoSteps = coded([&](QDataStream *out) {
            return RLEImageCompressor(nullptr).compress(reinterpret_cast<const uchar *>(delta.constData()),
                                                        int(delta.size()), out);
        });
        EXPECT_EQ(difference, twoSteps) << c.name;
        EXPECT_EQ(difference, codeDifference(opaquePrevious, opaqueCurrent)) << c.name;
    }
}

// Decoding a difference straight onto the previous image gives what decoding
// it and adding it gives; a difference that does not cover the image exactly
// leaves the image as it was and reports what it decoded to.
TEST(RleCodecTest, DecodingOntoTheImageMatchesDecodingThenAdding)
{
    QRandomGenerator random(7);
    RLEImageDecompressor decompressor;
    const auto code = codeDifference;
    auto addOnto = [&](Words &image, QByteArray coded, qint64 outWords, qint64 codedSize = -1) {
        QBuffer buffer(&coded);
        buffer.open(QIODevice::ReadOnly);
        return decompressor.decompressAdding(image.data(), qint64(image.size() * 4), outWords * 4, &buffer,
                                             codedSize < 0 ? coded.size() : codedSize);
    };
    for (int round = 0; round < 40; ++round) {
        const std::size_t n = std::size_t(random.bounded(1, 6000));
        Words previous(n), current(n);
        for (std::size_t i = 0; i < n;) {
            // Unchanged stretches, stretches changed by one value, noise.
            const int kind = random.bounded(3);
            const std::size_t length = std::min(n - i, std::size_t(random.bounded(1, kind == 2 ? 8 : 400)));
            const quint32 shift = kind == 0 ? 0 : random.generate();
            for (std::size_t j = i; j < i + length; ++j) {
                previous[j] = random.bounded(4) == 0 ? random.generate() : 0xFF202020;
                current[j] = kind == 2 ? random.generate() : previous[j] + shift;
            }
            i += length;
        }
        const QByteArray coded = code(previous, current);

        Words image = previous;
        EXPECT_EQ(addOnto(image, coded, qint64(n)), qint64(n * 4)) << "round " << round;
        ASSERT_EQ(image, current) << "round " << round;

        // Two steps give the same.
        Words delta(n);
        QByteArray codedCopy = coded;
        QBuffer buffer(&codedCopy);
        buffer.open(QIODevice::ReadOnly);
        RLEImageDecompressor().decompress(reinterpret_cast<uchar *>(delta.data()), qint64(n * 4), &buffer,
                                          coded.size());
        Words twoSteps = previous;
        addFrameDelta(QByteArray(reinterpret_cast<const char *>(delta.data()), qsizetype(n * 4)), twoSteps.data());
        EXPECT_EQ(twoSteps, current);
    }

    // Differences that do not fit: the image is untouched, the count is
    // what decompress reports for the same input and output size.
    const Words previous = {1, 2, 3, 4, 5, 6, 7, 8};
    Words current = previous;
    current[2] += 9;
    current[5] += 0x80000000;
    const QByteArray coded = code(previous, current);
    const Words longer(12, 0);
    const QByteArray codedLonger = code(longer, Words{0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 9});
    struct Case {
        const char *name;
        QByteArray coded;
        qint64 outWords;
        qint64 codedSize;
        std::size_t imageWords;
        qint64 decodedBytes;
    } cases[] = {
        {"payload cut short", coded, 8, coded.size() - 8, 8, -1},
        {"output smaller than the image", coded, 5, -1, 8, 20},
        {"decodes to more than the image", codedLonger, 12, -1, 8, 48},
        {"decodes to less than the image", coded, 16, -1, 12, 32},
        {"no payload", QByteArray(), 8, -1, 8, 0},
    };
    for (const Case &c : cases) {
        Words image(c.imageWords);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = quint32(i * 77 + 5);
        const Words before = image;
        QByteArray reference = c.coded;
        QBuffer buffer(&reference);
        buffer.open(QIODevice::ReadOnly);
        Words scratch(std::size_t(c.outWords));
        const qint64 expected = c.decodedBytes >= 0
            ? c.decodedBytes
            : RLEImageDecompressor().decompress(reinterpret_cast<uchar *>(scratch.data()), c.outWords * 4, &buffer,
                                                c.codedSize);
        EXPECT_EQ(addOnto(image, c.coded, c.outWords, c.codedSize), expected) << c.name;
        EXPECT_EQ(image, before) << c.name;
    }
}
