#pragma once

#include <QByteArray>

#include <limits>
#include <QtGlobal>

// The 40-byte frame format of a video stream in an AVI file ("strf"), read
// field by field in little-endian. A positive height means the
// rows are stored bottom-up, a negative one top-down. A plain value.
struct BitmapInfoHeader
{
    static constexpr int Size = 40;
    // biCompression of uncompressed RGB rows.
    static constexpr quint32 UncompressedRgb = 0;

    quint32 biSize = 0;
    qint32 biWidth = 0;
    qint32 biHeight = 0;
    quint16 biPlanes = 0;
    quint16 biBitCount = 0;
    quint32 biCompression = 0;
    quint32 biSizeImage = 0;
    qint32 biXPelsPerMeter = 0;
    qint32 biYPelsPerMeter = 0;
    quint32 biClrUsed = 0;
    quint32 biClrImportant = 0;

    // The first 40 bytes of a stream format; false when there are fewer or
    // biSize says less. What follows them (a palette, a larger header) is not
    // read.
    static bool fromBytes(const QByteArray &bytes, BitmapInfoHeader *header);

    bool isTopDown() const { return biHeight < 0; }
    qint64 rowCount() const { return biHeight < 0 ? -qint64(biHeight) : qint64(biHeight); }
    // Bytes per stored row of uncompressed RGB: rows are padded to 4 bytes.
    qint64 rowStride() const { return ((qint64(biWidth) * biBitCount + 31) / 32) * 4; }
    // Bytes of a whole uncompressed frame, padding included: 0 for a width
    // that is not positive, the largest qint64 when the header's sizes would
    // overflow it (neither is a frame anyone can read).
    qint64 paddedImageBytes() const
    {
        const qint64 stride = rowStride();
        const qint64 rows = rowCount();
        if (stride <= 0)
            return 0;
        if (rows > std::numeric_limits<qint64>::max() / stride)
            return std::numeric_limits<qint64>::max();
        return stride * rows;
    }
};
