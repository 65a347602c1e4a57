#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// System-wide low-level mouse and keyboard hooks. The records keep the shape of
// the hook records that the input event log stores, so that the capture code
// stays independent of the window system underneath.

// Messages a hook procedure receives (the values of the window messages).
namespace HookMessage {
inline constexpr quint32 KeyDown = 256;
inline constexpr quint32 KeyUp = 257;
inline constexpr quint32 SysKeyDown = 260;
inline constexpr quint32 SysKeyUp = 261;
inline constexpr quint32 LeftButtonDown = 513;
inline constexpr quint32 LeftButtonUp = 514;
inline constexpr quint32 RightButtonDown = 516;
inline constexpr quint32 RightButtonUp = 517;
inline constexpr quint32 MiddleButtonDown = 519;
inline constexpr quint32 MiddleButtonUp = 520;
inline constexpr quint32 MouseWheel = 522;
inline constexpr quint32 ExtraButtonDown = 523;
inline constexpr quint32 ExtraButtonUp = 524;
inline constexpr quint32 MouseHorizontalWheel = 526;
}

// One notch of a wheel, as carried in the high word of mouseData.
constexpr int WheelDelta = 120;

// Key flags of LowLevelInputHooks::KeyRecord::flags.
namespace KeyHookFlag {
inline constexpr quint32 Extended = 0x01;
inline constexpr quint32 AltDown = 0x20;
inline constexpr quint32 Up = 0x80;
}

// Owned by, and used only on, the thread that created it: the procedures are
// called on that thread while it processes its events.
class LowLevelInputHooks
{
public:
    struct MouseRecord
    {
        qint32 x = 0; // screen coordinates of the pointer
        qint32 y = 0;
        quint32 mouseData = 0; // high word: signed wheel delta
        quint32 flags = 0;
        quint32 time = 0; // the window system's event time in milliseconds
        quint32 extraInfo = 0;
    };

    struct KeyRecord
    {
        quint32 vkCode = 0;
        quint32 scanCode = 0;
        quint32 flags = 0; // bit 0: extended key, bit 5: Alt down, bit 7: key up
        quint32 time = 0;
        quint32 extraInfo = 0;
        int layoutGroup = 0; // keyboard layout in effect; see keyboardLayoutName
    };

    using MouseProcedure = std::function<void(quint32 message, const MouseRecord &)>;
    using KeyboardProcedure = std::function<void(quint32 message, const KeyRecord &)>;

    virtual ~LowLevelInputHooks() = default;

    // Each returns false (see lastErrorText) when the hook cannot be installed.
    virtual bool installMouseHook(MouseProcedure procedure) = 0;
    virtual bool installKeyboardHook(KeyboardProcedure procedure) = 0;
    virtual void removeMouseHook() = 0;
    virtual void removeKeyboardHook() = 0;

    // "locale/layout", for example "en-US/English (US)", of a record's layoutGroup.
    virtual QString keyboardLayoutName(int layoutGroup) = 0;

    // The window system's description of the last failure.
    virtual QString lastErrorText() const = 0;

    // The hooks of this session's window system (X11).
    static std::unique_ptr<LowLevelInputHooks> create();
};
