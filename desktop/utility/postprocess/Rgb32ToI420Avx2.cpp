// The AVX2 build of the colour conversion. This file alone is compiled with
// -mavx2 and is called only after a run-time check of the processor, so it
// uses nothing but intrinsics and functions of its own with internal linkage:
// an inline function or template from a shared header, compiled here, could
// be the copy the linker keeps for the whole program and run on a processor
// without AVX2.
#include "postprocess/Rgb32ToI420Avx2.h"

#ifdef __AVX2__
#include <immintrin.h>

#include <cstddef>

namespace {

// A pair of 16-bit coefficients as one 32-bit lane, for _mm256_madd_epi16.
constexpr int wordPair(int low, int high)
{
    return int(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}

// Each formula is two multiply-adds of 16-bit words per pixel: (blue, red)
// from the pixel masked, and (green, 256) from it shifted, the 256 carrying
// the offset already scaled by 2^15, so that one flooring shift finishes it.
struct Coefficients
{
    __m256i yBlueRed = _mm256_set1_epi32(wordPair(3208, 8414));
    __m256i yGreen = _mm256_set1_epi32(wordPair(16519, (16 << 15) / 256));
    __m256i uBlueRed = _mm256_set1_epi32(wordPair(14392, -4865));
    __m256i uGreen = _mm256_set1_epi32(wordPair(-9528, (128 << 15) / 256));
    __m256i vBlueRed = _mm256_set1_epi32(wordPair(-2332, 14392));
    __m256i vGreen = _mm256_set1_epi32(wordPair(-12061, (128 << 15) / 256));
    __m256i blueRedMask = _mm256_set1_epi32(0x00FF00FF);
    __m256i offsetWord = _mm256_set1_epi32(256 << 16);
    __m256i ones = _mm256_set1_epi16(1);
    // Lane order of two packs: dwords 0, 4, 1, 5, 2, 6, 3, 7 are pixels in order.
    __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Within each lane, words 0, 4, 1, 5, 2, 6, 3, 7.
    __m256i chromaOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
};

struct EightPixels
{
    __m256i y, u, v;  // 32-bit values in pixel order
};

inline EightPixels convertEight(const uint8_t *pixels, const Coefficients &k)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
    const __m256i blueRed = _mm256_and_si256(px, k.blueRedMask);
    const __m256i green = _mm256_blend_epi16(_mm256_srli_epi16(px, 8), k.offsetWord, 0xAA);
    auto formula = [&](__m256i blueRedCoefficients, __m256i greenCoefficients) {
        return _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(blueRed, blueRedCoefficients),
                                                  _mm256_madd_epi16(green, greenCoefficients)),
                                 15);
    };
    return {formula(k.yBlueRed, k.yGreen), formula(k.uBlueRed, k.uGreen), formula(k.vBlueRed, k.vGreen)};
}

// 32 luma values from four vectors of eight.
inline void storeLuma(uint8_t *out, const __m256i y[4], const Coefficients &k)
{
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(y[2], y[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permutevar8x32_epi32(bytes, k.lumaOrder));
}

// The 16 block sums of 32 columns (two rows added per column), as words in
// the lane order of two packs: the columns' pairs added, then divided by 4.
inline __m256i blockMeans(const __m256i sums[4], const Coefficients &k)
{
    const __m256i low = _mm256_madd_epi16(_mm256_packs_epi32(sums[0], sums[1]), k.ones);
    const __m256i high = _mm256_madd_epi16(_mm256_packs_epi32(sums[2], sums[3]), k.ones);
    return _mm256_srli_epi16(_mm256_packs_epi32(low, high), 2);
}

// Columns [col, col + 32) of a row pair.
inline void convertBlock32(const uint8_t *top, const uint8_t *bottom, int col, uint8_t *yTop, uint8_t *yBottom,
                           uint8_t *u, uint8_t *v, const Coefficients &k)
{
    __m256i yT[4], yB[4], uSums[4], vSums[4];
    for (int i = 0; i < 4; ++i) {
        const EightPixels t = convertEight(top + 4 * (col + 8 * i), k);
        const EightPixels b = convertEight(bottom + 4 * (col + 8 * i), k);
        yT[i] = t.y;
        yB[i] = b.y;
        uSums[i] = _mm256_add_epi32(t.u, b.u);
        vSums[i] = _mm256_add_epi32(t.v, b.v);
    }
    storeLuma(yTop + col, yT, k);
    storeLuma(yBottom + col, yB, k);
    // Both planes' bytes in one pack: lane 0 holds the blue-difference words
    // in lane order, lane 1 the red-difference ones.
    const __m256i bytes = _mm256_packus_epi16(blockMeans(uSums, k), blockMeans(vSums, k));
    const __m256i planes =
        _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0)), k.chromaOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u + col / 2), _mm256_castsi256_si128(planes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v + col / 2), _mm256_extracti128_si256(planes, 1));
}

// The formula one pixel at a time, for rows narrower than 32 pixels.
inline void convertBlockScalar(const uint8_t *top, const uint8_t *bottom, int col, uint8_t *yTop,
                               uint8_t *yBottom, uint8_t *u, uint8_t *v)
{
    int uSum = 0, vSum = 0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const uint8_t *px = (dy ? bottom : top) + 4 * (col + dx);
            const int b = px[0], g = px[1], r = px[2];
            (dy ? yBottom : yTop)[col + dx] = uint8_t(((16519 * g + 8414 * r + 3208 * b) >> 15) + 16);
            uSum += ((-4865 * r - 9528 * g + 14392 * b) >> 15) + 128;
            vSum += ((-2332 * b - 12061 * g + 14392 * r) >> 15) + 128;
        }
    }
    u[col / 2] = uint8_t(uSum >> 2);
    v[col / 2] = uint8_t(vSum >> 2);
}

} // namespace

// Row pairs, 32 columns at a time; the last step of a row is moved back to
// end at the row's end (the columns it repeats get the same values again),
// so only rows narrower than one step go pixel by pixel.
void convertRgb32ToI420Avx2(const uint8_t *pixels, int bytesPerLine, int width, int height, uint8_t *yPlane,
                            int yStride, uint8_t *uPlane, int uStride, uint8_t *vPlane, int vStride)
{
    width &= ~1;
    if (width <= 0)
        return;
    const Coefficients k;
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *top = pixels + std::ptrdiff_t(bytesPerLine) * row;
        const uint8_t *bottom = top + bytesPerLine;
        uint8_t *yTop = yPlane + std::ptrdiff_t(yStride) * row;
        uint8_t *yBottom = yTop + yStride;
        uint8_t *u = uPlane + std::ptrdiff_t(uStride) * (row / 2);
        uint8_t *v = vPlane + std::ptrdiff_t(vStride) * (row / 2);
        if (width < 32) {
            for (int col = 0; col < width; col += 2)
                convertBlockScalar(top, bottom, col, yTop, yBottom, u, v);
            continue;
        }
        for (int col = 0;; col += 32) {
            if (col + 32 > width)
                col = width - 32;
            convertBlock32(top, bottom, col, yTop, yBottom, u, v, k);
            if (col + 32 == width)
                break;
        }
    }
}

bool avx2ConversionBuilt()
{
    return true;
}

#else

void convertRgb32ToI420Avx2(const uint8_t *, int, int, int, uint8_t *, int, uint8_t *, int, uint8_t *, int)
{
}

bool avx2ConversionBuilt()
{
    return false;
}

#endif
