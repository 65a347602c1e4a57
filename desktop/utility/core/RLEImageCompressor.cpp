#include "core/RLEImageCompressor.h"

#include "core/ErrorLog.h"
#include "core/WordScan.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Collects tokens and hands them to the stream in blocks: one stream write
// per token costs more than the coding itself on busy frames. Long stretches
// of single words go straight from the input.
class TokenWriter
{
public:
    explicit TokenWriter(QDataStream *out) : out(out) {}
    ~TokenWriter() { flush(); }

    void singles(const uchar *words, std::size_t count)
    {
        const std::size_t bytes = count * 4;
        if (used + bytes > sizeof staging) {
            flush();
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
                if (bytes >= sizeof staging / 2) {
                    out->writeRawData(reinterpret_cast<const char *>(words), int(bytes));
                    return;
                }
            }
        }
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            if (count <= 4) {
                for (std::size_t i = 0; i < count; ++i)
                    memcpy(staging + used + 4 * i, words + 4 * i, 4);
            } else {
                memcpy(staging + used, words, bytes);
            }
            used += bytes;
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (used + 4 > sizeof staging)
                flush();
            qToLittleEndian<quint32>(WordScan::load(words + 4 * i), staging + used);
            used += 4;
        }
    }

    // count words from a source that stays readable for PaddingBytes past
    // them: short stretches go as one fixed-size copy, which costs less than
    // a library call sized to each.
    static constexpr std::size_t PaddingBytes = 32;
    void paddedSingles(const uchar *words, std::size_t count)
    {
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            const std::size_t bytes = count * 4;
            if (used + bytes + PaddingBytes > sizeof staging) {
                flush();
                if (bytes >= sizeof staging / 2) {
                    out->writeRawData(reinterpret_cast<const char *>(words), int(bytes));
                    return;
                }
            }
            memcpy(staging + used, words, bytes <= PaddingBytes ? PaddingBytes : bytes);
            used += bytes;
        } else {
            singles(words, count);
        }
    }

    void run(quint32 value, quint32 count)
    {
        if (used + 12 > sizeof staging)
            flush();
        qToLittleEndian<quint32>(value, staging + used);
        qToLittleEndian<quint32>(value, staging + used + 4);
        qToLittleEndian<quint32>(count - 2, staging + used + 8);
        used += 12;
    }

    // A run of count words (count >= 1), split where one token cannot hold it.
    void anyRun(quint32 value, std::size_t count)
    {
        while (count > 0) {
            const quint32 part = quint32(qMin<std::size_t>(count, RLEImageCompressor::MaxRun));
            if (part == 1)
                singles(reinterpret_cast<const uchar *>(&value), 1);
            else
                run(value, part);
            count -= part;
        }
    }

    void flush()
    {
        if (used > 0)
            out->writeRawData(reinterpret_cast<const char *>(staging), int(used));
        used = 0;
    }

private:
    QDataStream *out;
    uchar staging[16384];
    std::size_t used = 0;
};

// One block of the word difference current - previous, and which neighbours
// in it are equal as bits, made in loops of four words at a time (SSE2, or
// plain loops the compiler may vectorise). Lives in the cache.
class DifferenceBlock
{
public:
    static constexpr std::size_t Words = 512;

    // Makes the difference of count (1..Words) words; without Subtract the
    // words of current alone (previous is not read).
    template <bool Subtract>
    void fill(const quint32 *previous, const quint32 *current, std::size_t count, quint32 forced)
    {
        m = count;
        for (std::size_t k = 0; k < m; ++k)
            words[k] = Subtract ? (current[k] | forced) - (previous[k] | forced) : current[k] | forced;
        words[m] = ~words[m - 1]; // the last word has no equal neighbour
        const std::size_t groups = (m + 63) / 64;
        for (std::size_t g = 0; g < groups; ++g) {
            const quint32 *w = words + 64 * g;
            quint64 bits = 0;
#ifdef __SSE2__
            for (std::size_t k = 0; k < 64; k += 4) {
                const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(w + k));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k + 1));
                bits |= quint64(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))))) << k;
            }
#else
            for (std::size_t k = 0; k < 64; ++k)
                bits |= quint64(w[k] == w[k + 1]) << k;
#endif
            equal[g] = bits;
        }
        // Words from the last one on (padding) pair with nothing.
        const std::size_t last = m - 1;
        equal[last / 64] &= (quint64(1) << (last % 64)) - 1;
    }

    quint32 word(std::size_t i) const { return words[i]; }
    const uchar *bytes(std::size_t i) const { return reinterpret_cast<const uchar *>(words + i); }

    // The first pair position p >= i with word(p) == word(p + 1), or m - 1
    // (the last word) when there is none.
    std::size_t nextEqualPair(std::size_t i) const
    {
        std::size_t g = i / 64;
        quint64 bits = equal[g] & (~quint64(0) << (i % 64));
        const std::size_t groups = (m + 63) / 64;
        while (bits == 0) {
            if (++g >= groups)
                return m - 1;
            bits = equal[g];
        }
        return qMin(64 * g + std::size_t(__builtin_ctzll(bits)), m - 1);
    }

    // The last word of the run of equal words that begins with the pair at i.
    std::size_t runEnd(std::size_t i) const
    {
        std::size_t g = i / 64;
        quint64 bits = ~equal[g] & (~quint64(0) << (i % 64));
        while (bits == 0)
            bits = ~equal[++g]; // ends at the last word, whose bit is clear
        return 64 * g + std::size_t(__builtin_ctzll(bits));
    }

    // How many words from the start are value (as fill makes them).
    template <bool Subtract>
    static std::size_t continuedRun(const quint32 *previous, const quint32 *current, std::size_t count,
                                    quint32 value, quint32 forced)
    {
        auto word = [&](std::size_t k) {
            return Subtract ? (current[k] | forced) - (previous[k] | forced) : current[k] | forced;
        };
        std::size_t i = 0;
#ifdef __SSE2__
        const __m128i v = _mm_set1_epi32(int(value));
        const __m128i f = _mm_set1_epi32(int(forced));
        auto same = [&](std::size_t k) {
            __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(current + k)), f);
            if constexpr (Subtract)
                b = _mm_sub_epi32(b, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + k)), f));
            return _mm_cmpeq_epi32(b, v);
        };
        for (; i + 16 <= count; i += 16) {
            const __m128i all = _mm_and_si128(_mm_and_si128(same(i), same(i + 4)), _mm_and_si128(same(i + 8), same(i + 12)));
            if (_mm_movemask_epi8(all) != 0xFFFF)
                break;
        }
#endif
        while (i < count && word(i) == value)
            ++i;
        return i;
    }

private:
    static constexpr std::size_t Padding = TokenWriter::PaddingBytes / 4 + 4;
    alignas(16) quint32 words[Words + Padding] = {};
    quint64 equal[Words / 64] = {};
    std::size_t m = 0;
};

// The device the tokens go to; a missing one is reported.
QIODevice *outputDevice(QDataStream *out)
{
    QIODevice *device = out ? out->device() : nullptr;
    if (!device)
        reportError(QStringLiteral("Invalid output device in RLE Image Compressor."), false);
    return device;
}

} // namespace

qint64 RLEImageCompressor::compress(const uchar *data, int size, QDataStream *out)
{
    const std::size_t n = size > 0 ? std::size_t(size) / 4 : 0;
    if (!data || n == 0)
        return 0;
    QIODevice *device = outputDevice(out);
    if (!device)
        return 0;
    const qint64 start = device->pos();

    // Stretches of words that differ from both neighbours go out as they
    // are; equal neighbours become run tokens.
    {
        TokenWriter writer(out);
        std::size_t i = 0;
        while (i < n) {
            const std::size_t singles = WordScan::findAdjacentEqual(data + 4 * i, n - i);
            if (singles > 0) {
                writer.singles(data + 4 * i, singles);
                i += singles;
                if (i >= n)
                    break;
            }
            const std::size_t run = WordScan::leadingRunLength(data + 4 * i, n - i);
            writer.anyRun(WordScan::load(data + 4 * i), run);
            i += run;
        }
    }
    return device->pos() - start;
}

namespace {

// Codes the words fill makes (see DifferenceBlock) for n words into out.
template <bool Subtract>
qint64 codeWords(const quint32 *previous, const quint32 *current, std::size_t n, quint32 forced, QDataStream *out)
{
    QIODevice *device = outputDevice(out);
    if (!device)
        return 0;
    const qint64 start = device->pos();
    {
        TokenWriter writer(out);
        DifferenceBlock block;
        // The last token before a block's end stays open (pendingValue,
        // pendingCount): what follows may continue its run. A run is
        // continued straight from the frames, without making the words,
        // which is what most of an unchanged screen costs.
        quint32 pendingValue = 0;
        std::size_t pendingCount = 0;
        std::size_t pos = 0;
        while (pos < n) {
            if (pendingCount > 0) {
                const std::size_t more = DifferenceBlock::continuedRun<Subtract>(previous + pos, current + pos, n - pos,
                                                                                 pendingValue, forced);
                pendingCount += more;
                pos += more;
                if (pos >= n)
                    break;
                writer.anyRun(pendingValue, pendingCount);
                pendingCount = 0;
            }
            const std::size_t m = qMin(DifferenceBlock::Words, n - pos);
            block.fill<Subtract>(previous + pos, current + pos, m, forced);
            pos += m;
            // Stretches of words that differ from their next neighbour go
            // out as they are, each in one copy; pairs of equal neighbours
            // begin runs, which end at the next unequal pair.
            std::size_t i = 0;
            for (;;) {
                const std::size_t pair = block.nextEqualPair(i);
                if (pair == m - 1) {
                    writer.paddedSingles(block.bytes(i), m - 1 - i);
                    pendingValue = block.word(m - 1);
                    pendingCount = 1;
                    break;
                }
                writer.paddedSingles(block.bytes(i), pair - i);
                const std::size_t last = block.runEnd(pair);
                if (last == m - 1) {
                    pendingValue = block.word(pair);
                    pendingCount = m - pair;
                    break;
                }
                writer.anyRun(block.word(pair), last - pair + 1);
                i = last + 1;
            }
        }
        if (pendingCount > 0)
            writer.anyRun(pendingValue, pendingCount);
    }
    return device->pos() - start;
}

} // namespace

qint64 RLEImageCompressor::compressDifference(const quint32 *previous, const quint32 *current, int size,
                                              QDataStream *out, quint32 forced)
{
    const std::size_t n = size > 0 ? std::size_t(size) / 4 : 0;
    if (!previous || !current || n == 0)
        return 0;
    return codeWords<true>(previous, current, n, forced, out);
}

qint64 RLEImageCompressor::compressWords(const quint32 *words, int size, QDataStream *out, quint32 forced)
{
    const std::size_t n = size > 0 ? std::size_t(size) / 4 : 0;
    if (!words || n == 0)
        return 0;
    return codeWords<false>(nullptr, words, n, forced, out);
}
