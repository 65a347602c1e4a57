#pragma once

#include "testsupport/PrivateSessionBus.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// Watches the launcher-entry signals (com.canonical.Unity.LauncherEntry) on a
// private session bus of the test's own with dbus-monitor, as a dock would.
// Start it before anything in the process first uses the session bus.
// GUI thread of the test.
class LauncherEntryMonitor
{
public:
    struct Update
    {
        QString uri;
        double progress = -1;
        bool visible = false;
    };

    LauncherEntryMonitor() = default;
    ~LauncherEntryMonitor();

    // False when the bus or the monitor did not come up.
    bool start();
    // The Update signals seen so far, in order.
    QList<Update> updates();
    // Waits until count signals were seen; false on time-out.
    bool waitForUpdates(qsizetype count, int timeoutMs = 30000);
    QByteArray output() const { return seen; }

private:
    void read(int waitMs);

    PrivateSessionBus bus;
    QProcess monitor;
    QByteArray seen;
};
