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

qint64 RLEImageCompressor::compressDifference(const quint32 *previous, const quint32 *current, int size,
                                              QDataStream *out)
{
    const std::size_t n = size > 0 ? std::size_t(size) / 4 : 0;
    if (!previous || !current || n == 0)
        return 0;
    QIODevice *device = outputDevice(out);
    if (!device)
        return 0;
    const qint64 start = device->pos();
    {
        TokenWriter writer(out);
        // The last token of a block stays open (pendingValue, pendingCount):
        // the next block may continue its run.
        constexpr std::size_t BlockWords = 2048;
        alignas(16) quint32 block[BlockWords];
        const auto *bytes = reinterpret_cast<const uchar *>(block);
        quint32 pendingValue = 0;
        std::size_t pendingCount = 0;
        for (std::size_t base = 0; base < n; base += BlockWords) {
            const std::size_t m = qMin(BlockWords, n - base);
            std::size_t k = 0;
#ifdef __SSE2__
            for (; k + 4 <= m; k += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + base + k));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(current + base + k));
                _mm_store_si128(reinterpret_cast<__m128i *>(block + k), _mm_sub_epi32(b, a));
            }
#endif
            for (; k < m; ++k)
                block[k] = current[base + k] - previous[base + k];

            std::size_t i = 0;
            if (pendingCount > 0) {
                i = WordScan::leadingWordsEqualTo(pendingValue, bytes, m);
                pendingCount += i;
                if (i == m)
                    continue;
                writer.anyRun(pendingValue, pendingCount);
                pendingCount = 0;
            }
            while (i < m) {
                const std::size_t singles = WordScan::findAdjacentEqual(bytes + 4 * i, m - i);
                if (i + singles >= m) {
                    // No pair before the block's end: its last word stays open.
                    writer.singles(bytes + 4 * i, m - i - 1);
                    pendingValue = block[m - 1];
                    pendingCount = 1;
                    break;
                }
                writer.singles(bytes + 4 * i, singles);
                i += singles;
                const std::size_t run = WordScan::leadingRunLength(bytes + 4 * i, m - i);
                if (i + run >= m) {
                    pendingValue = block[i];
                    pendingCount = run;
                    break;
                }
                writer.anyRun(block[i], run);
                i += run;
            }
        }
        if (pendingCount > 0)
            writer.anyRun(pendingValue, pendingCount);
    }
    return device->pos() - start;
}
