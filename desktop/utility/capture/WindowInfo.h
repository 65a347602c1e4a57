#pragma once

#include "core/WindowSystemResources.h"

#include <QList>
#include <QRect>

// One window that the region selection can offer under the mouse: its
// rectangle (inclusive edges, screen coordinates) and, for a top-level
// window, its visible descendants topmost first.
struct WindowInfo
{
    WindowSystemResources::WindowHandle window = 0;
    QRect rect;
    QList<WindowInfo> children;
};
