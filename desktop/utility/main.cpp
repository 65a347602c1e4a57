// The recorder's entry: one instance per user session owns the main window; a
// later start hands its request (show, hide or exit) to that instance and ends.
#include "core/ApplicationSettings.h"
#include "core/BuildInfo.h"
#include "core/ErrorCodes.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/SettingsFileGuard.h"
#include "core/SingleInstance.h"
#include "core/TextHelpers.h"
#include "core/TimeUtils.h"
#include "core/WindowSystemResources.h"
#include "ipc/NamedSemaphore.h"
#include "platform/CrashDumpWriter.h"
#include "resources/ResourceBundles.h"
#include "ui/main/MainWindow.h"

#include <qvwebservices/WebServicesManager.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const QString handleKey = QStringLiteral("mainWindowHandle");
const QString processKey = QStringLiteral("mainWindowProcess");

// The resource bundle, and the types that queued signals of the capture,
// server and user-interface objects carry; registered before main runs.
[[maybe_unused]] const int registeredAtLoad = [] {
    registerResourceBundles();
    ErrorCodes::registerMetaType();
    return WindowSystemResources::registerMetaTypes();
}();

// A deployment's own web services (the local upload service, for one) may
// present a certificate of an authority this machine does not list: the
// setting "Web/CaCertificates" names a PEM file of authorities trusted for
// every connection besides the system's.
void trustConfiguredAuthorities(ErrorLog *log)
{
    const QString path = ApplicationSettings().value(QStringLiteral("Web/CaCertificates")).toString();
    if (path.isEmpty())
        return;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const bool added = configuration.addCaCertificates(path);
    if (added)
        QSslConfiguration::setDefaultConfiguration(configuration);
    if (log)
        log->write(added ? QStringLiteral("Trusting the certificate authorities in %1").arg(path)
                         : QStringLiteral("No certificate authority could be read from %1").arg(path));
}

} // namespace

int main(int argc, char **argv)
{
    installCrashDumpFilter();

    auto app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    QApplication::setQuitOnLastWindowClosed(false);

    const SingleInstance::Flags flags = SingleInstance::parseFlags(QCoreApplication::arguments());

    // Before anything reads a value: a damaged entry is taken out of the
    // settings files and its key reads as its default. Logged once the log
    // is open.
    // The web-services library reads its stored login and its configuration
    // at start too.
    QStringList settingsFiles = SettingsFileGuard::applicationFiles();
    for (const std::string &path : Quorvane::WebServices::settingsFilePaths())
        settingsFiles << QString::fromStdString(path);
    QStringList settingsRepairs;
    for (const QString &path : std::as_const(settingsFiles)) {
        QString error;
        for (const SettingsFileGuard::Dropped &entry : SettingsFileGuard::screenFile(path, &error))
            settingsRepairs << QStringLiteral("Settings: the value of %1 in %2 was refused (%3); the key reads as "
                                              "its default")
                                   .arg(entry.key, path, entry.reason);
        if (!error.isEmpty())
            settingsRepairs << QStringLiteral("Settings: %1: %2").arg(path, error);
    }

    auto settings = std::make_unique<QSettings>(QCoreApplication::organizationName(),
                                                QCoreApplication::applicationName());
    auto semaphore = std::make_unique<NamedSemaphore>(SingleInstance::semaphoreName);
    const int semaphoreTimeoutMs = SingleInstance::semaphoreTimeoutMs();
    switch (semaphore->acquire(semaphoreTimeoutMs)) {
    case NamedSemaphore::Result::Acquired:
        break;
    case NamedSemaphore::Result::TimedOut:
        // Whatever holds it this long hangs (a start or a -stop of this
        // session): the caller hears of it instead of waiting with it.
        std::fprintf(stderr,
                     "%s: another start of the recorder in this session has held the start-up lock %s for %s s; "
                     "%s. Try again once that start has ended.\n",
                     flags.stop ? "Vidorra -stop" : "Vidorra", semaphore->lockPath().c_str(),
                     qPrintable(QString::number(semaphoreTimeoutMs / 1000.0)),
                     flags.stop ? "the running recorder was not asked to end" : "this start gives up");
        return 1;
    case NamedSemaphore::Result::Failed:
        std::fprintf(stderr, "%s: the start-up lock cannot be used: %s\n", flags.stop ? "Vidorra -stop" : "Vidorra",
                     semaphore->errorText().c_str());
        return 1;
    }

    // Read again now that the lock is held: the settings were read when made,
    // and a start that held the lock meanwhile may have stored its window
    // since (starts at the same moment each became the running recorder).
    settings->sync();
    const quint64 handle = settings->value(handleKey, 0).toULongLong();
    // A recorder that ended without removing them (killed, say) left them
    // behind, and its window's number may be another program's by now.
    const bool instanceRuns = SingleInstance::isRunningInstance(handle, settings->value(processKey, 0).toLongLong());

    if (flags.stop) {
        if (!instanceRuns) {
            semaphore->release();
            std::puts("Vidorra -stop: no recorder was running.");
            return 0;
        }
        const SingleInstance::ExitResult result = SingleInstance::postExitMessageAndWait(handle);
        semaphore->release();
        // A recorder that goes on running has not been stopped: the caller
        // (a script, an uninstaller) must not take it for done.
        if (result == SingleInstance::ExitResult::NotPosted) {
            std::fputs("Vidorra -stop: the running recorder could not be asked to end; it is still running.\n",
                       stderr);
            return 1;
        }
        if (result == SingleInstance::ExitResult::StillRuns) {
            std::fputs("Vidorra -stop: the running recorder is still running after 10 s; it may be waiting for "
                       "an answer to a question on its screen, or a recording or its preview is open.\n",
                       stderr);
            return 1;
        }
        std::puts("Vidorra -stop: the running recorder has ended.");
        return 0;
    }
    if (instanceRuns) {
        if (flags.hideOther)
            SingleInstance::postHideMessage(handle);
        else if (!flags.hide)
            SingleInstance::postShowMessage(handle);
        semaphore->release();
        return 0;
    }

    const QString dataPath = Preferences::defaultLocalDataPath();
    ErrorLog *log = ErrorLog::instance(QDir(dataPath).absoluteFilePath(QStringLiteral("VidorraUtility.log")));
    trace(QStringLiteral("Log file location: %1").arg(QDir(dataPath).absolutePath()));
    if (log) {
        log->write(QStringLiteral("Starting Vidorra Utility on %1. Version %2, build %3.")
                       .arg(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat),
                            BuildInfo::versionText(), BuildInfo::buildText()));
        // Where recordings go, which the preferences may have moved away
        // from the folder that holds this log.
        // The path comes from the settings, of any length: the log takes it
        // cut short.
        log->write(QStringLiteral("Using data path: %1")
                       .arg(boundedText(QDir::toNativeSeparators(Preferences().localDataDir().absolutePath()))));
    }
    for (const QString &repair : settingsRepairs)
        reportError(repair, false);
    trustConfiguredAuthorities(log);
    trace(QStringLiteral("Ticks per second: %L1").arg(TimeUtils::ticksPerSecond()));

    auto window = std::make_unique<MainWindow>();
    settings->setValue(handleKey, quint64(WindowSystemResources::windowHandle(window.get())));
    settings->setValue(processKey, QCoreApplication::applicationPid());
    // On disk before the next start can read it.
    settings->sync();
    semaphore->release();

    if (!flags.hide)
        QTimer::singleShot(0, window.get(), &MainWindow::showWindow);

    const int result = QApplication::exec();

    settings->remove(handleKey);
    settings->remove(processKey);
    settings->sync();
    if (log) {
        log->write(QStringLiteral("Exiting Vidorra Utility."));
        log->close();
    }

    window.reset();
    semaphore.reset();
    settings.reset();
    app.reset();
    return result;
}
