/*
 * Runs dbus-daemon as a child process, reads its address from its output and exports that address
 * to the environment. The variable is set last, so a failed start leaves the environment as it
 * was.
 */
#include "testsupport/PrivateSessionBus.h"

#include <cstdlib>

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
        daemon.waitForFinished(5000);
    }
}

bool PrivateSessionBus::start()
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000))
        return false;
    // The address is the first line the daemon prints once it listens.
    while (!daemon.canReadLine()) {
        // canReadLine() needs a complete line, so a partly printed address is never taken.
        if (!daemon.waitForReadyRead(10000))
            return false;
    }
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    if (busAddress.isEmpty())
        return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8().constData(), 1);
    return true;
}
