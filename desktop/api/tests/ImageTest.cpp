/*
 * Exercises Image from loading to saving, with pictures small enough to compare pixel by pixel.
 * Most tests start from an Rgb value, turn it into a bitmap or a file in a temporary folder, pass
 * it through Image and compare what comes out with the start. Where Image produces a file or
 * base64 text, separate decoders or ffprobe usually judge it, so that an error shared by Image's
 * reader and writer can't hide. The remaining tests pin result codes, the null state and the
 * moment at which a shared bitmap is deleted.
 */
#include "tessaline/Image.h"
#include "tessaline/Variant.h"

#include "support/TestTools.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <sstream>

using Tessaline::Error;
using Tessaline::Image;
using namespace TessalineTest;

namespace {

// 3 × 2 has rows that need padding in every bit depth.
Rgb samplePicture()
{
    Rgb picture;
    picture.width = 3;
    picture.height = 2;
    // One 0xRRGGBB value per pixel, row after row from the top. All but the last use full or empty
    // channels; 0x808040 adds middle values.
    picture.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808040};
    return picture;
}

// Copies the values into a vector of unsigned int, the element type createBitmap reads. The
// returned Image is the bitmap's holder, so the caller has no handle to delete.
Image imageOf(const Rgb &picture)
{
    std::vector<unsigned int> pixels(picture.pixels.begin(), picture.pixels.end());
    return Image(Tessaline::createBitmap(picture.width, picture.height, pixels.data()));
}

// Reads the pixels back through the bitmap handle. Without pixel memory the vector stays empty, so
// a comparison with a real picture fails instead of reading through null.
Rgb pixelsOf(const Image &image)
{
    Rgb out;
    out.width = image.width();
    out.height = image.height();
    const unsigned int *pixels = Tessaline::bitmapPixels(image.asHBITMAP());
    if (pixels)
        out.pixels.assign(pixels, pixels + size_t(out.width) * out.height);
    return out;
}

// Lines of 64 characters (the last may be shorter), each ended by CR LF.
void expectBase64Lines(const std::string &text)
{
    // A failed ASSERT returns from this helper alone; the calling test runs on with the failure
    // recorded.
    ASSERT_FALSE(text.empty());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const size_t length = end - start;
        // More text after this CR LF means the line isn't the last and must be full: 130
        // characters have to come as 64, 64 and 2.
        if (end + 2 < text.size())
            EXPECT_EQ(length, 64u);
        else
            EXPECT_LE(length, 64u);
        // The first line feed from the start of the line must be the one right after the carriage
        // return at end.
        EXPECT_EQ(text.find('\n', start), end + 1) << "no bare line feed";
        start = end + 2;
    }
}

} // namespace

// Runs one picture through three depths in both row orders. Rows read in the wrong order would
// swap the two halves of the pixel list, and padding taken for pixels would shift the second row.
TEST(Image, BitmapFilesBecomeBase64PngOfTheSamePixels)
{
    struct Case {
        int bitsPerPixel;
        bool topDown;
    };
    const Case cases[] = {{24, false}, {24, true}, {32, false}, {32, true}, {8, false}, {8, true}};
    const Rgb picture = samplePicture();
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bitsPerPixel) + (c.topDown ? " bits top-down" : " bits bottom-up"));
        const std::string path = dir.path("picture.bmp");
        writeFile(path, makeBmp(picture, c.bitsPerPixel, c.topDown));

        Image image;
        ASSERT_EQ(image.load(text(path)), Tessaline::NoError);
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.height(), 2);

        const std::string base64 = utf8(image.toBase64());
        expectBase64Lines(base64);
        // With position 0, rfind can match at the start and nowhere else, which makes this a
        // prefix test.
        EXPECT_EQ(base64.rfind("iVBORw0KGgo", 0), 0u) << "starts with the PNG signature";
        Rgb decoded;
        std::string error;
        ASSERT_TRUE(decodeBase64Png(base64, decoded, &error)) << error;
        EXPECT_EQ(decoded.width, picture.width);
        EXPECT_EQ(decoded.height, picture.height);
        EXPECT_EQ(decoded.pixels, picture.pixels);
    }
}

// Uses channels that are either full or empty, so nothing is lost in the narrower fields. A full
// field has to become 255: a five-bit 31 merely shifted left by three would give 248.
TEST(Image, SixteenBitFieldsScaleToEightBitChannels)
{
    Rgb picture;
    picture.width = 2;
    picture.height = 1;
    picture.pixels = {0xFFFFFF, 0xFF0000};
    TempDir dir;
    writeFile(dir.path("p.bmp"), makeBmp(picture, 16, false));
    Image image;
    ASSERT_EQ(image.load(text(dir.path("p.bmp"))), Tessaline::NoError);
    EXPECT_EQ(pixelsOf(image).pixels, picture.pixels);
}

TEST(Image, LoadFailuresLeaveTheImageAsItWas)
{
    TempDir dir;
    std::vector<uint8_t> truncated = makeBmp(samplePicture(), 24, false);
    // Three pixels of 24 bits take 9 bytes plus 3 of padding, so cutting 4 bytes reaches past the
    // padding into colour data.
    truncated.resize(truncated.size() - 4);
    writeFile(dir.path("truncated.bmp"), truncated);
    std::vector<uint8_t> hugeHeader = makeBmp(samplePicture(), 24, false);
    // The width is stored with its low byte first, so 0x7F in the last place keeps the signed
    // number positive.
    hugeHeader[18] = 0xFF; hugeHeader[19] = 0xFF; hugeHeader[20] = 0xFF; hugeHeader[21] = 0x7F; // width 2^31-1
    writeFile(dir.path("huge.bmp"), hugeHeader);
    // The PNG signature followed by an IHDR chunk that announces 13 bytes and ends before the
    // first of them.
    std::vector<uint8_t> badPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    writeFile(dir.path("cut.png"), badPng);
    writeFile(dir.path("text.png"), std::string("this is not a picture"));
    writeFile(dir.path("empty.jpg"), std::string());

    struct Case {
        const char *name;
        Error expected;
    };
    const Case cases[] = {
        {"missing.png", Tessaline::FileNotFound},     {"missing-folder/x.bmp", Tessaline::FileNotFound},
        {"truncated.bmp", Tessaline::OperationFailed}, {"cut.png", Tessaline::OperationFailed},
        {"text.png", Tessaline::OperationFailed},      {"empty.jpg", Tessaline::OperationFailed},
        {"", Tessaline::OperationFailed} /* the folder itself */,
    };
    const Rgb picture = samplePicture();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts with an image that already holds a bitmap. Comparing the handle as
        // well as the pixels also catches a load that swaps in an equal copy.
        Image image = imageOf(picture);
        const Tessaline::BitmapHandle before = image.asHBITMAP();
        EXPECT_EQ(image.load(text(dir.path(c.name))), c.expected);
        EXPECT_EQ(image.asHBITMAP(), before);
        EXPECT_EQ(pixelsOf(image).pixels, picture.pixels);
    }
    Image image;
    const Error huge = image.load(text(dir.path("huge.bmp")));
    // Both codes count as a refusal of the size. The image starts out null here and must still be
    // null afterwards.
    EXPECT_TRUE(huge == Tessaline::OutOfMemory || huge == Tessaline::OperationFailed) << huge;
    EXPECT_TRUE(image.isNull());
}

// The last extension picks the format whatever its case, so "g.png.txt" is refused although it
// contains ".png". A good extension in a missing folder fails with a different code than a bad
// extension.
TEST(Image, SavePathsGiveTheirResultCodes)
{
    TempDir dir;
    struct Case {
        const char *name;
        Error expected;
        const char *codec; // what ffprobe must find, or null when no file may appear
    };
    const Case cases[] = {
        {"a.png", Tessaline::NoError, "png"},
        {"b.PNG", Tessaline::NoError, "png"},
        {"c.jpg", Tessaline::NoError, "mjpeg"},
        {"d.JPG", Tessaline::NoError, "mjpeg"},
        {"e.jpeg", Tessaline::NoError, "mjpeg"},
        {"f.bmp", Tessaline::InvalidArgument, nullptr},
        {"no-extension", Tessaline::InvalidArgument, nullptr},
        {"g.png.txt", Tessaline::InvalidArgument, nullptr},
        {"missing-folder/h.png", Tessaline::OperationFailed, nullptr},
    };
    const Image image = imageOf(samplePicture());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(c.name);
        EXPECT_EQ(image.save(text(path)), c.expected);
        // A refused save must not leave a file behind, and with no file there is nothing for
        // ffprobe to examine.
        if (!c.codec) {
            EXPECT_FALSE(fileExists(path));
            continue;
        }
        int status = 0;
        const std::string codec =
            run("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + quoted(path), &status);
        EXPECT_EQ(status, 0);
        // ffprobe prints the codec, width and height on one line, for example "png,3,2", so this
        // checks the size too.
        EXPECT_EQ(codec, std::string(c.codec) + ",3,2\n");
    }
    // The name is a valid one, so the result comes from the image being null.
    EXPECT_EQ(Image().save(text(dir.path("null.png"))), Tessaline::InvalidState);
    EXPECT_FALSE(fileExists(dir.path("null.png")));
}

// PNG has to return the exact values. JPEG is lossy, so the picture is one flat colour without
// edges, and its channels are compared within a tolerance of 4.
TEST(Image, SavedPngAndJpegReadBackWithTheirPixels)
{
    TempDir dir;
    Rgb flat;
    flat.width = 16;
    flat.height = 8;
    flat.pixels.assign(size_t(16) * 8, 0x3366CC);
    const Image image = imageOf(flat);

    ASSERT_EQ(image.save(text(dir.path("x.png"))), Tessaline::NoError);
    Rgb png;
    ASSERT_TRUE(decodeWithFfmpeg(dir.path("x.png"), png));
    EXPECT_EQ(png.pixels, flat.pixels);

    ASSERT_EQ(image.save(text(dir.path("x.jpg"))), Tessaline::NoError);
    Image reloaded;
    ASSERT_EQ(reloaded.load(text(dir.path("x.jpg"))), Tessaline::NoError);
    EXPECT_EQ(reloaded.width(), 16);
    EXPECT_EQ(reloaded.height(), 8);
    // A lossy copy of a flat colour stays within a few steps per channel.
    for (unsigned int p : pixelsOf(reloaded).pixels) {
        // Shifts bind tighter than &, so this takes bits 16 to 23, the red channel.
        EXPECT_NEAR(int(p >> 16 & 0xFF), 0x33, 4);
        EXPECT_NEAR(int(p >> 8 & 0xFF), 0x66, 4);
        EXPECT_NEAR(int(p & 0xFF), 0xCC, 4);
    }
}

TEST(Image, TransparentPngIsLaidOverWhite)
{
    // Written with libpng directly: RGBA, left pixel fully transparent,
    // right one half-transparent black.
    TempDir dir;
    const uint8_t rgba[] = {255, 0, 0, 0, 0, 0, 0, 128};
    png_image out;
    // libpng wants the structure zeroed before its version and the picture's fields are set.
    std::memset(&out, 0, sizeof out);
    out.version = PNG_IMAGE_VERSION;
    out.width = 2;
    out.height = 1;
    out.format = PNG_FORMAT_RGBA;
    // The zero after the pixels is the row stride and tells libpng that the rows are packed
    // without gaps.
    ASSERT_TRUE(png_image_write_to_file(&out, dir.path("alpha.png").c_str(), 0, rgba, 0, nullptr));

    Image image;
    ASSERT_EQ(image.load(text(dir.path("alpha.png"))), Tessaline::NoError);
    const Rgb pixels = pixelsOf(image);
    // The red under zero alpha must not show. For the second pixel, black at alpha 128 leaves 255
    // - 128 = 127 of the white.
    EXPECT_EQ(pixels.pixels[0], 0xFFFFFFu);
    const unsigned grey = pixels.pixels[1] & 0xFF;
    EXPECT_NEAR(int(grey), 127, 3);
    EXPECT_EQ(pixels.pixels[1], grey << 16 | grey << 8 | grey);
}

TEST(Image, CopiesShareTheBitmapUntilTheLastLetsGo)
{
    const Tessaline::BitmapHandle bitmap = Tessaline::createBitmap(2, 2, nullptr);
    // Allocated with new so that the first holder can be destroyed while its copies live on.
    auto *first = new Image(bitmap);
    Image second(*first);
    Image third;
    third = second;
    EXPECT_EQ(second.asHBITMAP(), bitmap);
    EXPECT_EQ(third.asHBITMAP(), bitmap);

    delete first;
    // The size query, called without places for the results, serves as a probe for whether the
    // handle still names a bitmap.
    EXPECT_TRUE(Tessaline::getBitmapSize(bitmap, nullptr, nullptr)) << "still held by two";
    second = Image();
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(second.width(), 0);
    EXPECT_TRUE(Tessaline::getBitmapSize(bitmap, nullptr, nullptr));
    third = Image();
    EXPECT_FALSE(Tessaline::getBitmapSize(bitmap, nullptr, nullptr)) << "the last image deleted it";

    // Two images made from one handle count as two holders.
    const Tessaline::BitmapHandle again = Tessaline::createBitmap(1, 1, nullptr);
    {
        Image a(again);
        // b is destroyed before a and must leave the bitmap to it, so holders are counted per
        // handle, not just along a chain of copies.
        Image b(again);
    }
    EXPECT_FALSE(Tessaline::getBitmapSize(again, nullptr, nullptr));
}

TEST(Image, HandleThatIsNoBitmapGivesNullImage)
{
    int notABitmap = 0;
    // A non-null address that createBitmap did not return, which the constructor has to recognise.
    const Image fromForeign(reinterpret_cast<Tessaline::BitmapHandle>(&notABitmap));
    EXPECT_TRUE(fromForeign.isNull());
    EXPECT_EQ(fromForeign.width(), 0);
    const Image fromNull(nullptr);
    EXPECT_TRUE(fromNull.isNull());
    EXPECT_TRUE(fromNull.toBase64().isEmpty());
    EXPECT_EQ(Tessaline::createBitmap(0, 5, nullptr), nullptr);
}

TEST(Image, OnePixelBase64IsACompletePngFile)
{
    // Three different channel values, so swapped channels would show.
    const unsigned int pixel = 0x123456;
    const Image image(Tessaline::createBitmap(1, 1, &pixel));
    const std::string base64 = utf8(image.toBase64());
    expectBase64Lines(base64);
    Rgb decoded;
    std::string error;
    ASSERT_TRUE(decodeBase64Png(base64, decoded, &error)) << error;
    EXPECT_EQ(decoded.pixels, std::vector<uint32_t>{0x123456});
}

TEST(Image, VariantLoadsAPictureNamedByItsText)
{
    TempDir dir;
    writeFile(dir.path("p.bmp"), makeBmp(samplePicture(), 24, false));
    const Image loaded = Tessaline::Variant(text(dir.path("p.bmp"))).toImage();
    EXPECT_EQ(loaded.width(), 3);
    // Neither a missing file nor a number has a way to report an error here; both come back as a
    // null image.
    EXPECT_TRUE(Tessaline::Variant(text(dir.path("none.bmp"))).toImage().isNull());
    EXPECT_TRUE(Tessaline::Variant(5).toImage().isNull());

    const Tessaline::Variant held(loaded);
    EXPECT_EQ(held.toImage().asHBITMAP(), loaded.asHBITMAP()) << "a shared copy";
}
