#pragma once

#include "image/Pixels.h"
#include "tessaline/Error.h"

#include <cstddef>
#include <cstdint>

namespace Tessaline {

// Reads Windows bitmap files: 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed or with bit-field masks, bottom-up or top-down. Alpha is
// ignored, as for any device-dependent bitmap. Every size and offset is
// checked against the file before it is used.
class BmpCodec {
public:
    static bool isBmp(const uint8_t *data, size_t size);
    // OperationFailed for anything malformed or unsupported (RLE, embedded
    // JPEG or PNG), OutOfMemory for pictures over the pixel limit.
    static Error decode(const uint8_t *data, size_t size, Pixels &out);
};

} // namespace Tessaline
