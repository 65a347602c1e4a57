// The settings file that holds the upload queue: each package's record,
// with the saved state of a suspended post-process run, read as the upload
// manager reads it and as the post-processor takes the state back.
#include "FuzzSupport.h"

#include "postprocess/PostProcessWorker.h"
#include "upload/UploadPackage.h"

#include <QFile>
#include <QSettings>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    if (!FuzzSupport::settingsHoldOnlyAddressVariants(FuzzSupport::bytes(data, size)))
        return 0;
    // A file name of its own for each input: Qt keeps what it read of a
    // settings file and would not always notice the next input in its place.
    static int inputs = 0;
    static QString previous;
    QFile::remove(previous);
    const QString path = FuzzSupport::writeFile(QStringLiteral("Vidorra-%1.conf").arg(++inputs), data, size);
    previous = path;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("1.0"));
    const int count = std::min(settings.beginReadArray(QStringLiteral("Packages/List")), 16);
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        UploadPackage package;
        package.restore(settings);
        (void)package.validate(false);
        (void)PostProcessWorker::readState(package.restoreState());
        (void)package.state();
    }
    settings.endArray();
    return 0;
}
