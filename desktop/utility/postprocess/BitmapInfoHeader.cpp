/*
 * Reads the fixed fields of a frame format at hard-coded little-endian offsets, so neither struct
 * padding nor the machine's byte order affects the result.
 */
#include "postprocess/BitmapInfoHeader.h"

#include <QtEndian>

bool BitmapInfoHeader::fromBytes(const QByteArray &bytes, BitmapInfoHeader *header)
{
    if (bytes.size() < Size)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    // Filled locally and copied out only after biSize passes, so a false return leaves the
    // caller's header untouched.
    BitmapInfoHeader h;
    h.biSize = qFromLittleEndian<quint32>(p);
    h.biWidth = qFromLittleEndian<qint32>(p + 4);
    h.biHeight = qFromLittleEndian<qint32>(p + 8);
    h.biPlanes = qFromLittleEndian<quint16>(p + 12);
    h.biBitCount = qFromLittleEndian<quint16>(p + 14);
    h.biCompression = qFromLittleEndian<quint32>(p + 16);
    h.biSizeImage = qFromLittleEndian<quint32>(p + 20);
    h.biXPelsPerMeter = qFromLittleEndian<qint32>(p + 24);
    h.biYPelsPerMeter = qFromLittleEndian<qint32>(p + 28);
    h.biClrUsed = qFromLittleEndian<quint32>(p + 32);
    h.biClrImportant = qFromLittleEndian<quint32>(p + 36);
    if (h.biSize < quint32(Size))
        return false;
    *header = h;
    return true;
}
