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
#include <cstdlib>
#include <memory>

namespace {

const QString handleKey = QStringLiteral("mainWindowHandle");
const QString processKey = QStringLiteral("mainWindowProcess");

// "VidorraUtility.log", then "VidorraUtility-2.log" and on while other
// recorders of the home folder run.
constexpr int maxLogFiles = 16;
QString logFileName(int number)
{
    return number == 1 ? QStringLiteral("VidorraUtility.log") : QStringLiteral("VidorraUtility-%1.log").arg(number);
}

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

    // Read now that the lock is held: a start that held the lock meanwhile
    // may have recorded its window since (starts at the same moment each
    // became the running recorder). The record is this desktop's own; the
    // settings keys, shared by every desktop of the home folder, only say
    // which start was last.
    const SingleInstance::RunningInstance recorded = SingleInstance::recordedInstance();
    const quint64 handle = recorded.handle;
    // A recorder that ended without removing its record (killed, say) left
    // it behind, and its window's number may be another program's by now.
    const bool instanceRuns = SingleInstance::isRunningInstance(handle, recorded.processId);

    // A start that does not become the running recorder ends here, at once
    // after saying what came of it: its display may close meanwhile (one
    // that lived as long as the recorder it stopped), and going back into
    // the toolkit's teardown would turn that into a failure of its own.
    const auto finish = [&semaphore](int code) -> int {
        semaphore->release();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    };

    if (flags.stop) {
        if (!instanceRuns) {
            std::puts("Vidorra -stop: no recorder was running.");
            return finish(0);
        }
        const SingleInstance::ExitResult result = SingleInstance::postExitMessageAndWait(handle);
        // A recorder that goes on running has not been stopped: the caller
        // (a script, an uninstaller) must not take it for done.
        if (result == SingleInstance::ExitResult::NotPosted) {
            std::fputs("Vidorra -stop: the running recorder could not be asked to end; it is still running.\n",
                       stderr);
            return finish(1);
        }
        if (result == SingleInstance::ExitResult::StillRuns) {
            if (!SingleInstance::answers(handle, 1000)) {
                std::fprintf(stderr,
                             "Vidorra -stop: the running recorder (process %lld) does not answer; it hangs. End "
                             "it with \"kill %lld\".\n",
                             static_cast<long long>(recorded.processId), static_cast<long long>(recorded.processId));
                return finish(1);
            }
            std::fputs("Vidorra -stop: the running recorder is still running after 10 s; it may be waiting for "
                       "an answer to a question on its screen, or a recording or its preview is open.\n",
                       stderr);
            return finish(1);
        }
        std::puts("Vidorra -stop: the running recorder has ended.");
        return finish(0);
    }
    if (instanceRuns) {
        // A recorder that hangs would take every later start's request and
        // do nothing: the start says so instead of passing it on.
        const int answerMs = SingleInstance::answerTimeoutMs();
        if (!SingleInstance::answers(handle, answerMs)) {
            std::fprintf(stderr,
                         "Vidorra: the running recorder (process %lld) has not answered for %s s; it hangs, and "
                         "no other recorder starts while it runs. End it with \"kill %lld\" and start again.\n",
                         static_cast<long long>(recorded.processId), qPrintable(QString::number(answerMs / 1000.0)),
                         static_cast<long long>(recorded.processId));
            return finish(1);
        }
        if (flags.hideOther)
            SingleInstance::postHideMessage(handle);
        else if (!flags.hide)
            SingleInstance::postShowMessage(handle);
        return finish(0);
    }

    const QString dataPath = Preferences::defaultLocalDataPath();
    // One log for each running recorder: a recorder of another desktop of
    // this home folder keeps writing its own, and this one takes the next
    // name that no running recorder holds.
    ErrorLog *log = nullptr;
    for (int number = 1; number <= maxLogFiles && !log; ++number)
        log = ErrorLog::instance(QDir(dataPath).absoluteFilePath(logFileName(number)));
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
    const SingleInstance::RunningInstance self{quint64(WindowSystemResources::windowHandle(window.get())),
                                               QCoreApplication::applicationPid()};
    if (!SingleInstance::recordInstance(self))
        reportError(QStringLiteral("The running recorder could not be recorded in %1; a later start in this session "
                                   "may not find it")
                        .arg(SingleInstance::instanceRecordPath()),
                    false);
    settings->setValue(handleKey, self.handle);
    settings->setValue(processKey, self.processId);
    // On disk before the next start can read it.
    settings->sync();
    semaphore->release();

    if (!flags.hide)
        QTimer::singleShot(0, window.get(), &MainWindow::showWindow);

    const int result = QApplication::exec();

    SingleInstance::removeInstanceRecord(self);
    // Another desktop's recorder of this home folder may have stored its own
    // since: that one stays.
    settings->sync();
    if (settings->value(handleKey, 0).toULongLong() == self.handle
        && settings->value(processKey, 0).toLongLong() == self.processId) {
        settings->remove(handleKey);
        settings->remove(processKey);
        settings->sync();
    }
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
