#include "core/RLEImageDecompressor.h"

#include "core/WordScan.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <new>

namespace {

// Decoded words go out native; the coded stream is little-endian.
void copyWords(uchar *out, const uchar *in, std::size_t count)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // Busy frames have many stretches of one or two words: a library
        // call for each costs more than the copy.
        if (count <= 4) {
            for (std::size_t i = 0; i < count; ++i)
                memcpy(out + 4 * i, in + 4 * i, 4);
        } else {
            memcpy(out, in, count * 4);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const quint32 w = qFromLittleEndian<quint32>(in + 4 * i);
            memcpy(out + 4 * i, &w, 4);
        }
    }
}

void fillWords(uchar *out, quint32 value, std::size_t count)
{
    if (reinterpret_cast<quintptr>(out) % alignof(quint32) == 0) {
        std::fill_n(reinterpret_cast<quint32 *>(out), count, value);
    } else {
        for (std::size_t i = 0; i < count; ++i)
            memcpy(out + 4 * i, &value, 4);
    }
}

} // namespace

qint64 RLEImageDecompressor::decompress(uchar *out, qint64 outSize, QIODevice *in, qint64 compressedSize)
{
    if (compressedSize < 4 || !in)
        return 0;
    // A size read from a file is never trusted beyond what the device holds.
    qint64 wanted = compressedSize;
    if (!in->isSequential())
        wanted = qMin(wanted, qMax<qint64>(in->bytesAvailable(), 0));
    if (wanted < 4)
        return 0;
    if (wanted > inputCapacity) {
        inputBuffer.reset();
        inputCapacity = 0;
        inputBuffer.reset(new (std::nothrow) uchar[std::size_t(wanted)]);
        if (!inputBuffer)
            return 0;
        inputCapacity = wanted;
    }
    const qint64 got = in->read(reinterpret_cast<char *>(inputBuffer.get()), wanted);
    if (got < 4 || !out)
        return 0;

    const uchar *words = inputBuffer.get();
    const std::size_t wordCount = std::size_t(got) / 4;
    const std::size_t outWords = outSize > 0 ? std::size_t(outSize / 4) : 0;
    auto word = [words](std::size_t k) { return qFromLittleEndian<quint32>(words + 4 * k); };

    std::size_t k = 0; // next coded word
    std::size_t o = 0; // next output word
    quint32 previous = ~word(0);
    while (k < wordCount && o < outWords) {
        if (word(k) == previous) {
            // Second word of a run: the count of further copies follows.
            const quint32 w = word(k);
            fillWords(out + 4 * o, w, 1);
            ++o;
            ++k;
            if (k >= wordCount)
                break;
            const std::size_t copies = std::min<std::size_t>(word(k), outWords - o);
            ++k;
            fillWords(out + 4 * o, w, copies);
            o += copies;
            continue;
        }
        // A stretch of words that each differ from the one before, up to and
        // including the first word of the next run.
        std::size_t stretch = WordScan::findAdjacentEqual(words + 4 * k, wordCount - k);
        stretch = std::min(stretch == wordCount - k ? stretch : stretch + 1, outWords - o);
        copyWords(out + 4 * o, words + 4 * k, stretch);
        o += stretch;
        k += stretch;
        previous = word(k - 1);
    }
    return qint64(o) * 4;
}
