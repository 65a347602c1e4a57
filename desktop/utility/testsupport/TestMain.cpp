// Entry point of every recorder test program: a private home, settings and
// runtime folder per run (the recorder's socket and ready marker live in the
// runtime folder), with the update check's address on this machine, and an
// application object (X11 when a display exists, otherwise offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// This file is built without the sanitizers' instrumentation; the programs
// it is linked into carry their run-time (VIDORRA_SANITIZER_RUNTIME).
#if defined(__SANITIZE_ADDRESS__) || defined(VIDORRA_SANITIZER_RUNTIME)
#define VIDORRA_LEAK_CHECK 1
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vidorra-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray path = (home.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit();
        QDir().mkpath(QString::fromLocal8Bit(path));
        setenv(name, path.constData(), 1);
    }
    setenv("XDG_CONFIG_DIRS", (home.path() + QStringLiteral("/etc-xdg")).toLocal8Bit().constData(), 1);
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    const QByteArray runtime = (home.path() + QStringLiteral("/run")).toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    if (!getenv("DISPLAY") && !getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    // Every main window checks for an update when it shows, and recorders the
    // tests start read these settings too: the check goes to a port of this
    // machine where nothing listens, so it fails at once and never leaves
    // the machine. Tests of the check point it at their own server.
    QSettings().setValue(QStringLiteral("1.0/Web/Update"), QStringLiteral("http://127.0.0.1:9/Utility/Update"));
    const int result = RUN_ALL_TESTS();
    // The sound server client behind Qt's audio devices can abort in its own
    // clean-up at exit (a main-loop assertion), after every test passed. Leaks
    // are checked now, then the process ends without that clean-up.
#if defined(VIDORRA_LEAK_CHECK)
    if (__lsan_do_recoverable_leak_check() != 0)
        _exit(23);
#endif
    home.remove();
    std::fflush(nullptr);
    _exit(result);
}
