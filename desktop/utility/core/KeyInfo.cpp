/*
 * Gives the key of a hook record a class, a data value and a display name. The class comes from
 * code ranges for function keys, letters and digits, and otherwise from a fixed table turned into
 * a map on first use. The name is looked up separately, in fixed names first and in the keyboard
 * layout after them, so a key can have a name without a class.
 */
#include "core/KeyInfo.h"

#include "platform/KeyNameSource.h"

#include <Qt>

namespace {

constexpr int VkReturn = 13;

struct VirtualKeyRecord
{
    int vk;
    int keyCode;
    int keyCodeData;
    int qtKey;
};

// The Windows virtual-key codes with a key class. 164 and 165 come twice;
// the first record wins, so they stay Alt.
constexpr VirtualKeyRecord virtualKeyRecords[] = {
    {18, 21, 0, Qt::Key_Alt}, {164, 21, 0, Qt::Key_Alt}, {165, 21, 1, Qt::Key_Alt},
    {17, 23, 0, Qt::Key_Control}, {162, 23, 0, Qt::Key_Control}, {163, 23, 1, Qt::Key_Control},
    {16, 24, 0, Qt::Key_Shift}, {160, 24, 0, Qt::Key_Shift}, {161, 24, 1, Qt::Key_Shift},
    {91, 25, 0, Qt::Key_Meta}, {92, 25, 1, Qt::Key_Meta},
    {255, 27, 0, 0},
    {37, 83, 0, Qt::Key_Left}, {38, 81, 0, Qt::Key_Up}, {39, 84, 0, Qt::Key_Right}, {40, 82, 0, Qt::Key_Down},
    {33, 85, 0, Qt::Key_PageUp}, {34, 86, 0, Qt::Key_PageDown}, {36, 87, 0, Qt::Key_Home}, {35, 88, 0, Qt::Key_End},
    {9, 101, 0, Qt::Key_Tab}, {13, 102, 0, Qt::Key_Return}, {32, 103, 0, Qt::Key_Space},
    {45, 121, 0, Qt::Key_Insert}, {46, 122, 0, Qt::Key_Delete}, {8, 123, 0, Qt::Key_Backspace},
    {20, 141, 0, Qt::Key_CapsLock}, {144, 142, 0, Qt::Key_NumLock}, {145, 143, 0, Qt::Key_ScrollLock},
    {27, 161, 0, Qt::Key_Escape}, {44, 162, 0, Qt::Key_Print}, {19, 163, 0, Qt::Key_Pause},
    {111, 181, 0, Qt::Key_division}, {106, 182, 0, Qt::Key_Asterisk}, {109, 183, 0, Qt::Key_Minus},
    {107, 184, 0, Qt::Key_Plus},
    {110, 186, 0, Qt::Key_Period},
    {186, 2, ';', Qt::Key_Semicolon}, {187, 2, '=', Qt::Key_Equal}, {188, 2, ',', Qt::Key_Comma},
    {189, 2, '-', Qt::Key_hyphen}, {190, 2, '.', Qt::Key_Period}, {191, 2, '/', Qt::Key_Slash},
    {192, 2, '`', Qt::Key_QuoteLeft},
    {219, 2, '[', Qt::Key_BracketLeft}, {220, 2, '\\', Qt::Key_Backslash}, {221, 2, ']', Qt::Key_BracketRight},
    {222, 2, '\'', Qt::Key_Apostrophe},
    {223, 2, 0, 0},
    {164, 26, 0, Qt::Key_Menu}, {165, 26, 1, Qt::Key_Menu},
};

// Names that do not depend on the keyboard layout.
QString fixedKeyName(int vk)
{
    switch (vk) {
    case 33: return QStringLiteral("Page Up");
    case 34: return QStringLiteral("Page Down");
    case 35: return QStringLiteral("End");
    case 36: return QStringLiteral("Home");
    case 37: return QStringLiteral("Left");
    case 38: return QStringLiteral("Up");
    case 39: return QStringLiteral("Right");
    case 40: return QStringLiteral("Down");
    case 45: return QStringLiteral("Insert");
    case 46: return QStringLiteral("Delete");
    case 91:
    case 92: return QStringLiteral("Windows");
    case 93: return QStringLiteral("Menu");
    case 106: return QStringLiteral("*");
    case 107: return QStringLiteral("+");
    case 109: return QStringLiteral("-");
    case 110: return QStringLiteral(".");
    case 111: return QStringLiteral("/");
    case 144: return QStringLiteral("Num Lock");
    default: break;
    }
    // The number pad's digits in order: 101 gives '5'.
    if (vk >= 96 && vk <= 105)
        return QString(QChar(u'0' + (vk - 96)));
    return QString();
}

// English names of the keys that type no character; left and right keys
// share one name.
QString englishKeyName(const KeyboardHookRecord &record)
{
    const int vk = int(record.vkCode);
    switch (vk) {
    case 8: return QStringLiteral("Backspace");
    case 9: return QStringLiteral("Tab");
    // Both Enter keys have code 13; only the extended flag tells them apart.
    case VkReturn: return record.isExtended() ? QStringLiteral("Num Enter") : QStringLiteral("Enter");
    case 16:
    case 160:
    case 161: return QStringLiteral("Shift");
    case 17:
    case 162:
    case 163: return QStringLiteral("Ctrl");
    case 18:
    case 164:
    case 165: return QStringLiteral("Alt");
    case 19: return QStringLiteral("Pause");
    case 20: return QStringLiteral("Caps Lock");
    case 27: return QStringLiteral("Esc");
    case 32: return QStringLiteral("Space");
    case 44: return QStringLiteral("Print Screen");
    case 145: return QStringLiteral("Scroll Lock");
    default: break;
    }
    // 112 to 135 are F1 to F24, so 123 gives F12.
    if (vk >= 112 && vk <= 135)
        return QStringLiteral("F%1").arg(vk - 111);
    return QString();
}

} // namespace

KeyInfo::KeyInfo()
    : KeyInfo(0, 0, 0)
{
}

// The label x is a placeholder: keyInfoForKeyboardEvent replaces it, while the entries of
// virtualKeyInfoMap keep it, so names are not to be taken from the map.
KeyInfo::KeyInfo(int keyCode, int keyCodeData, int qtKey)
    : keyCode(keyCode)
    , keyCodeData(keyCodeData)
    , label(QStringLiteral("x"))
    , qtKey(qtKey)
{
}

const std::map<int, KeyInfo> &virtualKeyInfoMap()
{
    // The language guarantees that a local static is built once even when several threads arrive
    // together; after that the map is only read.
    static const std::map<int, KeyInfo> map = [] {
        std::map<int, KeyInfo> built;
        // try_emplace leaves an existing entry alone, so 164 keeps class 21. Were the later row to
        // win, it would get 26, which isModifierKeyCode does not accept, and left Alt would no
        // longer open a combination in the review texts.
        for (const VirtualKeyRecord &r : virtualKeyRecords)
            built.try_emplace(r.vk, r.keyCode, r.keyCodeData, r.qtKey);
        return built;
    }();
    return map;
}

KeyInfo keyInfoForKeyboardEvent(const KeyboardHookRecord &record)
{
    const int vk = int(record.vkCode);
    KeyInfo info;
    // The data is the function key's number: 112 gives 1, 123 gives 12.
    if (vk >= 112 && vk <= 135) {
        info.keyCode = 164;
        info.keyCodeData = vk - 111;
    } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        // These virtual-key codes equal the ASCII codes of the capitals and digits, so vk is the
        // character code.
        info.keyCode = 2;
        info.keyCodeData = vk;
    } else if (vk >= 96 && vk <= 105) {
        info.keyCode = 2;
        // Gives the same character code as the digit row: 101 - 48 is 53, the code of '5'.
        info.keyCodeData = vk - 48;
    } else if (vk == VkReturn && record.isExtended()) {
        // Tested before the map, whose row for 13 would give the main Enter's class 102.
        info.keyCode = 185;
    } else {
        const auto &map = virtualKeyInfoMap();
        const auto it = map.find(vk);
        // An unknown code keeps class 0 and data 0 but may still get a name below.
        if (it != map.end()) {
            info.keyCode = it->second.keyCode;
            info.keyCodeData = it->second.keyCodeData;
        }
    }
    info.label = keyNameForKeyboardEvent(record);
    return info;
}

QString keyNameForKeyboardEvent(const KeyboardHookRecord &record)
{
    const int vk = int(record.vkCode);
    QString name = fixedKeyName(vk);
    if (name.isEmpty())
        name = englishKeyName(record);
    // Reached by letters, the digit row and punctuation, among others. The layout is asked by scan
    // code, that is by the key itself, so the label can differ from the character vk stands for.
    if (name.isEmpty())
        name = KeyNameSource::current()->characterKeyName(record.scanCode);
    // Letters and digits are their own virtual-key codes, so they keep a
    // name even where no keyboard layout can be asked.
    if (name.isEmpty() && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        name = QString(QChar(vk));
    return name;
}

bool isModifierKeyCode(int keyCode)
{
    // Classes 26 and 27 of the table are ordinary keys here: they do not open a combination.
    switch (keyCode) {
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 28:
    case 29: return true;
    default: return false;
    }
}
