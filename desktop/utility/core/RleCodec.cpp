/*
 * Creates the run-length coder and decoder, and turns a frame into its word differences from the
 * previous frame and back. Adding a delta to the same previous image restores the current one
 * exactly, since subtraction and addition both wrap modulo 2^32. An unchanged pixel gives the word
 * 0.
 */
#include "core/RleCodec.h"

#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

ImageCompressor *createRleImageCompressor(QDataStream *out)
{
    return new (std::nothrow) RLEImageCompressor(out);
}

RLEImageDecompressor *createRleImageDecompressor()
{
    return new (std::nothrow) RLEImageDecompressor();
}

// Both loops run once per frame over the whole image, so they go four words
// at a time where the processor allows.
void computeFrameDelta(const quint32 *previous, const quint32 *current, int bytes, QByteArray &delta)
{
    // A negative size gives an empty delta, and neither loop runs.
    delta.resize(qMax(bytes, 0));
    const qsizetype words = delta.size() / 4;
    auto *out = reinterpret_cast<quint32 *>(delta.data());
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 4 <= words; i += 4) {
        // Unaligned loads, so the images need no 16-byte alignment.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(current + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi32(b, a));
    }
#endif
    // Takes what the vector loop left, or everything without SSE2: of 10 words, 0 to 7 are done
    // above and 8 and 9 here.
    for (; i < words; ++i)
        out[i] = current[i] - previous[i];
}

void addFrameDelta(const QByteArray &delta, quint32 *image)
{
    // The delta alone sets how many words change, so image must hold at least that many.
    const qsizetype words = delta.size() / 4;
    const auto *in = reinterpret_cast<const quint32 *>(delta.constData());
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 4 <= words; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(image + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(image + i), _mm_add_epi32(v, d));
    }
#endif
    for (; i < words; ++i)
        image[i] += in[i];
}
