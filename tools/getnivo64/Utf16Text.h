#pragma once

// Conversions between UTF-8 (the program's arguments and output) and UTF-16
// (the texts the product-identification library takes and returns).

#include <optional>
#include <string>
#include <string_view>

namespace Utf16Text {

// Nothing when the bytes are not valid UTF-8.
std::optional<std::u16string> fromUtf8(std::string_view text);

// A lone surrogate becomes U+FFFD.
std::string toUtf8(const char16_t *text);

} // namespace Utf16Text
