#pragma once

#include <cstdint>

// Converts 32-bit pixels (bytes blue, green, red, ignored, in memory order)
// to I420 with fixed integer coefficients:
//   Y = ((16519 G + 8414 R + 3208 B) >> 15) + 16
//   U = ((-4865 R - 9528 G + 14392 B) >> 15) + 128
//   V = ((-2332 B - 12061 G + 14392 R) >> 15) + 128
// (flooring shifts; Y stays in 16..234, U and V in 15..239, so nothing is
// clamped). Each chroma sample is the truncated mean of the four per-pixel
// values of its 2 x 2 block. An odd last column or row has no whole block and
// is left out: nothing is written for it.
void convertRgb32ToI420(const uint8_t *pixels, int bytesPerLine, int width, int height,
                        uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride,
                        uint8_t *vPlane, int vStride);

// The builds of the conversion, which write identical planes: the portable
// one (SSE2 on x86-64, plain code elsewhere) and the AVX2 one, which
// convertRgb32ToI420 takes where the processor has AVX2.
enum class ConversionBuild { Portable, Avx2 };
bool conversionBuildAvailable(ConversionBuild build);
// Converts with the given build; the portable one where that is not available.
void convertRgb32ToI420With(ConversionBuild build, const uint8_t *pixels, int bytesPerLine, int width, int height,
                            uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride, uint8_t *vPlane, int vStride);

// The per-pixel values of the conversion, for one pixel.
struct YuvPixel
{
    int y, u, v;
};
YuvPixel rgbToYuv(int red, int green, int blue);
