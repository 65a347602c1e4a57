/*
 * Reads the built-in icon into memory once and decodes two of its frames into the host's bitmap
 * form.
 */
#include "LaunchIcon.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace BildaraVidorra {

namespace {

// Indexes count from 0, as jumpToImage expects, so reordering the icon's frames changes the
// button's pictures.
constexpr int SmallFrame = 7;
constexpr int LargeFrame = 5;

Bildara::BitmapSource frame(const QByteArray &icon, int index)
{
    QBuffer buffer;
    buffer.setData(icon);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    if (!reader.jumpToImage(index))
        return {};
    // A failed read gives a null image that stays null through the conversion, so one check covers
    // both. The 32-bit format is what allows rows to be copied as QRgb values below.
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    Bildara::BitmapSource source;
    source.width = image.width();
    source.height = image.height();
    source.pixels.reserve(std::size_t(source.width) * std::size_t(source.height));
    for (int row = 0; row < image.height(); ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        source.pixels.insert(source.pixels.end(), line, line + image.width());
    }
    return source;
}

} // namespace

LaunchIcon LoadLaunchIcon()
{
    // The icon is written into memory first and decoded from there, as the
    // host's own resource streams are.
    QFile file(QStringLiteral(":/bildaratessaline/Tessaline.ico"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray icon = file.readAll();
    return {frame(icon, SmallFrame), frame(icon, LargeFrame)};
}

} // namespace BildaraVidorra
