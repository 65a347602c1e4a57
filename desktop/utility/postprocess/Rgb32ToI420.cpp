#include "postprocess/Rgb32ToI420.h"

#include "postprocess/Rgb32ToI420Avx2.h"

#include <cstddef>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VIDORRA_CLEAR_UPPER_STATE 1
#endif

namespace {

inline int lumaOf(int r, int g, int b)
{
    return ((16519 * g + 8414 * r + 3208 * b) >> 15) + 16;
}

inline int blueDiffOf(int r, int g, int b)
{
    return ((-4865 * r - 9528 * g + 14392 * b) >> 15) + 128;
}

inline int redDiffOf(int r, int g, int b)
{
    return ((-2332 * b - 12061 * g + 14392 * r) >> 15) + 128;
}

} // namespace

YuvPixel rgbToYuv(int red, int green, int blue)
{
    return {lumaOf(red, green, blue), blueDiffOf(red, green, blue), redDiffOf(red, green, blue)};
}

namespace {

// The channels of one pixel word (bytes blue, green, red, ignored).
inline int blueOf(uint32_t px) { return int(px & 0xFF); }
inline int greenOf(uint32_t px) { return int((px >> 8) & 0xFF); }
inline int redOf(uint32_t px) { return int((px >> 16) & 0xFF); }

inline uint32_t pixelAt(const uint8_t *row, int col)
{
    uint32_t px;
    memcpy(&px, row + 4 * col, 4);
    return px;
}

// One row: its luma, and its per-pixel chroma values added to uSum and vSum
// (assigned when first). With SSE2, eight pixels at a time, each formula as
// 16-bit multiply-adds of the channels; the rest, or all without SSE2, in a
// plain loop. Both compute the formula exactly.
void convertRow(const uint8_t *__restrict row, int width, uint8_t *__restrict luma, int16_t *__restrict uSum,
                int16_t *__restrict vSum, bool first)
{
    int col = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    // Per pixel the channels as 16-bit b, g, r, x; coefficients in that order.
    const __m128i yCoefficients = _mm_setr_epi16(3208, 16519, 8414, 0, 3208, 16519, 8414, 0);
    const __m128i uCoefficients = _mm_setr_epi16(14392, -9528, -4865, 0, 14392, -9528, -4865, 0);
    const __m128i vCoefficients = _mm_setr_epi16(-2332, -12061, 14392, 0, -2332, -12061, 14392, 0);
    // The formula for four pixels: pairs of products summed by madd, then
    // the two halves of each pixel added, shifted (flooring) and offset.
    auto formula = [&](__m128i low, __m128i high, __m128i coefficients, int offset) {
        const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(low, coefficients));
        const __m128 b = _mm_castsi128_ps(_mm_madd_epi16(high, coefficients));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(even, odd), 15), _mm_set1_epi32(offset));
    };
    for (; col + 8 <= width; col += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * col));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * col + 16));
        const __m128i l0 = _mm_unpacklo_epi8(p0, zero), h0 = _mm_unpackhi_epi8(p0, zero);
        const __m128i l1 = _mm_unpacklo_epi8(p1, zero), h1 = _mm_unpackhi_epi8(p1, zero);
        const __m128i y = _mm_packs_epi32(formula(l0, h0, yCoefficients, 16), formula(l1, h1, yCoefficients, 16));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(luma + col), _mm_packus_epi16(y, y));
        __m128i u = _mm_packs_epi32(formula(l0, h0, uCoefficients, 128), formula(l1, h1, uCoefficients, 128));
        __m128i v = _mm_packs_epi32(formula(l0, h0, vCoefficients, 128), formula(l1, h1, vCoefficients, 128));
        if (!first) {
            u = _mm_add_epi16(u, _mm_loadu_si128(reinterpret_cast<const __m128i *>(uSum + col)));
            v = _mm_add_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(vSum + col)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(uSum + col), u);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(vSum + col), v);
    }
#endif
    for (; col < width; ++col) {
        const uint32_t px = pixelAt(row, col);
        const int r = redOf(px), g = greenOf(px), b = blueOf(px);
        luma[col] = uint8_t(lumaOf(r, g, b));
        const int u = blueDiffOf(r, g, b), v = redDiffOf(r, g, b);
        uSum[col] = int16_t(first ? u : uSum[col] + u);
        vSum[col] = int16_t(first ? v : vSum[col] + v);
    }
}

#ifdef VIDORRA_CLEAR_UPPER_STATE
// Legacy SSE instructions run several times slower on some processors while
// the upper halves of the vector registers are dirty, as AVX code elsewhere in
// the process (the painting that drew the frame) may leave them. Clearing
// them first costs one instruction, and spares the encoder's SSE code after
// the conversion as well. Only where the processor has AVX: elsewhere the
// instruction does not exist, and nothing can have dirtied the registers.
__attribute__((target("avx"))) void clearUpperVectorState()
{
    _mm256_zeroupper();
}
#endif

// Row pairs: each row's luma and per-pixel chroma in one pass, then each
// 2 x 2 block's chroma from the sums of its two columns (a loop the compiler
// vectorises).
void convertPortable(const uint8_t *pixels, int bytesPerLine, int width, int height, uint8_t *yPlane, int yStride,
                     uint8_t *uPlane, int uStride, uint8_t *vPlane, int vStride)
{
    width &= ~1;
    if (width <= 0)
        return;
#ifdef VIDORRA_CLEAR_UPPER_STATE
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        clearUpperVectorState();
#endif
    std::vector<int16_t> sums(std::size_t(width) * 2);
    int16_t *uSum = sums.data();
    int16_t *vSum = uSum + width;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *top = pixels + std::ptrdiff_t(bytesPerLine) * row;
        convertRow(top, width, yPlane + std::ptrdiff_t(yStride) * row, uSum, vSum, true);
        convertRow(top + bytesPerLine, width, yPlane + std::ptrdiff_t(yStride) * (row + 1), uSum, vSum, false);
        uint8_t *__restrict u = uPlane + std::ptrdiff_t(uStride) * (row / 2);
        uint8_t *__restrict v = vPlane + std::ptrdiff_t(vStride) * (row / 2);
        for (int c = 0; c < width / 2; ++c) {
            u[c] = uint8_t((uSum[2 * c] + uSum[2 * c + 1]) >> 2);
            v[c] = uint8_t((vSum[2 * c] + vSum[2 * c + 1]) >> 2);
        }
    }
}

bool processorHasAvx2()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace

bool conversionBuildAvailable(ConversionBuild build)
{
    return build == ConversionBuild::Portable || (avx2ConversionBuilt() && processorHasAvx2());
}

void convertRgb32ToI420With(ConversionBuild build, const uint8_t *pixels, int bytesPerLine, int width, int height,
                            uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride, uint8_t *vPlane, int vStride)
{
    if (build == ConversionBuild::Avx2 && conversionBuildAvailable(build))
        convertRgb32ToI420Avx2(pixels, bytesPerLine, width, height, yPlane, yStride, uPlane, uStride, vPlane, vStride);
    else
        convertPortable(pixels, bytesPerLine, width, height, yPlane, yStride, uPlane, uStride, vPlane, vStride);
}

// AVX2 where the processor has it: more than twice as fast, and VEX-coded
// throughout, so the upper vector state the painting may leave behind costs
// it nothing.
void convertRgb32ToI420(const uint8_t *pixels, int bytesPerLine, int width, int height,
                        uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride,
                        uint8_t *vPlane, int vStride)
{
    static const ConversionBuild best =
        conversionBuildAvailable(ConversionBuild::Avx2) ? ConversionBuild::Avx2 : ConversionBuild::Portable;
    convertRgb32ToI420With(best, pixels, bytesPerLine, width, height, yPlane, yStride, uPlane, uStride, vPlane,
                           vStride);
}
