#pragma once

#include "core/ImageDecompressor.h"

#include <cstddef>
#include <memory>

// Decoding of RLEImageCompressor's coding. Keeps its input buffer between
// frames; it only ever grows.
class RLEImageDecompressor : public ImageDecompressor
{
public:
    qint64 decompress(uchar *out, qint64 outSize, QIODevice *in, qint64 compressedSize) override;

    // Decodes a coded word difference as decompress does into outSize bytes,
    // and adds it to image word by word (modulo 2^32) only when it decodes
    // to exactly imageBytes; otherwise the image stays as it was. Returns
    // the decoded byte count, as decompress.
    qint64 decompressAdding(quint32 *image, qint64 imageBytes, qint64 outSize, QIODevice *in,
                            qint64 compressedSize);

private:
    // The coded words of one frame in inputBuffer, or null.
    const uchar *readInput(QIODevice *in, qint64 compressedSize, std::size_t &wordCount);
    // Calls literal(inputWord, outputWord, count) for each stretch copied as
    // it is and run(value, outputWord, count) for each run, up to outWords
    // decoded words; returns how many were decoded.
    template<typename Literal, typename Run>
    static std::size_t walkTokens(const uchar *words, std::size_t wordCount, std::size_t outWords, Literal literal,
                                  Run run);

    std::unique_ptr<uchar[]> inputBuffer;
    qint64 inputCapacity = 0; // bytes
};
