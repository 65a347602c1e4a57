#include "postprocess/Rgb32ToI420.h"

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

// One pass over row pairs: each 2 x 2 block's four pixels give their luma and
// the sums of their chroma values, so no full-resolution chroma scratch is needed.
void convertRgb32ToI420(const uint8_t *pixels, int bytesPerLine, int width, int height,
                        uint8_t *yPlane, int yStride, uint8_t *uPlane, int uStride,
                        uint8_t *vPlane, int vStride)
{
    for (int row = 0; row + 1 < height; row += 2) {
        const uint8_t *top = pixels + bytesPerLine * row;
        const uint8_t *bottom = top + bytesPerLine;
        uint8_t *yTop = yPlane + yStride * row;
        uint8_t *yBottom = yTop + yStride;
        uint8_t *u = uPlane + uStride * (row / 2);
        uint8_t *v = vPlane + vStride * (row / 2);
        for (int col = 0; col + 1 < width; col += 2) {
            const uint8_t *p[4] = {top + 4 * col, top + 4 * col + 4, bottom + 4 * col, bottom + 4 * col + 4};
            int uSum = 0, vSum = 0;
            for (int i = 0; i < 4; ++i) {
                const int b = p[i][0], g = p[i][1], r = p[i][2];
                const uint8_t luma = uint8_t(lumaOf(r, g, b));
                uint8_t *yRow = i < 2 ? yTop : yBottom;
                yRow[col + (i & 1)] = luma;
                uSum += blueDiffOf(r, g, b);
                vSum += redDiffOf(r, g, b);
            }
            u[col / 2] = uint8_t(uSum >> 2);
            v[col / 2] = uint8_t(vSum >> 2);
        }
    }
}
