#pragma once

#include <bildara/BildaraApi.h>

namespace BildaraVidorra {

// The launch button's pictures, decoded from the icon "Tessaline.ico" built
// into this module: frame 7 is the small image, frame 5 the large one. A
// frame that cannot be read stays empty; the button works without it.
struct LaunchIcon {
    Bildara::BitmapSource small;
    Bildara::BitmapSource large;
};

LaunchIcon LoadLaunchIcon();

} // namespace BildaraVidorra
