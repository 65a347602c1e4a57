#include "platform/X11VirtualKeyMap.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

namespace X11VirtualKeyMap {
namespace {

struct Mapping
{
    quint32 from;
    quint32 vk;
};

// Sorted by key symbol.
constexpr Mapping keysymTable[] = {
    {XK_space, 32},
    {XK_apostrophe, 222},
    {XK_plus, 187},
    {XK_comma, 188},
    {XK_minus, 189},
    {XK_period, 190},
    {XK_slash, 191},
    {XK_semicolon, 186},
    {XK_less, 226},
    {XK_equal, 187},
    {XK_bracketleft, 219},
    {XK_backslash, 220},
    {XK_bracketright, 221},
    {XK_grave, 192},
    {XK_ISO_Level3_Shift, 165},
    {XK_ISO_Left_Tab, 9},
    {XK_BackSpace, 8},
    {XK_Tab, 9},
    {XK_Clear, 12},
    {XK_Return, 13},
    {XK_Pause, 19},
    {XK_Scroll_Lock, 145},
    {XK_Sys_Req, 44},
    {XK_Escape, 27},
    {XK_Home, 36},
    {XK_Left, 37},
    {XK_Up, 38},
    {XK_Right, 39},
    {XK_Down, 40},
    {XK_Prior, 33},
    {XK_Next, 34},
    {XK_End, 35},
    {XK_Begin, 12},
    {XK_Select, 41},
    {XK_Print, 44},
    {XK_Execute, 43},
    {XK_Insert, 45},
    {XK_Menu, 93},
    {XK_Help, 47},
    {XK_Break, 3},
    {XK_Mode_switch, 165},
    {XK_Num_Lock, 144},
    {XK_KP_Enter, 13},
    {XK_KP_Home, 36},
    {XK_KP_Left, 37},
    {XK_KP_Up, 38},
    {XK_KP_Right, 39},
    {XK_KP_Down, 40},
    {XK_KP_Prior, 33},
    {XK_KP_Next, 34},
    {XK_KP_End, 35},
    {XK_KP_Begin, 12},
    {XK_KP_Insert, 45},
    {XK_KP_Delete, 46},
    {XK_KP_Multiply, 106},
    {XK_KP_Add, 107},
    {XK_KP_Separator, 108},
    {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},
    {XK_KP_Divide, 111},
    {XK_Shift_L, 160},
    {XK_Shift_R, 161},
    {XK_Control_L, 162},
    {XK_Control_R, 163},
    {XK_Caps_Lock, 20},
    {XK_Shift_Lock, 20},
    {XK_Meta_L, 164},
    {XK_Meta_R, 165},
    {XK_Alt_L, 164},
    {XK_Alt_R, 165},
    {XK_Super_L, 91},
    {XK_Super_R, 92},
    {XK_Delete, 46},
};

// Kernel key numbers + 8 of the character keys of a US keyboard, sorted.
constexpr Mapping usPositionTable[] = {
    {10, '1'}, {11, '2'}, {12, '3'}, {13, '4'}, {14, '5'}, {15, '6'}, {16, '7'}, {17, '8'}, {18, '9'}, {19, '0'},
    {20, 189}, {21, 187},
    {24, 'Q'}, {25, 'W'}, {26, 'E'}, {27, 'R'}, {28, 'T'}, {29, 'Y'}, {30, 'U'}, {31, 'I'}, {32, 'O'}, {33, 'P'},
    {34, 219}, {35, 221},
    {38, 'A'}, {39, 'S'}, {40, 'D'}, {41, 'F'}, {42, 'G'}, {43, 'H'}, {44, 'J'}, {45, 'K'}, {46, 'L'},
    {47, 186}, {48, 222}, {49, 192}, {51, 220},
    {52, 'Z'}, {53, 'X'}, {54, 'C'}, {55, 'V'}, {56, 'B'}, {57, 'N'}, {58, 'M'},
    {59, 188}, {60, 190}, {61, 191}, {94, 226},
};

quint32 lookUp(const Mapping *begin, const Mapping *end, quint32 from)
{
    const Mapping *it = std::lower_bound(begin, end, from,
                                         [](const Mapping &m, quint32 value) { return m.from < value; });
    return it != end && it->from == from ? it->vk : 0;
}

constexpr bool isSorted(const Mapping *begin, const Mapping *end)
{
    for (const Mapping *it = begin + 1; it < end; ++it)
        if (!((it - 1)->from < it->from))
            return false;
    return true;
}
static_assert(isSorted(std::begin(keysymTable), std::end(keysymTable)));
static_assert(isSorted(std::begin(usPositionTable), std::end(usPositionTable)));

} // namespace

quint32 virtualKeyForKeysym(quint32 keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return keysym - XK_a + 'A';
    if ((keysym >= XK_A && keysym <= XK_Z) || (keysym >= XK_0 && keysym <= XK_9))
        return keysym;
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return keysym - XK_F1 + 112;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return keysym - XK_KP_0 + 96;
    return lookUp(std::begin(keysymTable), std::end(keysymTable), keysym);
}

quint32 virtualKeyForUsPosition(quint32 keycode)
{
    return lookUp(std::begin(usPositionTable), std::end(usPositionTable), keycode);
}

bool isExtendedKey(quint32 keycode)
{
    switch (scanCodeForKeycode(keycode)) {
    case 69: // Num Lock
    case 96: // number-pad Enter
    case 97: // right Ctrl
    case 98: // number-pad divide
    case 99: // Print Screen
    case 100: // right Alt
    case 102: case 103: case 104: case 105: case 106: case 107: case 108: case 109: case 110: case 111:
    case 125: // left Windows key
    case 126: // right Windows key
    case 127: // Menu
        return true;
    default:
        return false;
    }
}

} // namespace X11VirtualKeyMap
