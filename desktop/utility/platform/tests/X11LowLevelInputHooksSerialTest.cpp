/*
 * Installs the mouse and keyboard hooks, has xdotool produce input and compares the records that
 * arrive. Both callbacks append to one list, so the order across the two devices is kept and can
 * be checked. Events arrive some time after xdotool has run, so each test waits for a count before
 * it compares.
 */
#include "platform/X11LowLevelInputHooks.h"

#include "testsupport/TestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// One record of either hook in a common form; key records leave the position at 0.
struct Seen
{
    quint32 message;
    quint32 code; // virtual-key code, or the wheel delta
    qint32 x;
    qint32 y;
    quint32 flags;
};

using TestSupport::xdotool;

class X11LowLevelInputHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VIDORRA_REQUIRE_DISPLAY();
        mouse = [this](quint32 message, const LowLevelInputHooks::MouseRecord &r) {
            // The wheel delta is the signed high half of mouseData. A delta of -120 is stored
            // there as 0xFF88; going through qint16 extends the sign, so that reading code as
            // qint32 gives -120 again.
            seen.push_back({message, quint32(qint16(r.mouseData >> 16)), r.x, r.y, r.flags});
        };
        keyboard = [this](quint32 message, const LowLevelInputHooks::KeyRecord &r) {
            seen.push_back({message, r.vkCode, 0, 0, r.flags});
        };
    }

    std::vector<quint32> messages() const
    {
        std::vector<quint32> m;
        for (const Seen &s : seen)
            m.push_back(s.message);
        return m;
    }

    X11LowLevelInputHooks hooks;
    std::vector<Seen> seen;
    LowLevelInputHooks::MouseProcedure mouse;
    LowLevelInputHooks::KeyboardProcedure keyboard;
};

TEST_F(X11LowLevelInputHooksTest, KeysArriveWithVirtualKeyCodesAndFlags)
{
    ASSERT_TRUE(hooks.installKeyboardHook(keyboard)) << hooks.lastErrorText().toStdString();
    ASSERT_TRUE(xdotool({"key", "a", "KP_Enter", "Return", "Home", "F5", "semicolon"}));
    // Six keys, each pressed and released, make 12 records.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() >= 12; }, 5000)) << seen.size();

    struct Expected
    {
        quint32 message;
        quint32 vk;
        quint32 flags;
    };
    // Each pair is a press, 256, and a release, 257 with the Up flag. Both Enter keys have code
    // 13, and the Extended flag alone tells them apart.
    const Expected expected[] = {
        {256, 'A', 0}, {257, 'A', KeyHookFlag::Up},
        {256, 13, KeyHookFlag::Extended}, {257, 13, KeyHookFlag::Extended | KeyHookFlag::Up}, // number-pad Enter
        {256, 13, 0}, {257, 13, KeyHookFlag::Up},
        {256, 36, KeyHookFlag::Extended}, {257, 36, KeyHookFlag::Extended | KeyHookFlag::Up},
        {256, 116, 0}, {257, 116, KeyHookFlag::Up},
        {256, 186, 0}, {257, 186, KeyHookFlag::Up},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].message, expected[i].message) << i;
        EXPECT_EQ(seen[i].code, expected[i].vk) << i;
        EXPECT_EQ(seen[i].flags, expected[i].flags) << i;
    }
    EXPECT_FALSE(hooks.keyboardLayoutName(0).isEmpty());
}

TEST_F(X11LowLevelInputHooksTest, LeftAndRightModifiersStayApart)
{
    ASSERT_TRUE(hooks.installKeyboardHook(keyboard));
    ASSERT_TRUE(xdotool({"keydown", "Shift_R", "keyup", "Shift_R", "keydown", "Control_R", "keyup", "Control_R"}));
    // The right Control key, 163, is typed last, so once its press and release are in, those of
    // the right Shift key are expected to be there too.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return std::count_if(seen.begin(), seen.end(), [](const Seen &s) { return s.code == 163; }) == 2;
    }, 5000));
    auto find = [&](quint32 vk) {
        // Finds the first record with the code, which is the press.
        return std::find_if(seen.begin(), seen.end(), [vk](const Seen &s) { return s.code == vk; });
    };
    ASSERT_NE(find(161), seen.end());
    // The right Shift key is known by its code 161 alone, whereas the right Control key also
    // carries the Extended flag.
    EXPECT_EQ(find(161)->flags & KeyHookFlag::Extended, 0u);
    ASSERT_NE(find(163), seen.end());
    EXPECT_EQ(find(163)->flags & KeyHookFlag::Extended, KeyHookFlag::Extended);
}

TEST_F(X11LowLevelInputHooksTest, ButtonsAndWheelArriveAtThePointer)
{
    ASSERT_TRUE(hooks.installMouseHook(mouse)) << hooks.lastErrorText().toStdString();
    ASSERT_TRUE(xdotool({"mousemove", "200", "150", "click", "1", "click", "3", "click", "2", "click", "4",
                         "click", "5", "click", "8"}));
    // Buttons 1, 3, 2 and 8 give a press and a release each, which is 8 records; the wheel steps 4
    // and 5 give one each, which makes 10.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() >= 10; }, 5000)) << seen.size();
    const std::vector<quint32> expected = {513, 514, 516, 517, 519, 520, 522, 522, 523, 524};
    EXPECT_EQ(messages(), expected);
    EXPECT_EQ(seen[0].x, 200);
    EXPECT_EQ(seen[0].y, 150);
    // Records 6 and 7 are the wheel steps, after three clicks of two records each: up is positive,
    // down negative.
    EXPECT_EQ(seen[6].code, quint32(WheelDelta));
    EXPECT_EQ(qint32(seen[7].code), -WheelDelta);
}

TEST_F(X11LowLevelInputHooksTest, OnlyTheInstalledHooksSeeEvents)
{
    ASSERT_TRUE(hooks.installMouseHook(mouse));
    // The key b is typed before the click, so a key record that slipped through would stand in the
    // list compared at the end.
    ASSERT_TRUE(xdotool({"key", "b", "click", "1"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() >= 2; }, 5000));
    ASSERT_TRUE(hooks.installKeyboardHook(keyboard));
    ASSERT_TRUE(xdotool({"key", "c"}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.size() >= 4; }, 5000));
    hooks.removeKeyboardHook();
    hooks.removeMouseHook();
    ASSERT_TRUE(xdotool({"key", "d", "click", "1"}));
    // The condition is never true, so this waits the full five seconds.
    TestSupport::waitUntil([] { return false; }, 5000); // give stray events time to arrive
    // The first click and the key c remain; b came before the keyboard hook, d and the last click
    // after both were removed.
    const std::vector<quint32> expected = {513, 514, 256, 257};
    EXPECT_EQ(messages(), expected);
}

} // namespace
