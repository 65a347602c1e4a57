#pragma once

#include <cstdint>

// The five fields a low-level keyboard hook receives for one key event, kept
// as logged in the input event log.
//
// The input capture fills them from X input: vkCode is the Windows
// virtual-key code of the key's symbol (the codes the files keep), scanCode
// the hardware scan code (the X key code minus 8, the kernel's key code),
// flags bit 0 marks the extended keys of the PC keyboard (right Ctrl and Alt,
// the cursor block, number-pad Enter and divide), time the event's time in
// milliseconds and extraInfo what the source attached to it.
struct KeyboardHookRecord
{
    static constexpr uint32_t ExtendedKeyFlag = 0x01;

    uint32_t vkCode = 0;
    uint32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
    uint32_t extraInfo = 0;

    bool isExtended() const { return flags & ExtendedKeyFlag; }
};
