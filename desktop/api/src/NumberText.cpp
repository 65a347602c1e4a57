/*
 * Reads numbers from text and writes them back without consulting the process's locale. Integers
 * go through parseInteger, which yields a sign and a magnitude that are then checked against the
 * target type; reals go through std::from_chars. Both paths skip white space and sign with the
 * same helper. The output argument is written only on success, so a caller's default survives a
 * failed parse.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Tessaline::NumberText {

namespace {

// Spelled out because std::isspace depends on the locale.
bool isScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits off white space and sign; returns the position of what follows.
size_t skipToNumber(const std::string &text, bool &negative)
{
    size_t pos = 0;
    while (pos < text.size() && isScanSpace(text[pos]))
        ++pos;
    negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    return pos;
}

// Reads a decimal integer as sign and magnitude; the magnitude saturates
// just above the unsigned 64-bit range so every caller sees overflow.
bool parseInteger(const std::string &text, bool &negative, unsigned __int128 &magnitude)
{
    size_t pos = skipToNumber(text, negative);
    const size_t start = pos;
    magnitude = 0;
    // The cap is 2^64, one more than the largest unsigned long long. Without it a long run of
    // digits could wrap even 128 bits and come back as a small, valid-looking number.
    constexpr unsigned __int128 kCap = static_cast<unsigned __int128>(std::numeric_limits<unsigned long long>::max()) + 1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (magnitude < kCap)
            magnitude = magnitude * 10 + static_cast<unsigned>(text[pos] - '0');
        if (magnitude > kCap)
            magnitude = kCap;
        ++pos;
    }
    return pos > start;
}

template <typename T>
bool parseSigned(const std::string &text, T &out)
{
    bool negative;
    unsigned __int128 magnitude;
    if (!parseInteger(text, negative, magnitude))
        return false;
    // The negative range reaches one further. For int the limit is 2147483647, or 2147483648 after
    // a minus, so "-2147483648" passes and "2147483648" fails.
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return false;
    out = negative ? static_cast<T>(-static_cast<__int128>(magnitude)) : static_cast<T>(magnitude);
    return true;
}

template <typename T>
bool parseUnsigned(const std::string &text, T &out)
{
    bool negative;
    unsigned __int128 magnitude;
    if (!parseInteger(text, negative, magnitude))
        return false;
    // A minus is accepted only before zero: "-0" gives 0, while "-1" is refused instead of
    // wrapping to a huge value.
    if (magnitude > std::numeric_limits<T>::max() || (negative && magnitude != 0))
        return false;
    out = static_cast<T>(magnitude);
    return true;
}

template <typename T>
bool parseReal(const std::string &text, T &out)
{
    bool negative;
    const size_t pos = skipToNumber(text, negative);
    // from_chars reads no sign of its own here, so "+-1" stays invalid.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        return false;
    T value{};
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value,
                                        std::chars_format::general);
    // from_chars also accepts "inf" and "nan", which the finite test turns away.
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    out = negative ? -value : value;
    return true;
}

} // namespace

bool parseInt32(const std::string &text, int &out) { return parseSigned(text, out); }
bool parseUInt32(const std::string &text, unsigned int &out) { return parseUnsigned(text, out); }
bool parseInt64(const std::string &text, long long &out) { return parseSigned(text, out); }
bool parseUInt64(const std::string &text, unsigned long long &out) { return parseUnsigned(text, out); }
bool parseFloat(const std::string &text, float &out) { return parseReal(text, out); }
bool parseDouble(const std::string &text, double &out) { return parseReal(text, out); }

std::string formatG(double value)
{
    // Six significant digits with sign, point and exponent, as in "-1.23457e+06", fit easily.
    // to_chars writes no terminating NUL, so result.ptr marks the end.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

} // namespace Tessaline::NumberText
