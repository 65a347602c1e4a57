/*
 * Registers the two legacy readers under a once_flag, so repeated or simultaneous calls register
 * them once.
 */
#include "postprocess/LegacyVideoInputs.h"

#include "postprocess/VideoDecoderQtRawPNG.h"
#include "postprocess/VideoDecoderVFW.h"

#include <mutex>

void registerLegacyVideoInputs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VideoDecoderVFW::registerFormat();
        VideoDecoderQtRawPNG::registerFormat();
    });
}
