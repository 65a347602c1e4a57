#pragma once

// Makes the legacy video inputs known to createVideoDecoder: AVI files
// ("avi") and folders of numbered PNG frames ("png"). Any thread; registering
// again changes nothing.
void registerLegacyVideoInputs();
