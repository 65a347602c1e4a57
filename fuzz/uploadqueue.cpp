// The recorder's settings file as the upload manager loads its queue from it
// at start, after the guard the recorder's start runs over it: every
// package's record, checked against its files and repaired where it can be.
// The event loop never runs, and no request could leave the machine anyway,
// so nothing a record names is ever contacted.
#include "FuzzSupport.h"
#include "FuzzWeb.h"

#include "core/SettingsFileGuard.h"
#include "upload/UploadManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    FuzzWeb::keepToLoopback();
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    // A folder of its own for each input: Qt keeps what it read of a
    // settings file and would not always notice the next input in its place.
    static int inputs = 0;
    const QString folder = FuzzSupport::freshFolder() + QStringLiteral("/%1").arg(++inputs);
    QDir().mkpath(folder + QStringLiteral("/Quorvane"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QFile file(folder + QStringLiteral("/Quorvane/Vidorra.conf"));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    SettingsFileGuard::screenFile(file.fileName());

    auto manager = std::make_unique<UploadManager>();
    (void)manager->isUploadPending();
    (void)manager->nextPackageToProcess();
    (void)manager->findValidPackage(UploadPackage::readyToUpload);
    manager.reset();
    return 0;
}
