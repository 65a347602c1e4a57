#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Word scans shared by the run-length coder and decoder, inline because they
// run once per token. Words are native 32-bit values; pointers need no
// particular alignment.
namespace WordScan {

// The native word at a byte pointer.
inline quint32 load(const uchar *p)
{
    quint32 w;
    memcpy(&w, p, sizeof w);
    return w;
}

// The smallest i with i + 1 < count and words[i] == words[i + 1], or count
// when no two neighbours are equal.
inline std::size_t findAdjacentEqual(const uchar *words, std::size_t count)
{
    std::size_t i = 0;
#ifdef __SSE2__
    // Compare words i..i+7 with i+1..i+8, eight at a time.
    while (i + 9 <= count) {
        const uchar *p = words + 4 * i;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 4));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 20));
        const int m0 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a0, b0)));
        const int m1 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a1, b1)));
        if (const int m = m0 | (m1 << 4))
            return i + std::size_t(__builtin_ctz(unsigned(m)));
        i += 8;
    }
#endif
    for (; i + 1 < count; ++i) {
        if (load(words + 4 * i) == load(words + 4 * (i + 1)))
            return i;
    }
    return count;
}

// How many words from the start equal value.
inline std::size_t leadingWordsEqualTo(quint32 value, const uchar *words, std::size_t count, std::size_t i = 0)
{
#ifdef __SSE2__
    const __m128i v = _mm_set1_epi32(int(value));
    while (i + 8 <= count) {
        const uchar *p = words + 4 * i;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a0, v)))
            | (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a1, v))) << 4);
        if (m != 0xFF)
            return i + std::size_t(__builtin_ctz(unsigned(~m)));
        i += 8;
    }
#endif
    while (i < count && load(words + 4 * i) == value)
        ++i;
    return i;
}

// How many words from the start equal the first one (at least 1; 0 for count 0).
inline std::size_t leadingRunLength(const uchar *words, std::size_t count)
{
    return count == 0 ? 0 : leadingWordsEqualTo(load(words), words, count, 1);
}

} // namespace WordScan
