#pragma once

// Registers the art of the uploads window, the upload notification and the
// steps strip (":/Tessaline/icons/", the uploads bundle, and the pause icon
// of the recording widget's bundle). The bundles live in a static library,
// whose registration objects the linker would otherwise drop. Any thread;
// only the first call does the work.
void initUploadResources();
