#pragma once

#include "tessaline/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TessalineTest {

// A fresh folder under the temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const { return m_path + "/" + name; }
    const std::string &root() const { return m_path; }

private:
    std::string m_path;
};

std::string utf8(const Tessaline::String &text);
Tessaline::String text(const std::string &utf8Text);

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes);
void writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);

// Runs a shell command; gives its standard output and sets exitCode.
std::string run(const std::string &command, int *exitCode = nullptr);
std::string quoted(const std::string &argument);

// Runs a python3 script with the XML text in the file named by sys.argv[1]
// and gives what it prints; exitCode is non-zero when python fails (for
// example when the XML is not well-formed).
std::string python(const std::string &script, const std::string &xml, int *exitCode = nullptr);

// An RGB picture: pixels as 0xRRGGBB, rows top to bottom.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// Decodes Base64 text with python3 and the PNG inside it with libpng.
bool decodeBase64Png(const std::string &base64, Rgb &out, std::string *error);
// Decodes a PNG or JPEG file with ffmpeg.
bool decodeWithFfmpeg(const std::string &path, Rgb &out);

// A Windows bitmap file built field by field: 24 or 32 bits per pixel
// uncompressed, 8 bits with a palette of the picture's colours, or 16 bits
// with 5-6-5 bit fields.
std::vector<uint8_t> makeBmp(const Rgb &picture, int bitsPerPixel, bool topDown);

} // namespace TessalineTest
