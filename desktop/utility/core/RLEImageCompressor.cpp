#include "core/RLEImageCompressor.h"

#include "core/ErrorLog.h"
#include "core/WordScan.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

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

} // namespace

qint64 RLEImageCompressor::compress(const uchar *data, int size, QDataStream *out)
{
    const std::size_t n = size > 0 ? std::size_t(size) / 4 : 0;
    if (!data || n == 0)
        return 0;
    QIODevice *device = out ? out->device() : nullptr;
    if (!device) {
        reportError(QStringLiteral("Invalid output device in RLE Image Compressor."), false);
        return 0;
    }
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
            const quint32 value = WordScan::load(data + 4 * i);
            std::size_t run = WordScan::leadingRunLength(data + 4 * i, n - i);
            i += run;
            while (run > 0) {
                const quint32 count = quint32(qMin<std::size_t>(run, MaxRun));
                if (count == 1)
                    writer.singles(reinterpret_cast<const uchar *>(&value), 1);
                else
                    writer.run(value, count);
                run -= count;
            }
        }
    }
    return device->pos() - start;
}
