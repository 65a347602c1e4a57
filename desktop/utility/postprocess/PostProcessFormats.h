#pragma once

// Makes the post-processor's writers and readers known to createVideoEncoder
// and createVideoDecoder: the WebM writer, the PNG archive writer and reader,
// and the legacy inputs (AVI files "avi" and folders of numbered PNG frames
// "png"). Any thread; registering again changes nothing.
void registerPostProcessFormats();
