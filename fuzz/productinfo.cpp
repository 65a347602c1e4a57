// A product-identification answer as the recorder takes it: the helper
// program's standard output (bytes) when the first byte is even, the
// library's answer (UTF-16 text up to its first NUL) when it is odd. Every
// product record in it is read.
#include "FuzzSupport.h"

#include "core/ProductInfoReader.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzSupport::ensureApplication(); // the reader looks for the helper beside the program
    const QByteArray rest = FuzzSupport::bytes(data + 1, size - 1);
    ProductInfoReader reader;
    if (data[0] % 2 == 0) {
        reader.attachHelperOutput(rest);
    } else {
        std::u16string text(size_t(rest.size() / 2), u'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char16_t(uint8_t(rest[qsizetype(2 * i)]) | uint8_t(rest[qsizetype(2 * i + 1)]) << 8);
        // The library hands over a NUL-terminated string.
        reader.attachLibraryAnswer(QString::fromUtf16(text.c_str()));
    }
    for (int records = 0; records < 64 && reader.readProduct(); ++records) {
        (void)reader.productLine();
        (void)reader.build();
    }
    return 0;
}
