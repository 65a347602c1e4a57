#pragma once

#include "platform/LowLevelInputHooks.h"

// Owner of one installed low-level hook (mouse or keyboard) of a hooks object;
// removing the holder removes the hook. Input thread only.
class LowLevelHook
{
public:
    enum HookId { KeyboardHook = 13, MouseHook = 14 };

    LowLevelHook(LowLevelInputHooks &hooks, LowLevelInputHooks::MouseProcedure procedure);
    LowLevelHook(LowLevelInputHooks &hooks, LowLevelInputHooks::KeyboardProcedure procedure);
    ~LowLevelHook();
    LowLevelHook(const LowLevelHook &) = delete;
    LowLevelHook &operator=(const LowLevelHook &) = delete;

    bool isInstalled() const { return installed; }
    HookId id() const { return hookId; }
    void unhook();

private:
    LowLevelInputHooks &hooks;
    HookId hookId;
    bool installed = false;
};
