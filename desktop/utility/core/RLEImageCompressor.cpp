#include "core/RLEImageCompressor.h"

#include "core/ErrorLog.h"
#include "core/WordScan.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

namespace {

// Writes words verbatim: one write for the whole stretch on little-endian hosts.
void writeSingles(QDataStream *out, const uchar *words, std::size_t count)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        out->writeRawData(reinterpret_cast<const char *>(words), int(count * 4));
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            uchar le[4];
            qToLittleEndian<quint32>(WordScan::load(words + 4 * i), le);
            out->writeRawData(reinterpret_cast<const char *>(le), 4);
        }
    }
}

void writeRun(QDataStream *out, quint32 value, quint32 count)
{
    uchar token[12];
    qToLittleEndian<quint32>(value, token);
    qToLittleEndian<quint32>(value, token + 4);
    qToLittleEndian<quint32>(count - 2, token + 8);
    out->writeRawData(reinterpret_cast<const char *>(token), sizeof token);
}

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

    // Stretches of words that differ from both neighbours go out as one write
    // straight from the input; equal neighbours become run tokens.
    std::size_t i = 0;
    while (i < n) {
        const std::size_t singles = WordScan::findAdjacentEqual(data + 4 * i, n - i);
        if (singles > 0) {
            writeSingles(out, data + 4 * i, singles);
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
                writeSingles(out, reinterpret_cast<const uchar *>(&value), 1);
            else
                writeRun(out, value, count);
            run -= count;
        }
    }
    return device->pos() - start;
}
