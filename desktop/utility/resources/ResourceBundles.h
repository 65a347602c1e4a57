#pragma once

// Registers every resource bundle of the recorder: the icons, overlay images
// and texts under ":/Tessaline/" (initOverlayResources), the uploads' and the
// recording widget's art (initUploadResources) and the session button's art.
// The program does it at load, before main makes the window; code that runs
// without main (tests, the post-processor's renderer) registers what it uses
// itself. Any thread; only the first call does the work.
void registerResourceBundles();
