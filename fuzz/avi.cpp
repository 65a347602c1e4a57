// An AVI file handed to the post-processor as its video input.
#include "FuzzSupport.h"

#include "postprocess/VideoDecoderVFW.h"

#include <QImage>

// Stores the input as a file, queries the decoder opened on it, then reads frames in order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(QStringLiteral("input.avi"), data, size);
    VideoDecoderVFW decoder(path);
    (void)decoder.frameRate();
    (void)decoder.duration();
    (void)decoder.frameSize();
    // A failed read does not end the loop; only atEnd() or the sixteenth pass does.
    for (int i = 0; i < 16 && !decoder.atEnd(); ++i) {
        QImage image;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decoder.readFrame(image, &error);
    }
    return 0;
}
