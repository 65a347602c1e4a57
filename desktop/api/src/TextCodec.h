#pragma once

#include <string>

namespace Tessaline::TextCodec {

// Conversions between the library's UTF-16 storage, the platform's 32-bit
// wchar_t and UTF-8. Code units that do not form a character (unpaired
// surrogates, values beyond U+10FFFF) become U+FFFD so that every output is
// well-formed.

std::u16string fromWide(const wchar_t *text);
std::u16string fromUtf16(const unsigned short *text);
std::wstring toWide(const char16_t *text, size_t length);
std::string toUtf8(const char16_t *text, size_t length);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string &out, char32_t codePoint);

// Decodes one UTF-8 sequence at text[pos] (length bytes in all). Returns the
// code point and sets consumed; a malformed or overlong sequence, or an
// encoded surrogate, gives U+FFFD with consumed = 1.
char32_t decodeUtf8(const unsigned char *text, size_t length, size_t pos, size_t &consumed);

constexpr char32_t kReplacement = 0xFFFD;

} // namespace Tessaline::TextCodec

namespace Tessaline {
class String;
namespace TextCodec {
// The UTF-8 form of a String (for file names and XML).
std::string toUtf8(const String &text);
} // namespace TextCodec
} // namespace Tessaline
