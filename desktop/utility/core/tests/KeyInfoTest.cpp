/*
 * Feeds hand-built keyboard hook records through keyInfoForKeyboardEvent and compares key code,
 * key data and label with a table of expected values. Labels for printing keys are drawn from a
 * fake layout source, installed by a static call for the first test and taken out again at its
 * end. The second test looks into the virtual-key table directly, without an event, and the third
 * runs isModifierKeyCode over a range of codes.
 */
#include "core/KeyInfo.h"
#include "core/tests/support/FakeKeyNameSource.h"

#include <gtest/gtest.h>

namespace {

KeyboardHookRecord hookRecord(uint32_t vk, uint32_t scanCode = 0, uint32_t flags = 0)
{
    KeyboardHookRecord record;
    record.vkCode = vk;
    record.scanCode = scanCode;
    record.flags = flags;
    return record;
}

} // namespace

TEST(KeyInfoTest, ClassesAndNames)
{
    // An AZERTY-like layout, so that names visibly come from the layout.
    FakeKeyNameSource::install({{30, QStringLiteral("Q")}, {8, QStringLiteral("È")}, {39, QStringLiteral("M")},
                                {40, QStringLiteral("Ù")}, {41, QStringLiteral("²")}, {53, QStringLiteral("!")}});
    // The same virtual key can mean two keys that differ only in this flag: vk 13 with scan code
    // 28 is code 102 "Enter" without it and 185 "Num Enter" with it.
    const uint32_t extended = KeyboardHookRecord::ExtendedKeyFlag;
    const struct
    {
        uint32_t vk, scanCode, flags;
        // What keyCodeData holds depends on the key. For code 164 it is the function key's number
        // (vk 124 gives 13), for code 2 the character or 0, and for the modifiers 0 or 1 for the
        // left or right key.
        int keyCode, keyCodeData;
        const char16_t *label;
    } cases[] = {
        {112, 59, 0, 164, 1, u"F1"},
        {124, 100, 0, 164, 13, u"F13"},
        {135, 118, 0, 164, 24, u"F24"},
        {'A', 30, 0, 2, 'A', u"Q"},          // layout's character for the key
        {'B', 48, 0, 2, 'B', u"B"},          // layout cannot name it: the letter itself
        {'7', 8, 0, 2, '7', u"È"},
        {103, 71, 0, 2, '7', u"7"},          // number pad
        {96, 82, 0, 2, '0', u"0"},
        {186, 39, 0, 2, ';', u"M"},
        {222, 40, 0, 2, '\'', u"Ù"},
        {192, 41, 0, 2, '`', u"²"},
        {223, 53, 0, 2, 0, u"!"},
        {13, 28, 0, 102, 0, u"Enter"},
        {13, 28, extended, 185, 0, u"Num Enter"},
        {9, 15, 0, 101, 0, u"Tab"},
        {32, 57, 0, 103, 0, u"Space"},
        {8, 14, 0, 123, 0, u"Backspace"},
        {45, 82, extended, 121, 0, u"Insert"},
        {46, 83, extended, 122, 0, u"Delete"},
        {27, 1, 0, 161, 0, u"Esc"},
        {44, 55, extended, 162, 0, u"Print Screen"},
        {19, 69, 0, 163, 0, u"Pause"},
        {20, 58, 0, 141, 0, u"Caps Lock"},
        {144, 69, extended, 142, 0, u"Num Lock"},
        {145, 70, 0, 143, 0, u"Scroll Lock"},
        {37, 75, extended, 83, 0, u"Left"},
        {38, 72, extended, 81, 0, u"Up"},
        {39, 77, extended, 84, 0, u"Right"},
        {40, 80, extended, 82, 0, u"Down"},
        {33, 73, extended, 85, 0, u"Page Up"},
        {34, 81, extended, 86, 0, u"Page Down"},
        {36, 71, extended, 87, 0, u"Home"},
        {35, 79, extended, 88, 0, u"End"},
        {111, 53, extended, 181, 0, u"/"},
        {106, 55, 0, 182, 0, u"*"},
        {109, 74, 0, 183, 0, u"-"},
        {107, 78, 0, 184, 0, u"+"},
        {110, 83, 0, 186, 0, u"."},
        {18, 56, 0, 21, 0, u"Alt"},
        {164, 56, 0, 21, 0, u"Alt"},
        {165, 56, extended, 21, 1, u"Alt"},
        {162, 29, 0, 23, 0, u"Ctrl"},
        {163, 29, extended, 23, 1, u"Ctrl"},
        {160, 42, 0, 24, 0, u"Shift"},
        {161, 54, 0, 24, 1, u"Shift"},
        {91, 91, extended, 25, 0, u"Windows"},
        {92, 92, extended, 25, 1, u"Windows"},
        {93, 93, extended, 0, 0, u"Menu"},  // no table entry
        {255, 0, 0, 27, 0, u""},
        {173, 113, extended, 0, 0, u""},    // volume mute: nobody names it, and never "x"
    };
    for (const auto &c : cases) {
        const KeyInfo info = keyInfoForKeyboardEvent(hookRecord(c.vk, c.scanCode, c.flags));
        EXPECT_EQ(info.keyCode, c.keyCode) << "vk " << c.vk;
        EXPECT_EQ(info.keyCodeData, c.keyCodeData) << "vk " << c.vk;
        EXPECT_EQ(info.label, QString::fromUtf16(c.label)) << "vk " << c.vk;
        // The event path reports no Qt key even where the table has one: vk 13 gives 0 here, while
        // its table record holds Qt::Key_Return.
        EXPECT_EQ(info.qtKey, 0) << "vk " << c.vk;
        EXPECT_EQ(keyNameForKeyboardEvent(hookRecord(c.vk, c.scanCode, c.flags)), info.label);
    }
    // The installed source outlives this test, so it has to be taken out before other tests ask
    // for names. The checks above are EXPECTs, which do not leave the test, so this line is
    // reached after a mismatch too.
    KeyNameSource::install(nullptr);
}

TEST(KeyInfoTest, VirtualKeyTableKeepsTheFirstRecordOfACode)
{
    const auto &map = virtualKeyInfoMap();
    // Entries are keyed by virtual key, so a repeated code does not raise this number, but a
    // record for a new code does.
    EXPECT_EQ(map.size(), 49u);
    const struct
    {
        int vk, keyCode, keyCodeData, qtKey;
    } cases[] = {
        {164, 21, 0, Qt::Key_Alt},
        {165, 21, 1, Qt::Key_Alt},
        {189, 2, '-', Qt::Key_hyphen},
        {111, 181, 0, Qt::Key_division},
        {223, 2, 0, 0},
        {13, 102, 0, Qt::Key_Return},
    };
    for (const auto &c : cases) {
        const auto it = map.find(c.vk);
        // Stops the test here, since the lines below dereference the iterator.
        ASSERT_NE(it, map.end()) << c.vk;
        EXPECT_EQ(it->second.keyCode, c.keyCode) << c.vk;
        EXPECT_EQ(it->second.keyCodeData, c.keyCodeData) << c.vk;
        EXPECT_EQ(it->second.qtKey, c.qtKey) << c.vk;
        // The table's own label is a filler and must not reach the user: the vk 173 row above
        // expects an empty label instead.
        EXPECT_EQ(it->second.label, QStringLiteral("x"));
    }
    // Codes missing from the table still work as events: the first test gets code 2 for 'A' and
    // the label "Menu" with code 0 for 93.
    EXPECT_EQ(map.count(93), 0u);
    EXPECT_EQ(map.count('A'), 0u);
}

TEST(KeyInfoTest, ModifierClasses)
{
    // Starts below zero and runs past 186, the highest code in the tables above, so that values
    // without a key are covered too.
    for (int keyCode = -1; keyCode < 300; ++keyCode) {
        // The gap at 26 and 27 is deliberate: vk 255 maps to 27 and does not count as a modifier.
        const bool expected = keyCode == 21 || keyCode == 22 || keyCode == 23 || keyCode == 24 || keyCode == 25
                              || keyCode == 28 || keyCode == 29;
        EXPECT_EQ(isModifierKeyCode(keyCode), expected) << keyCode;
    }
}
