// The recorder's entry: one instance per user owns the main window; a later
// start hands its request (show, hide or exit) to that instance and ends.
#include "core/BuildInfo.h"
#include "core/ErrorCodes.h"
#include "core/ErrorLog.h"
#include "core/Preferences.h"
#include "core/SingleInstance.h"
#include "core/TimeUtils.h"
#include "core/WindowSystemResources.h"
#include "platform/CrashDumpWriter.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QSystemSemaphore>
#include <QTimer>

#include <memory>

namespace {

const QString handleKey = QStringLiteral("mainWindowHandle");

// Queued signals of the capture, server and user-interface objects carry
// these types; registered before main runs.
[[maybe_unused]] const int registeredAtLoad = [] {
    ErrorCodes::registerMetaType();
    return WindowSystemResources::registerMetaTypes();
}();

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

    auto settings = std::make_unique<QSettings>(QCoreApplication::organizationName(),
                                                QCoreApplication::applicationName());
    auto semaphore = std::make_unique<QSystemSemaphore>(SingleInstance::semaphoreKey(), 1,
                                                        QSystemSemaphore::Open);
    if (!semaphore->acquire())
        return 0;

    const quint64 handle = settings->value(handleKey, 0).toULongLong();

    if (flags.stop) {
        SingleInstance::postExitMessageAndWait(handle);
        semaphore->release();
        return 0;
    }
    if (SingleInstance::isLiveWindow(handle)) {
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
        log->write(QStringLiteral("Using data path: %1").arg(dataPath));
    }
    trace(QStringLiteral("Ticks per second: %L1").arg(TimeUtils::ticksPerSecond()));

    auto window = std::make_unique<MainWindow>();
    settings->setValue(handleKey, quint64(WindowSystemResources::windowHandle(window.get())));
    // On disk before the next start can read it.
    settings->sync();
    semaphore->release();

    if (!flags.hide)
        QTimer::singleShot(0, window.get(), &MainWindow::showWindow);

    const int result = QApplication::exec();

    settings->remove(handleKey);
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
