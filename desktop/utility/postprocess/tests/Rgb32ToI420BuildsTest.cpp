// The conversion's builds (portable and AVX2) against the per-pixel formula:
// every colour, and pictures of every shape the encoder can hand them, with
// padded rows and planes whose bytes outside the picture must stay untouched.
#include "postprocess/Rgb32ToI420.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t untouched = 0xA5;

const char *nameOf(ConversionBuild build)
{
    return build == ConversionBuild::Avx2 ? "AVX2" : "portable";
}

std::vector<ConversionBuild> availableBuilds()
{
    std::vector<ConversionBuild> builds{ConversionBuild::Portable};
    if (conversionBuildAvailable(ConversionBuild::Avx2))
        builds.push_back(ConversionBuild::Avx2);
    return builds;
}

// A picture as the encoder hands it over: rows of bytes blue, green, red and
// an ignored fourth byte, bytesPerLine apart.
struct Picture
{
    int width = 0, height = 0, bytesPerLine = 0;
    std::vector<uint8_t> bytes;

    Picture(int w, int h, int rowPadding) : width(w), height(h), bytesPerLine(4 * w + rowPadding)
    {
        // Exactly as large as the rows: a read past the last pixel is caught.
        bytes.resize(std::size_t(bytesPerLine) * std::size_t(h));
    }
    uint8_t *pixel(int x, int y) { return bytes.data() + std::size_t(y) * std::size_t(bytesPerLine) + 4 * x; }
};

// Planes with their strides, filled with a marker value.
struct Planes
{
    int yStride, cStride, rows;
    std::vector<uint8_t> y, u, v;

    Planes(const Picture &picture, int yPadding, int cPadding)
        : yStride(picture.width + yPadding), cStride(picture.width / 2 + cPadding), rows(picture.height)
        , y(std::size_t(yStride) * std::size_t(rows), untouched)
        , u(std::size_t(cStride) * std::size_t((rows + 1) / 2), untouched), v(u.size(), untouched)
    {
    }
};

void convert(ConversionBuild build, const Picture &picture, Planes &planes)
{
    convertRgb32ToI420With(build, picture.bytes.data(), picture.bytesPerLine, picture.width, picture.height,
                           planes.y.data(), planes.yStride, planes.u.data(), planes.cStride, planes.v.data(),
                           planes.cStride);
}

// The planes the formula gives, pixel by pixel, for the picture's whole 2 x 2
// blocks; every other byte keeps the marker.
Planes expectedPlanes(Picture &picture, int yPadding, int cPadding)
{
    Planes planes(picture, yPadding, cPadding);
    const int w = picture.width & ~1, h = picture.height & ~1;
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            int u = 0, v = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t *px = picture.pixel(x + dx, y + dy);
                    const YuvPixel yuv = rgbToYuv(px[2], px[1], px[0]);
                    planes.y[std::size_t((y + dy) * planes.yStride + x + dx)] = uint8_t(yuv.y);
                    u += yuv.u;
                    v += yuv.v;
                }
            }
            planes.u[std::size_t((y / 2) * planes.cStride + x / 2)] = uint8_t(u >> 2);
            planes.v[std::size_t((y / 2) * planes.cStride + x / 2)] = uint8_t(v >> 2);
        }
    }
    return planes;
}

// The first differing byte of two planes, as "plane (x, y): got, expected".
std::string firstDifference(const Planes &got, const Planes &expected)
{
    const struct
    {
        const char *name;
        const std::vector<uint8_t> &got, &expected;
        int stride;
    } planes[] = {{"Y", got.y, expected.y, got.yStride},
                  {"U", got.u, expected.u, got.cStride},
                  {"V", got.v, expected.v, got.cStride}};
    for (const auto &plane : planes) {
        for (std::size_t i = 0; i < plane.got.size(); ++i) {
            if (plane.got[i] != plane.expected[i])
                return std::string(plane.name) + " (" + std::to_string(int(i) % plane.stride) + ", "
                    + std::to_string(int(i) / plane.stride) + "): " + std::to_string(plane.got[i]) + ", expected "
                    + std::to_string(plane.expected[i]);
        }
    }
    return {};
}

// Channel values at the corners of the colour cube, next to them, and at the
// middle, where a product, a pair sum or the flooring shift is closest to its
// limits.
const int cornerLevels[] = {0, 1, 2, 127, 128, 253, 254, 255};

enum class Fill { ColourCorners, Noise, Ramp };

void fill(Picture &picture, Fill kind, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> corners;
    for (int r : cornerLevels)
        for (int g : cornerLevels)
            for (int b : cornerLevels)
                corners.push_back(uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < picture.bytes.size(); ++i)  // row padding included
        picture.bytes[i] = uint8_t(random());
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            uint8_t *px = picture.pixel(x, y);
            uint32_t bgr = 0;
            switch (kind) {
            case Fill::ColourCorners:  // neighbours differ, so every block mixes corners
                bgr = corners[(next++ * 37) % corners.size()];
                break;
            case Fill::Noise:
                bgr = uint32_t(random()) & 0xFFFFFF;
                break;
            case Fill::Ramp:
                bgr = uint32_t((x + y) & 0xFF) * 0x010101u ^ uint32_t(x * 7) << 8;
                break;
            }
            px[0] = uint8_t(bgr);
            px[1] = uint8_t(bgr >> 8);
            px[2] = uint8_t(bgr >> 16);
            // The fourth byte stays random: it must not change the result.
        }
    }
}

} // namespace

// On an x86-64 processor with AVX2 the AVX2 build must be there: otherwise the
// program silently runs the slower one (and the tests below test only that).
TEST(Rgb32ToI420BuildsTest, TheAvx2BuildIsThereWhereTheProcessorHasAvx2)
{
    EXPECT_TRUE(conversionBuildAvailable(ConversionBuild::Portable));
#if defined(__x86_64__) && defined(__GNUC__)
    EXPECT_EQ(conversionBuildAvailable(ConversionBuild::Avx2), bool(__builtin_cpu_supports("avx2")));
#else
    EXPECT_FALSE(conversionBuildAvailable(ConversionBuild::Avx2));
#endif
}

// Every one of the 2^24 colours, each filling a 2 x 2 block, so that luma and
// both chroma values are the formula's own for that colour.
TEST(Rgb32ToI420BuildsTest, EveryColourConvertsToTheFormulaInEveryBuild)
{
    constexpr int blocksPerRow = 4096;
    Picture picture(2 * blocksPerRow, 2, 0);
    std::vector<YuvPixel> expected(blocksPerRow);
    for (ConversionBuild build : availableBuilds()) {
        Planes planes(picture, 0, 0);
        int failures = 0;
        for (uint32_t first = 0; first < (1u << 24) && failures < 5; first += blocksPerRow) {
            for (int k = 0; k < blocksPerRow; ++k) {
                const uint32_t c = first + uint32_t(k);
                expected[std::size_t(k)] = rgbToYuv(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF));
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        uint8_t *px = picture.pixel(2 * k + dx, dy);
                        px[0] = uint8_t(c);
                        px[1] = uint8_t(c >> 8);
                        px[2] = uint8_t(c >> 16);
                        px[3] = uint8_t(k * 3 + dy + dx);  // ignored
                    }
                }
            }
            convert(build, picture, planes);
            for (int k = 0; k < blocksPerRow && failures < 5; ++k) {
                const YuvPixel &e = expected[std::size_t(k)];
                const uint8_t *y = planes.y.data() + 2 * k;
                if (y[0] != e.y || y[1] != e.y || y[planes.yStride] != e.y || y[planes.yStride + 1] != e.y
                    || planes.u[std::size_t(k)] != e.u || planes.v[std::size_t(k)] != e.v) {
                    ADD_FAILURE() << nameOf(build) << ": colour 0x" << std::hex << first + uint32_t(k) << std::dec
                                  << " gives " << int(y[0]) << ", " << int(planes.u[std::size_t(k)]) << ", "
                                  << int(planes.v[std::size_t(k)]) << "; expected " << e.y << ", " << e.u << ", "
                                  << e.v;
                    ++failures;
                }
            }
        }
    }
}

// Pictures of every shape against the formula, in every build: odd widths and
// heights (the last column or row is left out), rows narrower than one AVX2
// step, widths that leave a partial step at the row end, padded rows (whose
// padding is random) and padded planes (whose padding must stay as it was).
TEST(Rgb32ToI420BuildsTest, EveryShapeAndStrideGivesTheFormulasPlanesInEveryBuild)
{
    const struct Case
    {
        int width, height, rowPadding, yPadding, cPadding;
        Fill fill;
    } cases[] = {
        {1, 1, 0, 0, 0, Fill::ColourCorners},      // no whole block: nothing written
        {2, 2, 0, 0, 0, Fill::ColourCorners},
        {3, 3, 4, 1, 1, Fill::Noise},
        {2, 7, 0, 2, 3, Fill::ColourCorners},
        {30, 2, 0, 0, 0, Fill::ColourCorners},     // narrower than one step
        {31, 5, 8, 3, 2, Fill::Noise},
        {32, 2, 0, 0, 0, Fill::ColourCorners},     // exactly one step
        {33, 3, 4, 5, 1, Fill::ColourCorners},
        {34, 4, 0, 0, 0, Fill::Noise},             // a step and two columns
        {63, 7, 12, 1, 7, Fill::ColourCorners},
        {64, 6, 0, 64, 32, Fill::Ramp},
        {66, 6, 60, 2, 0, Fill::ColourCorners},
        {258, 34, 0, 0, 0, Fill::ColourCorners},
        {321, 241, 4, 7, 3, Fill::Noise},
        {1270, 9, 40, 10, 5, Fill::Ramp},          // the recorded xterm's width
        {1281, 3, 0, 31, 0, Fill::Noise},
        {1280, 8, 0, 0, 0, Fill::ColourCorners},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        Picture picture(c.width, c.height, c.rowPadding);
        fill(picture, c.fill, seed++);
        const Planes expected = expectedPlanes(picture, c.yPadding, c.cPadding);
        for (ConversionBuild build : availableBuilds()) {
            Planes planes(picture, c.yPadding, c.cPadding);
            convert(build, picture, planes);
            EXPECT_EQ(firstDifference(planes, expected), "")
                << nameOf(build) << ", " << c.width << "x" << c.height << ", row padding " << c.rowPadding
                << ", plane padding " << c.yPadding << "/" << c.cPadding;
        }
        // The conversion the encoder calls is one of them.
        Planes planes(picture, c.yPadding, c.cPadding);
        convertRgb32ToI420(picture.bytes.data(), picture.bytesPerLine, picture.width, picture.height,
                           planes.y.data(), planes.yStride, planes.u.data(), planes.cStride, planes.v.data(),
                           planes.cStride);
        EXPECT_EQ(firstDifference(planes, expected), "") << "default build, " << c.width << "x" << c.height;
    }
}
