/*
 * Gives tests the means to make files, run outside programs and turn pictures into comparable
 * pixels. Commands pass through run(), which hands them to the shell, so paths placed in them are
 * wrapped by quoted() first. The Python and Base64 helpers keep their input files in a TempDir
 * that lasts until the call has its result. Both decoders end in the same packed Rgb form that
 * makeBmp() takes as its source, so a picture can be compared pixel by pixel after a round trip.
 */
#include "support/TestTools.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace TessalineTest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaline-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the writable buffer, and pattern holds
    // the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error_code remove_all reports failure instead of throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Takes each wide character as a whole code point, without joining surrogate pairs, and stops at
// the first null. For example U+20AC falls in the three-byte branch and gives E2 82 AC.
std::string utf8(const Tessaline::String &value)
{
    std::string out;
    for (const wchar_t *p = value; *p; ++p) {
        const char32_t c = static_cast<char32_t>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Widens byte by byte without decoding, so it reverses utf8() for ASCII only.
Tessaline::String text(const std::string &utf8Text)
{
    // Test texts are ASCII or built with explicit code points elsewhere.
    std::wstring wide(utf8Text.begin(), utf8Text.end());
    return Tessaline::String(wide.c_str());
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool fileExists(const std::string &path) { return std::filesystem::exists(path); }

// Standard error is captured only when the command itself redirects it. The exit code is -1 when
// the pipe cannot be opened or the command did not exit normally, such as when a signal ended it.
std::string run(const std::string &command, int *exitCode)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (exitCode)
            *exitCode = -1;
        return output;
    }
    std::array<char, 4096> chunk;
    size_t n;
    // Appending by count keeps null bytes, which the raw frames read by decodeWithFfmpeg()
    // contain.
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), n);
    const int status = pclose(pipe);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Nothing is special to the shell inside single quotes except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string &argument)
{
    std::string out = "'";
    for (char c : argument)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {

// Debian's interpreter when present: a version manager's shim in PATH can
// take seconds per start.
std::string pythonProgram()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace

std::string python(const std::string &script, const std::string &xml, int *exitCode)
{
    TempDir dir;
    writeFile(dir.path("script.py"), script);
    writeFile(dir.path("input.xml"), xml);
    return run(pythonProgram() + " " + quoted(dir.path("script.py")) + " " + quoted(dir.path("input.xml")) + " 2>&1", exitCode);
}

namespace {

bool decodePngFile(const std::string &path, Rgb &out, std::string *error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error)
            *error = image.message;
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it: three
    // bytes per pixel here. The row stride of 0 passed below means rows without padding, so pixel
    // i starts at byte 3 * i.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        if (error)
            *error = image.message;
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(size_t(out.width) * out.height);
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return true;
}

} // namespace

bool decodeBase64Png(const std::string &base64, Rgb &out, std::string *error)
{
    TempDir dir;
    writeFile(dir.path("text.b64"), base64);
    int status = 0;
    // Standard error is merged in so that a Python traceback can become the caller's error text.
    const std::string message = run(pythonProgram() + " -c " +
                                        quoted("import base64,sys; data=open(sys.argv[1],'rb').read(); "
                                               "open(sys.argv[2],'wb').write(base64.b64decode(data))") +
                                        " " + quoted(dir.path("text.b64")) + " " + quoted(dir.path("out.png")) + " 2>&1",
                                    &status);
    if (status != 0) {
        if (error)
            *error = message;
        return false;
    }
    return decodePngFile(dir.path("out.png"), out, error);
}

bool decodeWithFfmpeg(const std::string &path, Rgb &out)
{
    int status = 0;
    const std::string size = run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
                                     quoted(path),
                                 &status);
    // ffprobe prints a line such as "640,480". The size goes straight into out, so out may be
    // changed even when the result is false.
    if (status != 0 || std::sscanf(size.c_str(), "%d,%d", &out.width, &out.height) != 2)
        return false;
    // Standard error stays out of this output, since extra text would mix with the pixel bytes. A
    // 640 by 480 picture must give exactly 921600 bytes.
    const std::string raw =
        run("ffmpeg -v error -i " + quoted(path) + " -f rawvideo -pix_fmt rgb24 -", &status);
    if (status != 0 || raw.size() != size_t(out.width) * out.height * 3)
        return false;
    out.pixels.resize(size_t(out.width) * out.height);
    // The uint8_t casts stop a signed char of 0x80 or more from being sign-extended over the other
    // channels.
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = uint32_t(uint8_t(raw[3 * i])) << 16 | uint32_t(uint8_t(raw[3 * i + 1])) << 8 |
                        uint8_t(raw[3 * i + 2]);
    return true;
}

namespace {

// Low byte first, as bitmap files require: 0x1234 is written as 34 12.
void put16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

std::vector<uint8_t> makeBmp(const Rgb &picture, int bitsPerPixel, bool topDown)
{
    std::vector<uint32_t> palette;
    // Sorted and without duplicates, so the binary search below finds each pixel's exact index.
    // That index is one byte, so the picture may have at most 256 different colours.
    if (bitsPerPixel == 8) {
        palette = picture.pixels;
        std::sort(palette.begin(), palette.end());
        palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    }
    const bool bitfields = bitsPerPixel == 16;
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 72 bits, giving a
    // stride of 12 for 9 bytes of colour.
    const uint32_t stride = ((uint32_t(picture.width) * bitsPerPixel + 31) / 32) * 4;
    // File header, info header, three colour masks if used, and four bytes per palette entry; the
    // sum is also the offset of the pixel data.
    const uint32_t headerBytes = 14 + 40 + (bitfields ? 12 : 0) + uint32_t(palette.size()) * 4;
    const uint32_t imageBytes = stride * uint32_t(picture.height);

    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, headerBytes + imageBytes);
    put32(out, 0);
    put32(out, headerBytes);
    put32(out, 40);
    put32(out, uint32_t(picture.width));
    // A negative height marks rows stored top to bottom; a positive one means the bottom row comes
    // first.
    put32(out, uint32_t(topDown ? -picture.height : picture.height));
    put16(out, 1);
    put16(out, uint32_t(bitsPerPixel));
    // Compression 3 announces the colour masks written after the header; 0 is plain uncompressed
    // data.
    put32(out, bitfields ? 3 : 0);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, uint32_t(palette.size()));
    put32(out, 0);
    if (bitfields) {
        put32(out, 0xF800);
        put32(out, 0x07E0);
        put32(out, 0x001F);
    }
    for (uint32_t colour : palette)
        put32(out, colour); // B, G, R, 0 in little-endian order
    for (int row = 0; row < picture.height; ++row) {
        const int sourceRow = topDown ? row : picture.height - 1 - row;
        const size_t start = out.size();
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.pixels[size_t(sourceRow) * picture.width + x];
            const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
            switch (bitsPerPixel) {
            case 8:
                out.push_back(uint8_t(std::lower_bound(palette.begin(), palette.end(), p) - palette.begin()));
                break;
            case 16:
                // Drops the low bits of each channel: 0xFF8040 becomes 31, 32 and 8, packed as
                // 0xFC08.
                put16(out, uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3));
                break;
            case 24:
                out.insert(out.end(), {b, g, r});
                break;
            default:
                out.insert(out.end(), {b, g, r, 0x7F}); // the fourth byte means nothing
                break;
            }
        }
        // Fills the row with zeros up to the stride.
        out.resize(start + stride, 0);
    }
    return out;
}

} // namespace TessalineTest
