// The web-services library's settings files as the recorder reads them at
// start, after the guard its start runs over its settings files: the
// installation's file "QvWebServices.conf" (its consumer key and secret,
// its accounts) and the stored login "QvWebServicesLogin.conf", both in
// the user's configuration folder. The input is the installation's file,
// then, as a second part, the login's.
#include "FuzzSupport.h"

#include "core/SettingsFileGuard.h"

#include <qvwebservices/WebServicesManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// A configuration folder of its own for each input (Qt keeps what it read
// of a settings file), where the library and Qt's settings both look.
QString freshConfigFolder()
{
    static int inputs = 0;
    const QString folder = FuzzSupport::freshFolder() + QStringLiteral("/%1").arg(++inputs);
    QDir().mkpath(folder + QStringLiteral("/Quorvane"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    // The installation's file is looked for in the configuration folders.
    unsetenv("QVWEBSERVICES_CONFIG");
    const QList<QByteArray> parts = FuzzSupport::parts(FuzzSupport::bytes(data, size));
    const QString folder = freshConfigFolder();
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("QvWebServices.conf"), parts.first()},
                                      std::pair{QStringLiteral("QvWebServicesLogin.conf"), parts.value(1)}}) {
        QFile file(folder + QStringLiteral("/Quorvane/") + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    // The files the recorder screens at start: its own and the library's.
    QStringList files = SettingsFileGuard::applicationFiles();
    for (const std::string &path : Quorvane::WebServices::settingsFilePaths())
        files << QString::fromStdString(path);
    for (const QString &path : std::as_const(files))
        SettingsFileGuard::screenFile(path);

    using namespace Quorvane::WebServices;
    std::u16string key, secret;
    (void)readInstallationConsumer(key, secret);
    WebServicesConfiguration configuration;
    configuration.SetConsumerKey(key.c_str());
    configuration.SetConsumerSecret(secret.c_str());
    configuration.SetProductLineCode(u"VIDORRA");
    WebServicesManager *manager = WebServicesManager::GetInstance();
    manager->SetConfiguration(configuration);
    manager->RestoreLogin();
    char16_t name[260] = {};
    (void)manager->GetLoginUserName(name, 260);
    (void)manager->IsLoginValid();
    return 0;
}
