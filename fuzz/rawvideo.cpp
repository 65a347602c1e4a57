// The raw video file as the capture left it (or as anything else left it).
// The header's signature and stored size are made to fit the input, as a
// writer that signs whatever it wrote would: otherwise nearly every input
// stops at the signature check and the decoder behind it is never reached.
// Frames of any size the reader accepts are decoded: what the reader takes
// for a frame is bounded by the memory limit scripts/fuzz gives libFuzzer.
#include "FuzzSupport.h"

#include "core/RawVideoHeader.h"
#include "core/VideoDecoderRleDiff.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes = FuzzSupport::bytes(data, size);
    if (bytes.size() >= RawVideoHeader::Size) {
        RawVideoHeader header;
        header.setData(bytes.left(RawVideoHeader::Size));
        header.setFileSize(bytes.size());
        header.setSignature(computeHeaderSignature(header));
        bytes.replace(0, RawVideoHeader::Size, header.data());
    }
    const QString path = FuzzSupport::writeFile(QStringLiteral("capture.rle"),
                                                reinterpret_cast<const uint8_t *>(bytes.constData()),
                                                size_t(bytes.size()));
    VideoDecoderRleDiff decoder(path);
    if (!decoder.isOk())
        return 0;
    // Every frame in order, then a seek back into the middle and a look-up by
    // time, as the preview does.
    for (int i = 0; i < 64 && !decoder.atEnd(); ++i) {
        QImage image;
        FrameInfo info;
        ErrorCodes::ErrorCode error = ErrorCodes::NoError;
        decoder.readNextFrame(image, info, error);
    }
    decoder.seekToFrame(decoder.frameCount() / 2);
    QImage image;
    FrameInfo info;
    ErrorCodes::ErrorCode error = ErrorCodes::NoError;
    decoder.readNextFrame(image, info, error);
    decoder.getFrame(TimeUtils::TimeCode::fromMilliseconds(300, 10), image, info, error);
    return 0;
}
