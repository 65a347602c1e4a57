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

void addWords(quint32 *__restrict image, const uchar *__restrict in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        image[i] += qFromLittleEndian<quint32>(in + 4 * i);
}

void subtractWords(quint32 *__restrict image, const uchar *__restrict in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        image[i] -= qFromLittleEndian<quint32>(in + 4 * i);
}

void addToWords(quint32 *image, quint32 value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        image[i] += value;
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

const uchar *RLEImageDecompressor::readInput(QIODevice *in, qint64 compressedSize, std::size_t &wordCount)
{
    wordCount = 0;
    if (compressedSize < 4 || !in)
        return nullptr;
    // A size read from a file is never trusted beyond what the device holds.
    qint64 wanted = compressedSize;
    if (!in->isSequential())
        wanted = qMin(wanted, qMax<qint64>(in->bytesAvailable(), 0));
    if (wanted < 4)
        return nullptr;
    if (wanted > inputCapacity) {
        inputBuffer.reset();
        inputCapacity = 0;
        inputBuffer.reset(new (std::nothrow) uchar[std::size_t(wanted)]);
        if (!inputBuffer)
            return nullptr;
        inputCapacity = wanted;
    }
    const qint64 got = in->read(reinterpret_cast<char *>(inputBuffer.get()), wanted);
    if (got < 4)
        return nullptr;
    wordCount = std::size_t(got) / 4;
    return inputBuffer.get();
}

template<typename Literal, typename Run>
std::size_t RLEImageDecompressor::walkTokens(const uchar *words, std::size_t wordCount, std::size_t outWords,
                                             Literal literal, Run run)
{
    auto word = [words](std::size_t k) { return qFromLittleEndian<quint32>(words + 4 * k); };
    std::size_t k = 0; // next coded word
    std::size_t o = 0; // next output word
    quint32 previous = ~word(0);
    while (k < wordCount && o < outWords) {
        if (word(k) == previous) {
            // Second word of a run: the count of further copies follows.
            const quint32 w = word(k);
            ++k;
            if (k >= wordCount) {
                run(w, o, 1);
                ++o;
                break;
            }
            const std::size_t copies = std::min<std::size_t>(word(k), outWords - o - 1);
            ++k;
            run(w, o, copies + 1);
            o += copies + 1;
            continue;
        }
        // A stretch of words that each differ from the one before, up to and
        // including the first word of the next run.
        std::size_t stretch = WordScan::findAdjacentEqual(words + 4 * k, wordCount - k);
        stretch = std::min(stretch == wordCount - k ? stretch : stretch + 1, outWords - o);
        literal(k, o, stretch);
        o += stretch;
        k += stretch;
        previous = word(k - 1);
    }
    return o;
}

qint64 RLEImageDecompressor::decompress(uchar *out, qint64 outSize, QIODevice *in, qint64 compressedSize)
{
    std::size_t wordCount = 0;
    const uchar *words = readInput(in, compressedSize, wordCount);
    if (!words || !out)
        return 0;
    const std::size_t outWords = outSize > 0 ? std::size_t(outSize / 4) : 0;
    const std::size_t decoded = walkTokens(
        words, wordCount, outWords,
        [&](std::size_t k, std::size_t o, std::size_t count) { copyWords(out + 4 * o, words + 4 * k, count); },
        [&](quint32 value, std::size_t o, std::size_t count) { fillWords(out + 4 * o, value, count); });
    return qint64(decoded) * 4;
}

qint64 RLEImageDecompressor::decompressAdding(quint32 *image, qint64 imageBytes, qint64 outSize, QIODevice *in,
                                              qint64 compressedSize)
{
    std::size_t wordCount = 0;
    const uchar *words = readInput(in, compressedSize, wordCount);
    if (!words)
        return 0;
    const std::size_t outWords = outSize > 0 ? std::size_t(outSize / 4) : 0;
    const std::size_t imageWords = image && imageBytes > 0 ? std::size_t(imageBytes / 4) : 0;
    // One pass adds the difference onto the image as it is decoded: runs of
    // zero, most of a screen, leave it as it is; other runs and stretches are
    // plain loops the compiler vectorises. A difference that turns out not to
    // cover the image exactly (a damaged file) is taken off again.
    auto add = [&](std::size_t limit, bool subtract) {
        return walkTokens(
            words, wordCount, limit,
            [&](std::size_t k, std::size_t o, std::size_t count) {
                if (subtract)
                    subtractWords(image + o, words + 4 * k, count);
                else
                    addWords(image + o, words + 4 * k, count);
            },
            [&](quint32 value, std::size_t o, std::size_t count) {
                if (value != 0)
                    addToWords(image + o, subtract ? 0u - value : value, count);
            });
    };
    std::size_t decoded = add(std::min(outWords, imageWords), false);
    if (decoded == imageWords && outWords > imageWords) {
        // The output may hold more than the image: count all it decodes to.
        decoded = walkTokens(
            words, wordCount, outWords, [](std::size_t, std::size_t, std::size_t) {},
            [](quint32, std::size_t, std::size_t) {});
    }
    if (decoded != imageWords && imageWords > 0)
        add(std::min(outWords, imageWords), true);
    return qint64(decoded) * 4;
}
