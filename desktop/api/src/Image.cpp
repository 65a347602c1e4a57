/*
 * Holds a counted reference to a platform bitmap together with its size, and converts it from and
 * to picture files and text. Copies share the bitmap: assign retains it, clear releases it, and
 * constructors, assignment and destructor all go through these two. Loading picks the decoder by
 * the file's content, while saving picks the encoder by the file's extension. Both pass through a
 * Pixels buffer in memory, so a failed step leaves the image unchanged.
 */
#include "tessaline/Image.h"

#include "BitmapReferences.h"
#include "TextCodec.h"
#include "image/Base64.h"
#include "image/BmpCodec.h"
#include "image/JpegCodec.h"
#include "image/PngCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline {

namespace {

// Larger files cannot hold a picture within the pixel limit.
constexpr off_t kMaxFileBytes = off_t(1) << 30;

Error readFile(const std::string &path, std::vector<uint8_t> &out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? FileNotFound : OperationFailed;
    struct stat status;
    Error result = NoError;
    // Directories, pipes and devices are turned away here, because their reported size does not
    // tell how much there is to read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        result = OperationFailed;
    } else if (status.st_size > kMaxFileBytes) {
        result = OutOfMemory;
    } else {
        // Catching inside this block lets a failed allocation still reach the close below.
        try {
            out.resize(static_cast<size_t>(status.st_size));
            size_t done = 0;
            // read may deliver less than asked, so the loop continues at done; an interrupted call
            // is repeated, and end of file or an error stops it.
            while (done < out.size()) {
                const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            // Cuts the buffer to what arrived, for instance when the file shrank after its size
            // was taken, so that no zero filling reaches a decoder.
            out.resize(done);
        } catch (const std::bad_alloc &) {
            result = OutOfMemory;
        }
    }
    ::close(fd);
    return result;
}

Error writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return OperationFailed;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // A delayed write error may show up only when closing, so a failed close counts as a failed
    // write.
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        // A cut-off picture is worse than none.
        ::unlink(path.c_str());
        return OperationFailed;
    }
    return NoError;
}

enum class Format { Unsupported, Png, Jpeg };

// Looks at the text after the last dot, ignoring ASCII case: "Shot.JPG" gives Jpeg, "a.png.bak"
// gives Unsupported, and so does a name without a dot.
Format formatForPath(const std::string &path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return Format::Unsupported;
    std::string extension = path.substr(dot + 1);
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (extension == "png")
        return Format::Png;
    if (extension == "jpg" || extension == "jpeg")
        return Format::Jpeg;
    return Format::Unsupported;
}

// Copies the pixels of a bitmap the image holds.
Error pixelsOf(BitmapHandle bitmap, int width, int height, Pixels &out)
{
    const unsigned int *data = bitmapPixels(bitmap);
    if (!data)
        return OperationFailed;
    try {
        out.width = width;
        out.height = height;
        // Widening before the multiplication keeps a large picture from overflowing int. The
        // source must hold width times height values with no padding between rows.
        out.data.assign(data, data + size_t(width) * size_t(height));
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
    return NoError;
}

} // namespace

Image::Image() = default;

Image::Image(const Image &other) { assign(other); }

Image::Image(BitmapHandle bitmap) { assign(bitmap); }

Image::~Image() { clear(); }

Image &Image::operator=(const Image &other)
{
    assign(other);
    return *this;
}

void Image::assign(const Image &other)
{
    // Without this test, clear would drop the bitmap and zero the very fields about to be copied.
    if (this == &other)
        return;
    clear();
    m_width = other.m_width;
    m_height = other.m_height;
    m_bitmap = other.m_bitmap;
    if (m_bitmap)
        BitmapReferences::instance().retain(m_bitmap);
}

// A handle whose size cannot be read leaves the image null; the previous bitmap has been released
// by then.
void Image::assign(BitmapHandle bitmap)
{
    clear();
    int width = 0, height = 0;
    if (!getBitmapSize(bitmap, &width, &height))
        return;
    m_width = width;
    m_height = height;
    m_bitmap = bitmap;
    BitmapReferences::instance().retain(bitmap);
}

// Resetting the handle makes a second call harmless, so the destructor can run after an explicit
// clear without releasing twice.
void Image::clear()
{
    if (m_bitmap)
        BitmapReferences::instance().release(m_bitmap);
    m_width = 0;
    m_height = 0;
    m_bitmap = nullptr;
}

int Image::width() const { return m_width; }
int Image::height() const { return m_height; }
BitmapHandle Image::asHBITMAP() const { return m_bitmap; }
bool Image::isNull() const { return m_bitmap == nullptr; }

// The extension plays no part: a PNG named "x.jpg" still loads. Content no codec recognises gives
// OperationFailed. The current bitmap is replaced only at the end, so it survives a failure before
// that.
Error Image::load(const String &path)
{
    std::vector<uint8_t> bytes;
    if (const Error error = readFile(TextCodec::toUtf8(path), bytes))
        return error;
    Pixels pixels;
    Error error = OperationFailed;
    if (BmpCodec::isBmp(bytes.data(), bytes.size()))
        error = BmpCodec::decode(bytes.data(), bytes.size(), pixels);
    else if (PngCodec::isPng(bytes.data(), bytes.size()))
        error = PngCodec::decode(bytes.data(), bytes.size(), pixels);
    else if (JpegCodec::isJpeg(bytes.data(), bytes.size()))
        error = JpegCodec::decode(bytes.data(), bytes.size(), pixels);
    if (error)
        return error;
    BitmapHandle bitmap = createBitmap(pixels.width, pixels.height, pixels.data.data());
    if (!bitmap)
        return OutOfMemory;
    assign(bitmap);
    return NoError;
}

// The extension is checked before any pixels are copied, and encoding finishes in memory before
// the file is opened, so a failure in either leaves an existing file untouched.
Error Image::save(const String &path) const
{
    if (isNull())
        return InvalidState;
    const std::string file = TextCodec::toUtf8(path);
    const Format format = formatForPath(file);
    if (format == Format::Unsupported)
        return InvalidArgument;
    Pixels pixels;
    if (const Error error = pixelsOf(m_bitmap, m_width, m_height, pixels))
        return error;
    std::vector<uint8_t> bytes;
    const Error error = format == Format::Png ? PngCodec::encode(pixels, bytes) : JpegCodec::encode(pixels, bytes);
    if (error)
        return error;
    return writeFile(file, bytes);
}

// Encodes as PNG whatever the image was loaded from. A null image and a failed conversion both
// give an empty string.
String Image::toBase64() const
{
    if (isNull())
        return String();
    Pixels pixels;
    std::vector<uint8_t> png;
    if (pixelsOf(m_bitmap, m_width, m_height, pixels) || PngCodec::encode(pixels, png))
        return String();
    const std::string text = Base64::encodeLines(png.data(), png.size());
    // Base64 is ASCII: each character is one UTF-16 code unit.
    std::u16string wide(text.begin(), text.end());
    // No length is passed, so the text relies on the terminating NUL that c_str supplies; the cast
    // joins two 16-bit code unit types.
    return String(reinterpret_cast<const unsigned short *>(wide.c_str()));
}

} // namespace Tessaline
