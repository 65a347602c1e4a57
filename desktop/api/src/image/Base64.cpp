/*
 * Packs three input bytes at a time into a 24-bit number and emits it as four 6-bit characters
 * through a lambda that also counts columns and breaks lines. Empty input gives an empty string
 * without a line break.
 */
#include "image/Base64.h"

namespace Tessaline {

std::string Base64::encodeLines(const uint8_t *data, size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr size_t kLine = 64;
    const size_t characters = (size + 2) / 3 * 4;
    std::string out;
    // The exact final size: 49 bytes give 68 characters on two lines, so 72 with the breaks.
    out.reserve(characters + (characters + kLine - 1) / kLine * 2);
    size_t column = 0;
    auto put = [&](char c) {
        out.push_back(c);
        if (++column == kLine) {
            out += "\r\n";
            column = 0;
        }
    };
    for (size_t i = 0; i < size; i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < size ? data[i + 1] : 0;
        const uint32_t c = i + 2 < size ? data[i + 2] : 0;
        const uint32_t triple = a << 16 | b << 8 | c;
        put(alphabet[triple >> 18 & 0x3F]);
        put(alphabet[triple >> 12 & 0x3F]);
        put(i + 1 < size ? alphabet[triple >> 6 & 0x3F] : '=');
        put(i + 2 < size ? alphabet[triple & 0x3F] : '=');
    }
    if (column != 0)
        out += "\r\n";
    return out;
}

} // namespace Tessaline
