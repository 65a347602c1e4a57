/*
 * Works in two layers. decodeRgb and encodeRgb talk to libjpeg using plain pointers and turn its
 * errors into a Step; decode and encode convert between packed RGB bytes and Pixels, catch
 * allocation exceptions and free the buffers the inner layer hands them. Keeping the containers in
 * the outer layer is what makes the jump out of a library error possible.
 */
#include "image/JpegCodec.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

namespace Tessaline {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// It jumps back here; the functions that call setjmp own no C++ objects
// whose destructors a jump would skip.
struct ErrorManager {
    // Must stay the first member: onError receives a pointer to it and casts that to the whole
    // ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

// Drops the library's warnings and trace messages, which could otherwise reach the host's standard
// error; a warning does not stop the work.
void silent(j_common_ptr, int) {}

// TooLarge also stands for a failed malloc, as both end as OutOfMemory.
enum class Step { Done, Failed, TooLarge };

// Decodes into rgb, allocated with malloc once the size is known.
Step decodeRgb(const uint8_t *data, size_t size, uint8_t **rgb, unsigned *width, unsigned *height)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = silent;
    *rgb = nullptr;
    // Set before the first library call, since each of them may end in onError; the jump needs a
    // valid target by then.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        // The pointer lives in the caller, not in a local variable here, so its value is still
        // defined after the jump; it is null if the error came before the allocation.
        std::free(*rgb);
        *rgb = nullptr;
        return Step::Failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // Must follow jpeg_read_header, which chooses a default output space itself. A source the
    // library cannot convert to RGB, such as CMYK, fails in jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    // Tested before jpeg_start_decompress, which allocates the working buffers for the picture.
    if (uint64_t(info.image_width) * info.image_height > Pixels::kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return Step::TooLarge;
    }
    jpeg_start_decompress(&info);
    *width = info.output_width;
    *height = info.output_height;
    const size_t stride = size_t(info.output_width) * 3;
    *rgb = static_cast<uint8_t *>(std::malloc(stride * info.output_height));
    if (!*rgb) {
        jpeg_destroy_decompress(&info);
        return Step::TooLarge;
    }
    // jpeg_read_scanlines advances output_scanline, so the counter both ends the loop and picks
    // the target row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = *rgb + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Step::Done;
}

Step encodeRgb(const uint8_t *rgb, unsigned width, unsigned height, unsigned char **out, unsigned long *outSize)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = silent;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return Step::Failed;
    }
    jpeg_create_compress(&info);
    // The caller passes a null pointer and size 0, which makes the library allocate and grow the
    // buffer itself.
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, as the defaults depend on it.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(width) * 3;
    while (info.next_scanline < info.image_height) {
        // The library's row type is not const, but the compressor only reads the row.
        JSAMPROW row = const_cast<uint8_t *>(rgb + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return Step::Done;
}

} // namespace

bool JpegCodec::isJpeg(const uint8_t *data, size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Error JpegCodec::decode(const uint8_t *data, size_t size, Pixels &out)
{
    uint8_t *rgb = nullptr;
    unsigned width = 0, height = 0;
    const Step step = decodeRgb(data, size, &rgb, &width, &height);
    // On either failure rgb is null, so returning early leaks nothing.
    if (step == Step::TooLarge)
        return OutOfMemory;
    if (step == Step::Failed)
        return OperationFailed;
    Error result = NoError;
    try {
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        out.data.resize(size_t(width) * height);
        for (size_t i = 0; i < out.data.size(); ++i)
            out.data[i] = Pixels::rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    } catch (const std::bad_alloc &) {
        result = OutOfMemory;
    }
    std::free(rgb);
    return result;
}

Error JpegCodec::encode(const Pixels &pixels, std::vector<uint8_t> &out)
{
    std::vector<uint8_t> rgb;
    if (!pixels.toRgbBytes(rgb))
        return OutOfMemory;
    // The rows are located by width and height, so pixels.data must hold width times height
    // entries.
    unsigned char *memory = nullptr;
    unsigned long size = 0;
    const Step step = encodeRgb(rgb.data(), static_cast<unsigned>(pixels.width),
                                static_cast<unsigned>(pixels.height), &memory, &size);
    Error result = step == Step::Done ? NoError : OperationFailed;
    if (result == NoError) {
        try {
            out.assign(memory, memory + size);
        } catch (const std::bad_alloc &) {
            result = OutOfMemory;
        }
    }
    std::free(memory); // jpeg_mem_dest allocates with malloc
    return result;
}

} // namespace Tessaline
