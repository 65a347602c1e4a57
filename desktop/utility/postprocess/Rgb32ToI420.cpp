#include "postprocess/Rgb32ToI420.h"

#include <cstddef>
#include <cstring>
#include <vector>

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
// (assigned when first). Plain loops of independent pixels, which the
// compiler vectorises.
void convertRow(const uint8_t *__restrict row, int width, uint8_t *__restrict luma, int16_t *__restrict uSum,
                int16_t *__restrict vSum, bool first)
{
    for (int col = 0; col < width; ++col) {
        const uint32_t px = pixelAt(row, col);
        const int r = redOf(px), g = greenOf(px), b = blueOf(px);
        luma[col] = uint8_t(lumaOf(r, g, b));
        const int u = blueDiffOf(r, g, b), v = redDiffOf(r, g, b);
        uSum[col] = int16_t(first ? u : uSum[col] + u);
        vSum[col] = int16_t(first ? v : vSum[col] + v);
    }
}

} // namespace

// Row pairs: each row's luma and per-pixel chroma in one loop, then each
// 2 x 2 block's chroma from the sums of its two columns.
void convertRgb32ToI420(const uint8_t *pixels, int bytesPerLine, int width, int height,
                        uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride,
                        uint8_t *vPlane, int vStride)
{
    width &= ~1;
    if (width <= 0)
        return;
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
