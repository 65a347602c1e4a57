/*
 * Registers the writers and readers once per process. Its once_flag is separate from the one in
 * registerLegacyVideoInputs, so calling both functions registers the two legacy readers twice.
 */
#include "postprocess/PostProcessFormats.h"

#include "postprocess/VideoDecoderPngArchive.h"
#include "postprocess/VideoDecoderQtRawPNG.h"
#include "postprocess/VideoDecoderVFW.h"
#include "postprocess/VideoEncoderPngArchive.h"
#include "postprocess/VideoEncoderVPX.h"

#include <mutex>

void registerPostProcessFormats()
{
    static std::once_flag once;
    std::call_once(once, [] {
        VideoEncoderVPX::registerFormat();
        VideoEncoderPngArchive::registerFormat();
        VideoDecoderPngArchive::registerFormat();
        VideoDecoderVFW::registerFormat();
        VideoDecoderQtRawPNG::registerFormat();
    });
}
