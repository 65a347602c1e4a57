// A PNG archive (the post-processor's frame archive) read back as video.
#include "FuzzSupport.h"

#include "postprocess/VideoDecoderPngArchive.h"

#include <QImage>

// Reads the input as a frame archive, first forward for up to 16 frames, then once more after a
// seek to frame 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QString path = FuzzSupport::writeFile(QStringLiteral("frames.zip"), data, size);
    VideoDecoderPngArchive decoder(path);
    (void)decoder.duration();
    for (int i = 0; i < 16 && !decoder.atEnd(); ++i) {
        QImage image;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decoder.readFrame(image, &error);
    }
    decoder.seekToFrame(0);
    QImage image;
    // Unlike the loop, this read passes no error variable, so readFrame() also runs with a null
    // pointer there.
    decoder.readFrame(image, nullptr);
    return 0;
}
