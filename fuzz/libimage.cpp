// An image file a host application hands to the capture-event library
// (BMP, PNG or JPEG), loaded and encoded again as the library does. Pictures
// of any size the library accepts are decoded: the memory limit scripts/fuzz
// gives libFuzzer bounds what it may take for one.
#include "FuzzSupport.h"

#include "tessaline/Image.h"
#include "tessaline/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(QStringLiteral("picture"), data, size);
    Tessaline::Image image;
    if (image.load(Tessaline::String(reinterpret_cast<const wchar_t *>(path.toStdWString().c_str()))) == 0) {
        (void)image.width();
        (void)image.toBase64();
    }
    return 0;
}
