// JSON text from a local program or a web page.
#include "FuzzSupport.h"

#include "core/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool ok = false;
    const QVariant value = Json::parse(QString::fromUtf8(FuzzSupport::bytes(data, size)), ok);
    if (ok)
        (void)Json::serialize(value);
    return 0;
}
