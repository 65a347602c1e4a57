#pragma once

#include "core/ImageDecompressor.h"

#include <memory>

// Decoding of RLEImageCompressor's coding. Keeps its input buffer between
// frames; it only ever grows.
class RLEImageDecompressor : public ImageDecompressor
{
public:
    qint64 decompress(uchar *out, qint64 outSize, QIODevice *in, qint64 compressedSize) override;

private:
    std::unique_ptr<uchar[]> inputBuffer;
    qint64 inputCapacity = 0; // bytes
};
