#pragma once

#include "image/Pixels.h"
#include "tessaline/Error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessaline {

// JPEG through libjpeg: greyscale and colour files are read, colour files
// are written at the library's default quality.
class JpegCodec {
public:
    static bool isJpeg(const uint8_t *data, size_t size);
    static Error decode(const uint8_t *data, size_t size, Pixels &out);
    static Error encode(const Pixels &pixels, std::vector<uint8_t> &out);
};

} // namespace Tessaline
