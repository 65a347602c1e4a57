#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessaline {

// Standard Base64 broken into lines of 64 characters, each ended by CR LF,
// the last one too; the form the recorder expects inside an image element.
class Base64 {
public:
    static std::string encodeLines(const uint8_t *data, size_t size);
};

} // namespace Tessaline
