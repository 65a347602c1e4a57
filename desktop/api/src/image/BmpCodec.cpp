/*
 * Turns a bitmap file held in memory into top-down 0x00RRGGBB pixels. decode reads the header,
 * then the masks or the palette, and proves that the whole pixel area lies within the file before
 * it touches the output, so a refused header leaves out unchanged. A row loop then finds the place
 * of each stored row and unpacks it according to the bit depth.
 */
#include "image/BmpCodec.h"

#include <bit>
#include <new>

namespace Tessaline {

namespace {

// Values are put together byte by byte, so they may lie at any alignment and the host's byte order
// does not matter.
uint32_t u16At(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32At(const uint8_t *p) { return u16At(p) | u16At(p + 2) << 16; }
int32_t i32At(const uint8_t *p) { return static_cast<int32_t>(u32At(p)); }

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// One colour channel given by a bit mask, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;

    explicit Channel(uint32_t m) : mask(m)
    {
        if (mask) {
            // Mask 0x03E0 gives shift 5 and maximum 31, so a field of 31 becomes 255 and one of 16
            // becomes 131.
            shift = std::countr_zero(mask);
            maximum = mask >> shift;
        }
    }
    unsigned value(uint32_t pixel) const
    {
        // A zero mask leaves maximum at 0, and the division below would fail.
        if (!maximum)
            return 0;
        // A wide mask can yield a field of up to 32 bits, which times 255 no longer fits 32 bits.
        const uint64_t raw = (pixel & mask) >> shift;
        return static_cast<unsigned>(raw * 255 / maximum);
    }
};

} // namespace

bool BmpCodec::isBmp(const uint8_t *data, size_t size)
{
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

Error BmpCodec::decode(const uint8_t *data, size_t size, Pixels &out)
{
    constexpr size_t kFileHeader = 14;
    // These 26 bytes cover the file header and the shortest info header, so the offset and
    // infoSize can be read before infoSize itself is checked.
    if (!isBmp(data, size) || size < kFileHeader + 12)
        return OperationFailed;
    const uint64_t pixelOffset = u32At(data + 10);
    const uint8_t *info = data + kFileHeader;
    const uint32_t infoSize = u32At(info);
    if (infoSize < 12 || kFileHeader + uint64_t(infoSize) > size)
        return OperationFailed;

    // 64 signed bits hold both the unsigned 16-bit sizes of the short header and the signed 32-bit
    // ones, and let a height of -2147483648 be negated without overflow.
    int64_t width, height;
    uint32_t bitsPerPixel, compression = kBiRgb, coloursUsed = 0;
    bool core = infoSize < 40;
    if (core) {
        if (infoSize != 12)
            return OperationFailed;
        width = u16At(info + 4);
        height = u16At(info + 6);
        bitsPerPixel = u16At(info + 10);
    } else {
        width = i32At(info + 4);
        height = i32At(info + 8);
        bitsPerPixel = u16At(info + 14);
        compression = u32At(info + 16);
        coloursUsed = u32At(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (width < 1 || height < 1)
        return OperationFailed;
    // From here on width and height are each at most 2^26, so the casts to int and the stride
    // arithmetic cannot overflow.
    if (uint64_t(width) * uint64_t(height) > Pixels::kMaxPixels)
        return OutOfMemory;

    // Masks: inside headers of 52 bytes and more, else right after a
    // 40-byte header.
    uint64_t afterHeader = kFileHeader + uint64_t(infoSize);
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bitsPerPixel != 16 && bitsPerPixel != 32)
            return OperationFailed;
        // The fourth mask counts towards the length that must be present, but only the three
        // colour masks are read.
        const uint64_t maskCount = compression == kBiAlphaBitfields ? 4 : 3;
        const uint8_t *maskData = info + 40;
        if (infoSize == 40) {
            if (afterHeader + maskCount * 4 > size)
                return OperationFailed;
            maskData = data + afterHeader;
            afterHeader += maskCount * 4;
        } else if (infoSize < 52) {
            return OperationFailed;
        }
        for (uint64_t i = 0; i < 3; ++i)
            masks[i] = u32At(maskData + 4 * i);
    } else if (compression != kBiRgb) {
        return OperationFailed;
    } else if (bitsPerPixel == 16) {
        masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (bitsPerPixel == 32) {
        masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF;
    }

    std::vector<unsigned int> palette;
    if (bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8) {
        const uint64_t maximum = uint64_t(1) << bitsPerPixel;
        const uint64_t count = (coloursUsed == 0 || coloursUsed > maximum) ? maximum : coloursUsed;
        const uint64_t entrySize = core ? 3 : 4;
        // Some writers leave the palette short; take what the file holds
        // before the pixels, and the rest reads as black.
        const uint64_t end = pixelOffset < size ? pixelOffset : size;
        // The table has an entry for every index the bit depth can express, even when the file
        // declares fewer colours, so the pixel loop needs no range check.
        palette.assign(maximum, 0);
        for (uint64_t i = 0; i < count && afterHeader + (i + 1) * entrySize <= end; ++i) {
            const uint8_t *entry = data + afterHeader + i * entrySize;
            palette[i] = Pixels::rgb(entry[2], entry[1], entry[0]);
        }
    } else if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        return OperationFailed;
    }

    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, rounded up to 8 words or
    // 32 bytes.
    const uint64_t stride = ((uint64_t(width) * bitsPerPixel + 31) / 32) * 4;
    // The offset is tested first, since the subtraction would wrap if it were beyond the end.
    if (pixelOffset > size || stride * uint64_t(height) > size - pixelOffset)
        return OperationFailed;

    try {
        out.width = static_cast<int>(width);
        out.height = static_cast<int>(height);
        out.data.assign(uint64_t(width) * uint64_t(height), 0);
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (int64_t row = 0; row < height; ++row) {
        const uint8_t *source = data + pixelOffset + stride * uint64_t(row);
        // A bottom-up file stores its last row first: with height 3, stored row 0 goes to row 2.
        const int64_t targetRow = topDown ? row : height - 1 - row;
        unsigned int *target = out.data.data() + targetRow * width;
        for (int64_t x = 0; x < width; ++x) {
            switch (bitsPerPixel) {
            case 1:
                // The leftmost pixel sits in the highest bit, so x = 0 shifts by 7 and x = 7 by 0;
                // the 4-bit case likewise takes the high half first.
                target[x] = palette[(source[x / 8] >> (7 - x % 8)) & 1];
                break;
            case 4:
                target[x] = palette[(source[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F];
                break;
            case 8:
                target[x] = palette[source[x]];
                break;
            case 24: {
                const uint8_t *p = source + 3 * x;
                target[x] = Pixels::rgb(p[2], p[1], p[0]);
                break;
            }
            default: {
                const uint32_t value = bitsPerPixel == 16 ? u16At(source + 2 * x) : u32At(source + 4 * x);
                target[x] = Pixels::rgb(red.value(value), green.value(value), blue.value(value));
                break;
            }
            }
        }
    }
    return NoError;
}

} // namespace Tessaline
