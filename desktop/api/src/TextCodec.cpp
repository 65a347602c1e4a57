/*
 * Converts text between wide characters, UTF-16 and UTF-8 by passing through single code points.
 * One helper reads a character from UTF-16 and others append a character in the target form, so
 * each conversion is a short loop over them. Input that is not a valid character turns into the
 * replacement character instead of raising an error. No function here keeps state.
 */
#include "TextCodec.h"

namespace Tessaline::TextCodec {

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf16(std::u16string &out, char32_t codePoint)
{
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = kReplacement;
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // Splits the code point into two halves of 10 bits. U+1F600 minus 0x10000 is 0xF600, which
        // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// Reads one character from UTF-16 at text[i], advancing i.
char32_t nextUtf16(const char16_t *text, size_t length, size_t &i)
{
    char32_t unit = text[i++];
    if (isHighSurrogate(unit)) {
        if (i < length && isLowSurrogate(text[i])) {
            char32_t low = text[i++];
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        // Only the high surrogate has been consumed here. The unit after it is read on its own by
        // the next call, so no valid character gets lost.
        return kReplacement;
    }
    if (isLowSurrogate(unit))
        return kReplacement;
    return unit;
}

} // namespace

// Expects one whole code point in each wchar_t, so a surrogate value found here is replaced, not
// paired. Null gives empty text.
std::u16string fromWide(const wchar_t *text)
{
    std::u16string out;
    if (!text)
        return out;
    for (; *text; ++text)
        appendUtf16(out, static_cast<char32_t>(*text));
    return out;
}

std::u16string fromUtf16(const unsigned short *text)
{
    std::u16string out;
    if (!text)
        return out;
    // Kept as given: the UTF-16 form is stored unchanged and only output
    // conversions replace what is not a character.
    for (; *text; ++text)
        out.push_back(static_cast<char16_t>(*text));
    return out;
}

// The result is never longer than the input in elements, as a surrogate pair becomes one wchar_t.
std::wstring toWide(const char16_t *text, size_t length)
{
    std::wstring out;
    out.reserve(length);
    for (size_t i = 0; i < length;)
        out.push_back(static_cast<wchar_t>(nextUtf16(text, length, i)));
    return out;
}

// Does not check the code point: callers must pass a valid one. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string toUtf8(const char16_t *text, size_t length)
{
    std::string out;
    out.reserve(length + length / 2);
    for (size_t i = 0; i < length;)
        appendUtf8(out, nextUtf16(text, length, i));
    return out;
}

// Requires pos < length. Because consumed starts at 1, each failure moves the caller on by a
// single byte, and decoding can resume at the next valid lead byte.
char32_t decodeUtf8(const unsigned char *text, size_t length, size_t pos, size_t &consumed)
{
    consumed = 1;
    const unsigned char lead = text[pos];
    if (lead < 0x80)
        return lead;
    size_t extra;
    char32_t cp;
    // The smallest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, and
    // is therefore rejected as overlong.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1; cp = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2; cp = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3; cp = lead & 0x07; minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // pos + extra is the index of the last byte needed, so it must stay below length.
    if (pos + extra >= length)
        return kReplacement;
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char next = text[pos + k];
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    consumed = extra + 1;
    return cp;
}

} // namespace Tessaline::TextCodec

#include "tessaline/String.h"

namespace Tessaline::TextCodec {

// Takes the length from the String instead of searching for the NUL. An empty String yields a
// valid pointer and length 0, and so empty output.
std::string toUtf8(const String &text)
{
    const auto *units = static_cast<const unsigned short *>(text);
    return toUtf8(reinterpret_cast<const char16_t *>(units), text.length());
}

} // namespace Tessaline::TextCodec
