#include "capture/LowLevelHook.h"

LowLevelHook::LowLevelHook(LowLevelInputHooks &hooks, LowLevelInputHooks::MouseProcedure procedure)
    : hooks(hooks), hookId(MouseHook)
{
    installed = hooks.installMouseHook(std::move(procedure));
}

LowLevelHook::LowLevelHook(LowLevelInputHooks &hooks, LowLevelInputHooks::KeyboardProcedure procedure)
    : hooks(hooks), hookId(KeyboardHook)
{
    installed = hooks.installKeyboardHook(std::move(procedure));
}

LowLevelHook::~LowLevelHook()
{
    unhook();
}

void LowLevelHook::unhook()
{
    if (!installed)
        return;
    if (hookId == MouseHook)
        hooks.removeMouseHook();
    else
        hooks.removeKeyboardHook();
    installed = false;
}
