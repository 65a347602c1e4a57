#pragma once

#include <QtGlobal>

class QIODevice;

// Decodes coded frame words from a device. Owned by one reader; not shared
// between threads.
class ImageDecompressor
{
public:
    ImageDecompressor() = default;

    // Reads compressedSize coded bytes from in and writes the decoded words
    // to out, at most outSize bytes. Returns the number of bytes written.
    virtual qint64 decompress(uchar *out, qint64 outSize, QIODevice *in, qint64 compressedSize) = 0;
    virtual ~ImageDecompressor() = default;

    ImageDecompressor(const ImageDecompressor &) = delete;
    ImageDecompressor &operator=(const ImageDecompressor &) = delete;
};
