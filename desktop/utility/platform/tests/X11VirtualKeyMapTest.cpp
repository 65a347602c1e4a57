#include "platform/X11VirtualKeyMap.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

TEST(X11VirtualKeyMap, KeysymsGiveTheVirtualKeyCodesOfTheKeyTable)
{
    struct Case
    {
        quint32 keysym;
        quint32 vk;
    };
    const Case cases[] = {
        {XK_a, 'A'}, {XK_Z, 'Z'}, {XK_0, '0'}, {XK_9, '9'},
        {XK_F1, 112}, {XK_F13, 124}, {XK_F24, 135},
        {XK_KP_0, 96}, {XK_KP_7, 103}, {XK_KP_Home, 36}, {XK_KP_Enter, 13},
        {XK_KP_Divide, 111}, {XK_KP_Multiply, 106}, {XK_KP_Subtract, 109}, {XK_KP_Add, 107}, {XK_KP_Decimal, 110},
        {XK_Shift_L, 160}, {XK_Shift_R, 161}, {XK_Control_L, 162}, {XK_Control_R, 163},
        {XK_Alt_L, 164}, {XK_Alt_R, 165}, {XK_ISO_Level3_Shift, 165}, {XK_Super_L, 91}, {XK_Super_R, 92},
        {XK_Menu, 93}, {XK_Caps_Lock, 20}, {XK_Num_Lock, 144}, {XK_Scroll_Lock, 145},
        {XK_Return, 13}, {XK_Tab, 9}, {XK_ISO_Left_Tab, 9}, {XK_space, 32}, {XK_BackSpace, 8}, {XK_Escape, 27},
        {XK_Insert, 45}, {XK_Delete, 46}, {XK_Home, 36}, {XK_End, 35}, {XK_Prior, 33}, {XK_Next, 34},
        {XK_Left, 37}, {XK_Up, 38}, {XK_Right, 39}, {XK_Down, 40}, {XK_Print, 44}, {XK_Pause, 19},
        {XK_semicolon, 186}, {XK_equal, 187}, {XK_comma, 188}, {XK_minus, 189}, {XK_period, 190},
        {XK_slash, 191}, {XK_grave, 192}, {XK_bracketleft, 219}, {XK_backslash, 220}, {XK_bracketright, 221},
        {XK_apostrophe, 222}, {XK_less, 226},
        {XK_udiaeresis, 0}, {XK_Cyrillic_ef, 0}, {0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(X11VirtualKeyMap::virtualKeyForKeysym(c.keysym), c.vk) << std::hex << "keysym 0x" << c.keysym;
}

TEST(X11VirtualKeyMap, PositionsFallBackToTheUsKeyboard)
{
    // X key codes are the kernel's key numbers + 8.
    EXPECT_EQ(X11VirtualKeyMap::virtualKeyForUsPosition(38), quint32('A'));
    EXPECT_EQ(X11VirtualKeyMap::virtualKeyForUsPosition(24), quint32('Q'));
    EXPECT_EQ(X11VirtualKeyMap::virtualKeyForUsPosition(19), quint32('0'));
    EXPECT_EQ(X11VirtualKeyMap::virtualKeyForUsPosition(34), 219u);
    EXPECT_EQ(X11VirtualKeyMap::virtualKeyForUsPosition(9), 0u); // Escape is no character key
}

TEST(X11VirtualKeyMap, ExtendedKeysAndScanCodes)
{
    struct Case
    {
        quint32 keycode;
        bool extended;
    };
    const Case cases[] = {
        {36, false},  // Return
        {104, true},  // number-pad Enter
        {105, true},  // right Ctrl
        {37, false},  // left Ctrl
        {108, true},  // right Alt
        {110, true},  // Home
        {119, true},  // Delete
        {79, false},  // number-pad 7
        {106, true},  // number-pad divide
        {77, true},   // Num Lock
        {133, true},  // left Windows key
    };
    for (const Case &c : cases)
        EXPECT_EQ(X11VirtualKeyMap::isExtendedKey(c.keycode), c.extended) << "keycode " << c.keycode;
    EXPECT_EQ(X11VirtualKeyMap::scanCodeForKeycode(38), 30u);
    EXPECT_EQ(X11VirtualKeyMap::scanCodeForKeycode(3), 0u);
}

} // namespace
