// The post-processor's sound file as a suspended run left it: whether it
// ends with a finished Ogg stream decides whether a resumed run may chain
// its own stream behind it.
#include "FuzzSupport.h"

#include "postprocess/OggStreamCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)endsWithFinishedOggStream(FuzzSupport::writeFile(QStringLiteral("sound.ogg"), data, size));
    return 0;
}
