#pragma once

#include <cstdint>

// Converts 32-bit pixels (bytes blue, green, red, ignored, in memory order)
// to I420 with fixed integer coefficients:
//   Y = ((16519 G + 8414 R + 3208 B) >> 15) + 16
//   U = ((-4865 R - 9528 G + 14392 B) >> 15) + 128
//   V = ((-2332 B - 12061 G + 14392 R) >> 15) + 128
// (flooring shifts; Y stays in 16..234, U and V in 15..239, so nothing is
// clamped). Each chroma sample is the truncated mean of the four per-pixel
// values of its 2 x 2 block. width and height must be even.
void convertRgb32ToI420(const uint8_t *pixels, int bytesPerLine, int width, int height,
                        uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride,
                        uint8_t *vPlane, int vStride);

// The per-pixel values of the conversion, for one pixel.
struct YuvPixel
{
    int y, u, v;
};
YuvPixel rgbToYuv(int red, int green, int blue);
