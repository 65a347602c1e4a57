// An image file a host application hands to the capture-event library
// (BMP, PNG or JPEG), loaded and encoded again as the library does.
#include "FuzzSupport.h"

#include "tessaline/Image.h"
#include "tessaline/String.h"

#include <QtEndian>

namespace {

// Pictures the library rightly accepts can take seconds to decode (a
// progressive JPEG of many scans, say); that says nothing more than a small
// one does. The size each format states up front is looked at here, in the
// target, and larger pictures are skipped.
constexpr quint64 MaxPixels = 2 * 1024 * 1024;

// The frame size of the first start-of-frame marker before the first scan,
// found as libjpeg finds markers (bytes before an 0xFF are skipped); 0 when
// there is none, and so nothing for the decoder to decode.
quint64 jpegPixels(const uint8_t *data, size_t size)
{
    size_t at = 2;
    while (at + 2 <= size) {
        if (data[at] != 0xFF || data[at + 1] == 0xFF || data[at + 1] == 0) {
            ++at;
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xDA)
            return 0;
        if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) {
            at += 2;
            continue;
        }
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (startOfFrame)
            return at + 9 <= size
                ? quint64(qFromBigEndian<quint16>(data + at + 5)) * qFromBigEndian<quint16>(data + at + 7)
                : 0;
        if (at + 4 > size)
            return 0;
        at += 2 + qFromBigEndian<quint16>(data + at + 2);
    }
    return 0;
}

bool withinBounds(const uint8_t *data, size_t size)
{
    quint64 pixels = 0;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        pixels = jpegPixels(data, size);
    else if (size >= 24 && data[0] == 0x89 && data[1] == 'P')
        pixels = quint64(qFromBigEndian<quint32>(data + 16)) * qFromBigEndian<quint32>(data + 20);
    else if (size >= 26 && data[0] == 'B' && data[1] == 'M')
        pixels = quint64(qAbs(qint64(qFromLittleEndian<qint32>(data + 18))))
            * quint64(qAbs(qint64(qFromLittleEndian<qint32>(data + 22))));
    return pixels <= MaxPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!withinBounds(data, size))
        return 0;
    const QString path = FuzzSupport::writeFile(QStringLiteral("picture"), data, size);
    Tessaline::Image image;
    if (image.load(Tessaline::String(reinterpret_cast<const wchar_t *>(path.toStdWString().c_str()))) == 0) {
        (void)image.width();
        (void)image.toBase64();
    }
    return 0;
}
