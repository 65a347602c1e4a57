#pragma once

// Registers the recorder's resource bundle (overlay images under
// ":/Tessaline/images/", the preview's icons under ":/Tessaline/icons/"). The bundle lives in a static library, whose
// registration object the linker would otherwise drop. Any thread; only the
// first call does the work.
void initOverlayResources();
