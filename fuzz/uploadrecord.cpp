// The settings file that holds the upload queue: each package's record,
// with the saved state of a suspended post-process run.
#include "FuzzSupport.h"

#include "postprocess/PostProcessWorker.h"
#include "upload/UploadPackage.h"

#include <QSettings>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    // "@Variant(...)" hands its bytes to Qt's own stream reader, which takes a
    // length from them and fills that much memory; only Qt writes such
    // values, and what it does with them is Qt's, not the package record's.
    if (FuzzSupport::bytes(data, size).contains("@Variant("))
        return 0;
    const QString path = FuzzSupport::writeFile(QStringLiteral("Vidorra.conf"), data, size);
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    const int count = std::min(settings.beginReadArray(QStringLiteral("Packages/List")), 16);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        UploadPackage package;
        package.restore(settings);
        (void)PostProcessWorker::readState(package.restoreState());
        (void)package.state();
    }
    settings.endArray();
    return 0;
}
