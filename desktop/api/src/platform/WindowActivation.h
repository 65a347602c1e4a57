#pragma once

namespace Tessaline {

// Asks the window manager to activate a top-level window of the X display
// named by $DISPLAY (the recorder names its main window this way). libX11 is
// loaded at run time, so hosts without a display need nothing of it.
// Any thread (each call opens its own display connection).
class WindowActivation {
public:
    static bool activate(unsigned long windowHandle);
};

} // namespace Tessaline
