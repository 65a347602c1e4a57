#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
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

    // The picture as packed R, G, B bytes, the layout the encoders take;
    // false when the buffer cannot be had.
    bool toRgbBytes(std::vector<uint8_t> &rgb) const
    {
        try {
            rgb.resize(data.size() * 3);
        } catch (const std::bad_alloc &) {
            return false;
        }
        for (size_t i = 0; i < data.size(); ++i) {
            const unsigned int p = data[i];
            rgb[3 * i] = static_cast<uint8_t>(p >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(p >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(p);
        }
        return true;
    }
};

} // namespace Tessaline
