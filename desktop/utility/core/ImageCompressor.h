#pragma once

#include <QtGlobal>

class QDataStream;

// Codes frame words into a stream. Owned by whoever writes the frames; not
// shared between threads.
class ImageCompressor
{
public:
    explicit ImageCompressor(QDataStream *stream) : constructionStream(stream) {}

    // Codes size bytes (whole 32-bit words) into out; returns the number of
    // bytes that reached out's device.
    virtual qint64 compress(const uchar *data, int size, QDataStream *out) = 0;
    // The same into the stream given at construction.
    virtual qint64 compress(const uchar *data, int size) { return compress(data, size, constructionStream); }
    virtual ~ImageCompressor() = default;

    ImageCompressor(const ImageCompressor &) = delete;
    ImageCompressor &operator=(const ImageCompressor &) = delete;

protected:
    QDataStream *constructionStream; // not owned
};
