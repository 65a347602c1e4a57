#include "platform/WindowSystem.h"

#include "platform/X11WindowSystem.h"

#include <atomic>

namespace {
std::atomic<WindowSystem *> installed{nullptr};
} // namespace

WindowSystem *WindowSystem::instance()
{
    if (WindowSystem *windowSystem = installed.load())
        return windowSystem;
    static X11WindowSystem x11;
    return &x11;
}

void WindowSystem::setInstance(WindowSystem *windowSystem)
{
    installed.store(windowSystem);
}
