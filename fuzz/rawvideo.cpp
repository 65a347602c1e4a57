// The raw video file as the capture left it (or as anything else left it).
#include "FuzzSupport.h"

#include "core/VideoDecoderRleDiff.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(QStringLiteral("capture.rle"), data, size);
    VideoDecoderRleDiff decoder(path);
    if (!decoder.isOk())
        return 0;
    // Every frame in order, then a seek back into the middle.
    for (int i = 0; i < 64 && !decoder.atEnd(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decoder.readNextFrame(image, info, error);
    }
    decoder.seekToFrame(decoder.frameCount() / 2);
    QImage image;
    decoder.readFrame(image, nullptr);
    return 0;
}
