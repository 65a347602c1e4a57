#pragma once

// Makes the post-processor's writers and readers known to createVideoEncoder
// and createVideoDecoder: the WebM writer and the PNG archive writer and
// reader. Any thread; registering again changes nothing.
void registerPostProcessFormats();
