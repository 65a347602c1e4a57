#pragma once

#include "core/ImageCompressor.h"

// Run-length coding of 32-bit words: a single word as itself, two or more
// equal words as (w, w, count - 2), little-endian, without stream framing.
class RLEImageCompressor : public ImageCompressor
{
public:
    // Longest run one token covers.
    static constexpr quint32 MaxRun = 0x1FFFFFFF;

    using ImageCompressor::ImageCompressor;
    using ImageCompressor::compress;

    qint64 compress(const uchar *data, int size, QDataStream *out) override;

    // Codes the word difference current - previous (as computeFrameDelta
    // makes it) into out without holding the whole difference: it is made in
    // small blocks while the runs are found. Same bytes as compressing the
    // difference; returns the bytes that reached out's device. The bits of
    // forced are read as set in every word of both frames (the fourth byte of
    // screen pixels, which a grab may leave undefined).
    static qint64 compressDifference(const quint32 *previous, const quint32 *current, int size, QDataStream *out,
                                     quint32 forced = 0);
    // The bytes compress gives for the words with the bits of forced set,
    // without a copy of them.
    static qint64 compressWords(const quint32 *words, int size, QDataStream *out, quint32 forced);
};
