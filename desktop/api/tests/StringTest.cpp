/*
 * Checks Tessaline::String, a text held as UTF-16 in a buffer that copies share, with a second
 * reading as wchar_t. Strings are built through the constructors, assign or =, then read back
 * through the units and wide helpers, which reach the two pointer conversions. Comparing those
 * pointers, rather than the texts, is how the tests tell a shared buffer from an equal one. The
 * wide expectations take wchar_t to be 32 bits, as one element holds U+1F600.
 */
#include "tessaline/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

using Tessaline::String;

namespace {

// The return type picks the conversion operator, so callers need no cast to say which form they
// want.
const unsigned short *units(const String &s) { return s; }
const wchar_t *wide(const String &s) { return s; }

} // namespace

TEST(String, NullAndEmptyTextsAreEmptyAndNeverNullPointers)
{
    const unsigned short emptyUnits[] = {0};
    for (const String &s : {String(), String(static_cast<const wchar_t *>(nullptr)),
                            String(static_cast<const unsigned short *>(nullptr)), String(L""), String(emptyUnits)}) {
        EXPECT_TRUE(s.isEmpty());
        EXPECT_EQ(s.length(), 0u);
        ASSERT_NE(units(s), nullptr);
        ASSERT_NE(wide(s), nullptr);
        EXPECT_EQ(units(s)[0], 0);
        EXPECT_EQ(wide(s)[0], L'\0');
        EXPECT_TRUE(s == String());
        EXPECT_TRUE(s == L"");
    }
}

TEST(String, WideAndUtf16OverloadsStoreTheSameUtf16)
{
    // U+00E9, U+4E2D and U+1F600 (a surrogate pair in UTF-16).
    const wchar_t wideText[] = {L'a', 0xE9, 0x4E2D, 0x1F600, 0};
    // U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten, 0x200,
    // give 0xDE00. The length is therefore 5 units for 4 characters.
    const unsigned short utf16Text[] = {'a', 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0};
    const String fromWide(wideText);
    const String fromUtf16(utf16Text);

    EXPECT_EQ(fromWide.length(), 5u);
    EXPECT_TRUE(fromWide.cmp(fromUtf16));
    EXPECT_TRUE(fromWide == utf16Text);
    EXPECT_TRUE(fromUtf16 == wideText);
    // sizeof takes in the closing zero, so the terminator is compared too.
    EXPECT_EQ(std::memcmp(units(fromWide), utf16Text, sizeof utf16Text), 0);
    EXPECT_EQ(std::wcscmp(wide(fromUtf16), wideText), 0);

    String assigned;
    assigned.assign(wideText);
    EXPECT_TRUE(assigned == fromUtf16);
    assigned = utf16Text;
    EXPECT_TRUE(assigned == wideText);
}

TEST(String, TextThatIsNoCharacterReadsAsReplacementCharacter)
{
    struct Case {
        const char *what;
        std::wstring input;
        std::wstring wideBack;
    };
    const Case cases[] = {
        {"surrogate code point in UTF-32", {L'a', wchar_t(0xD800), L'b'}, {L'a', wchar_t(0xFFFD), L'b'}},
        {"beyond U+10FFFF", {wchar_t(0x110000)}, {wchar_t(0xFFFD)}},
    };
    for (const Case &c : cases) {
        const String s(c.input.c_str());
        EXPECT_EQ(std::wstring(wide(s)), c.wideBack) << c.what;
    }
    // An unpaired surrogate given as UTF-16 is kept as given, and reads as
    // U+FFFD in the wide form.
    const unsigned short lone[] = {'x', 0xDC00, 0};
    const String s(lone);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(units(s)[1], 0xDC00);
    EXPECT_EQ(std::wstring(wide(s)), (std::wstring{L'x', wchar_t(0xFFFD)}));
}

TEST(String, ComparisonIsExactAndCaseSensitive)
{
    struct Case {
        const wchar_t *a;
        const wchar_t *b;
        bool equal;
    };
    const Case cases[] = {
        {L"abc", L"abc", true}, {L"abc", L"ABC", false}, {L"abc", L"abcd", false},
        {L"", nullptr, true},   {L"a", L"", false},
    };
    for (const Case &c : cases) {
        const String a(c.a), b(c.b);
        EXPECT_EQ(a.cmp(b), c.equal) << "case " << (c.a ? "a" : "null");
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        // The row with nullptr compares an empty String with a null pointer directly, which must
        // count as equal.
        EXPECT_EQ(a == c.b, c.equal);
        EXPECT_EQ(a != c.b, !c.equal);
    }
}

TEST(String, CopiesShareOneBufferAndOutliveEachOther)
{
    auto *original = new String(L"shared text");
    String copy(*original);
    String assigned;
    assigned = *original;
    EXPECT_EQ(units(copy), units(*original)) << "a copy shares the buffer";
    EXPECT_EQ(units(assigned), units(*original));
    EXPECT_TRUE(copy.cmp(*original));

    // Clearing gives up only this object's hold on the buffer; the two copies still read it.
    original->clear();
    EXPECT_TRUE(original->isEmpty());
    EXPECT_TRUE(copy == L"shared text");
    delete original;
    EXPECT_TRUE(assigned == L"shared text");
    assigned.clear();
    EXPECT_TRUE(copy == L"shared text");
    // The last copy frees the buffer; the sanitizer build reports a leak or
    // a double free if the count goes wrong.
}

TEST(String, AssigningFromItselfOrFromItsOwnTextKeepsTheText)
{
    String s(L"keep me");
    String &alias = s;
    s = alias;
    EXPECT_TRUE(s == L"keep me");
    // The argument points into the string's own buffer, so the text must be copied before that
    // buffer is released.
    s.assign(static_cast<const unsigned short *>(s));
    EXPECT_TRUE(s == L"keep me");
    s = static_cast<const wchar_t *>(s);
    EXPECT_TRUE(s == L"keep me");
}

TEST(String, ChangingOneCopyReplacesItsBufferOnly)
{
    String a(L"before");
    String b(a);
    const unsigned short *shared = units(a);
    b = L"after";
    // An unchanged pointer shows that b moved to another buffer instead of writing into the shared
    // one.
    EXPECT_EQ(units(a), shared);
    EXPECT_TRUE(a == L"before");
    EXPECT_TRUE(b == L"after");
}
