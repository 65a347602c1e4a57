#pragma once

#include "core/KeyboardHookRecord.h"

#include <QString>

#include <map>

// What kind of key a virtual-key code stands for and what it is called.
// keyCode is the key class (2 characters, 21 Alt, 23 Ctrl, 24 Shift,
// 25 Windows, 81-88 cursor block, 101-103 Tab/Enter/Space, 121-123
// Insert/Delete/Backspace, 141-143 locks, 161-163 Escape/Print/Pause,
// 164 function keys, 181-186 number pad); keyCodeData the character code,
// the function-key number or left (0) / right (1); qtKey a Qt::Key or 0.
class KeyInfo
{
public:
    KeyInfo();
    KeyInfo(int keyCode, int keyCodeData, int qtKey);

    int keyCode;
    int keyCodeData;
    QString label;
    int qtKey;
};

// The fixed table of virtual-key codes with a class; built on first use.
// Safe to read from any thread.
const std::map<int, KeyInfo> &virtualKeyInfoMap();

// Class and name of the key of a hook record.
KeyInfo keyInfoForKeyboardEvent(const KeyboardHookRecord &record);

// Display name of the key of a hook record: fixed English names for keys
// that do not type a character, the current keyboard layout's character for
// those that do, an empty text when neither knows the key.
QString keyNameForKeyboardEvent(const KeyboardHookRecord &record);

// True for the modifier classes 21, 22, 23, 24, 25, 28 and 29.
bool isModifierKeyCode(int keyCode);
