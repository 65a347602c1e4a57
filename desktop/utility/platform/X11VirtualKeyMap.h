#pragma once

#include <QtGlobal>

// Maps X key symbols and key codes onto the Windows virtual-key codes that the
// input event log and the key table use. Left and right modifier keys keep
// separate codes, as low-level hooks report them. Pure functions, any thread.
namespace X11VirtualKeyMap {

// Virtual-key code reported for keys that have none.
constexpr quint32 UnassignedKey = 255;

// The code of a key symbol, or 0 when the symbol has none.
quint32 virtualKeyForKeysym(quint32 keysym);

// The code of the key at this X key code's place on a US keyboard, or 0. Used
// for layouts whose symbols name no key (Cyrillic or Greek letters, umlauts).
quint32 virtualKeyForUsPosition(quint32 keycode);

// Whether Windows flags the key at this X key code as an extended key (the
// navigation block, right Ctrl and Alt, number-pad Enter and divide, ...).
bool isExtendedKey(quint32 keycode);

// The scan code logged for an X key code: the kernel's key number.
constexpr quint32 scanCodeForKeycode(quint32 keycode) { return keycode >= 8 ? keycode - 8 : 0; }

// Whether the symbol belongs to the number pad (its meaning follows Num Lock).
constexpr bool isKeypadKeysym(quint32 keysym) { return keysym >= 0xff80 && keysym <= 0xffbd; }

} // namespace X11VirtualKeyMap
