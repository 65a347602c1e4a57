/*
 * Copies uncompressed 24- or 32-bit bitmap frames into 24-bit ones of the same size, reversing the
 * rows when the two formats order them differently. The query judges a format pair without storing
 * it. Begin repeats that check and keeps both headers, which decompress needs until end clears the
 * flag.
 */
#include "postprocess/UncompressedRgbDecompressor.h"

#include <cstring>

namespace {

// Large enough for any screen, small enough that a damaged header cannot ask
// for gigabytes.
constexpr qint64 MaxDimension = 16384;

} // namespace

int UncompressedRgbDecompressor::decompressQuery(const BitmapInfoHeader &input, const BitmapInfoHeader &output)
{
    if (input.biCompression != BitmapInfoHeader::UncompressedRgb
        || (input.biBitCount != 24 && input.biBitCount != 32) || input.biPlanes != 1)
        return BadFormat;
    if (input.biWidth <= 0 || input.biWidth > MaxDimension || input.rowCount() == 0
        || input.rowCount() > MaxDimension)
        return BadFormat;
    if (output.biCompression != BitmapInfoHeader::UncompressedRgb || output.biBitCount != 24
        || output.biWidth != input.biWidth || output.rowCount() != input.rowCount())
        return BadFormat;
    return Ok;
}

int UncompressedRgbDecompressor::decompressBegin(const BitmapInfoHeader &input, const BitmapInfoHeader &output)
{
    const int result = decompressQuery(input, output);
    // A refused pair returns before anything is stored, so an earlier successful begin stays in
    // force with its own formats.
    if (result != Ok)
        return result;
    in = input;
    out = output;
    begun = true;
    return Ok;
}

int UncompressedRgbDecompressor::decompress(const uchar *inputData, qint64 inputBytes, uchar *outputData,
                                            qint64 outputBytes)
{
    if (!begun)
        return NotBegun;
    const qint64 rows = in.rowCount();
    // Tested before the first write, so a short buffer leaves the output untouched.
    if (inputBytes < in.paddedImageBytes() || outputBytes < out.paddedImageBytes())
        return BadSize;
    const int inPixelBytes = in.biBitCount / 8;
    const bool flip = in.isTopDown() != out.isTopDown();
    for (qint64 row = 0; row < rows; ++row) {
        const uchar *src = inputData + row * in.rowStride();
        // With 3 rows and differing orders, source row 0 lands in output row 2 and row 1 stays
        // put.
        uchar *dst = outputData + (flip ? rows - 1 - row : row) * out.rowStride();
        if (inPixelBytes == 3) {
            std::memcpy(dst, src, size_t(in.biWidth) * 3);
        } else {
            // The fourth source byte is skipped and the other three keep their order.
            for (qint32 x = 0; x < in.biWidth; ++x, src += 4, dst += 3) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    return Ok;
}

int UncompressedRgbDecompressor::decompressEnd()
{
    // Read before the reset, so a second end in a row returns NotBegun.
    const bool wasBegun = begun;
    begun = false;
    return wasBegun ? Ok : NotBegun;
}
