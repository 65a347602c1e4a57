/*
 * Uses libpng's simplified interface, in which one png_image carries the state of a read from the
 * begin call, which parses the header, to the finish call, which delivers the pixels. An exit
 * between the two has to free the image. decode then blends the pixels in place over white, and
 * encode runs the same write call twice around one allocation.
 */
#include "image/PngCodec.h"

#include <png.h>

#include <cstring>
#include <new>

namespace Tessaline {

bool PngCodec::isPng(const uint8_t *data, size_t size)
{
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

Error PngCodec::decode(const uint8_t *data, size_t size, Pixels &out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng checks the version, and the remaining fields must be zero at the start.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return OperationFailed;
    // Refused before the buffers are sized: at the limit the RGBA copy and the result take 512 MB
    // together.
    if (uint64_t(image.width) * image.height > Pixels::kMaxPixels) {
        png_image_free(&image);
        return OutOfMemory;
    }
    // Read with alpha and blend here, in the stored sRGB values, as pictures
    // are usually shown; libpng would blend in linear light.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba;
    try {
        rgba.resize(PNG_IMAGE_SIZE(image));
        out.data.resize(size_t(image.width) * image.height);
    } catch (const std::bad_alloc &) {
        png_image_free(&image);
        return OutOfMemory;
    }
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return OperationFailed; // libpng has freed the image on failure
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // Adding 127 rounds to the nearest value: black at alpha 128 gives 32512 / 255 = 127. Alpha 0
    // gives 255 and alpha 255 returns the value unchanged.
    auto overWhite = [](unsigned value, unsigned alpha) { return (value * alpha + 255 * (255 - alpha) + 127) / 255; };
    for (size_t i = 0; i < out.data.size(); ++i) {
        const uint8_t *p = &rgba[4 * i];
        out.data[i] = Pixels::rgb(overWhite(p[0], p[3]), overWhite(p[1], p[3]), overWhite(p[2], p[3]));
    }
    return NoError;
}

Error PngCodec::encode(const Pixels &pixels, std::vector<uint8_t> &out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    if (!pixels.toRgbBytes(rgb))
        return OutOfMemory;
    // First pass measures, second writes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return OperationFailed;
    try {
        out.resize(size);
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr))
        return OperationFailed;
    // The second pass sets size to the bytes it wrote, so the vector ends with the file.
    out.resize(size);
    return NoError;
}

} // namespace Tessaline
