#pragma once

#include "image/Pixels.h"
#include "tessaline/Error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaline {

// PNG through libpng. Transparent pixels are laid over white when read,
// since the bitmap that receives them has no alpha; files are written as
// 8-bit RGB.
class PngCodec {
public:
    static bool isPng(const uint8_t *data, size_t size);
    static Error decode(const uint8_t *data, size_t size, Pixels &out);
    static Error encode(const Pixels &pixels, std::vector<uint8_t> &out);
};

} // namespace Tessaline
