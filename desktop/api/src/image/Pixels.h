#pragma once

#include <cstddef>
#include <vector>

namespace Tessaline {

// Decoded picture in the bitmap layout: 0x00RRGGBB, rows top to bottom.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned int> data;

    // Pictures beyond this many pixels are refused as out of memory rather
    // than letting a small crafted file ask for gigabytes.
    static constexpr size_t kMaxPixels = size_t(1) << 26;

    static unsigned int rgb(unsigned red, unsigned green, unsigned blue)
    {
        return (red << 16) | (green << 8) | blue;
    }
};

} // namespace Tessaline
