#pragma once

// Registers the recorder's resource bundle (overlay images under
// ":/Tessaline/images/", window, tray and preview icons under
// ":/Tessaline/icons/", texts under ":/Tessaline/text/"). The bundle lives in
// a static library, whose registration object the linker would otherwise
// drop. Any thread; only the first call does the work.
void initOverlayResources();
