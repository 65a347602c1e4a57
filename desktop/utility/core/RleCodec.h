#pragma once

#include "core/RLEImageCompressor.h"
#include "core/RLEImageDecompressor.h"

#include <QByteArray>

class QDataStream;

// A new run-length compressor writing to out by default, or null when it
// cannot be allocated. The caller owns it.
ImageCompressor *createRleImageCompressor(QDataStream *out);

// A new run-length decompressor, or null. The caller owns it.
RLEImageDecompressor *createRleImageDecompressor();

// delta = current - previous, word by word modulo 2^32, over bytes / 4 words;
// delta is resized to bytes. Whole words, not channels: borrows cross channels.
void computeFrameDelta(const quint32 *previous, const quint32 *current, int bytes, QByteArray &delta);

// image += delta, word by word modulo 2^32, in place.
void addFrameDelta(const QByteArray &delta, quint32 *image);
