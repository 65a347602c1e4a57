/*
 * Runs dbus-monitor against the private bus and parses its printed text into updates. start()
 * brings up the bus first, because the monitor needs its address. read() appends output to seen,
 * which is never trimmed, and updates() parses all of it anew on each call; the count given to
 * waitForUpdates() is therefore a total since the start.
 */
#include "testsupport/LauncherEntryMonitor.h"

#include <QDeadlineTimer>
#include <QStringList>

LauncherEntryMonitor::~LauncherEntryMonitor()
{
    // The monitor ends here, before the bus member's destructor stops the daemon it is connected
    // to.
    if (monitor.state() != QProcess::NotRunning) {
        monitor.terminate();
        if (!monitor.waitForFinished(5000)) {
            monitor.kill();
            monitor.waitForFinished(5000);
        }
    }
}

bool LauncherEntryMonitor::start()
{
    if (!bus.start())
        return false;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), bus.address(),
                   QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
    if (!monitor.waitForStarted(10000))
        return false;
    // Listening once it has printed its own name grant.
    const QDeadlineTimer deadline(30000);
    while (!seen.contains("NameAcquired") && !deadline.hasExpired())
        read(50);
    return seen.contains("NameAcquired");
}

void LauncherEntryMonitor::read(int waitMs)
{
    monitor.waitForReadyRead(waitMs);
    seen += monitor.readAllStandardOutput();
}

QList<LauncherEntryMonitor::Update> LauncherEntryMonitor::updates()
{
    read(0);
    // dbus-monitor's text of a signal can arrive in pieces: only whole lines
    // are read, and an update counts once its last entry ("progress-visible",
    // the dictionary's keys come in order) is in.
    const QList<QByteArray> lines = seen.left(seen.lastIndexOf('\n') + 1).split('\n');
    QList<Update> result;
    bool lastComplete = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        // simplified() squeezes runs of spaces into one, so the prefixes below match however the
        // value is padded.
        const QString next = i + 1 < lines.size() ? QString::fromUtf8(lines[i + 1]).simplified() : QString();
        if (line.contains(QLatin1String("member=Update"))) {
            // An update that carries no progress entry keeps the default of -1.
            result.append(Update());
            lastComplete = false;
        } else if (result.isEmpty()) {
            // Text before the first signal is skipped; last() below needs a non-empty list.
            continue;
        } else if (line.startsWith(QLatin1String("string \"application://"))) {
            // Drops the 8 characters up to and including the opening quote, and the closing quote.
            result.last().uri = line.mid(8, line.size() - 9);
        } else if (line == QLatin1String("string \"progress\"") && next.startsWith(QLatin1String("variant double "))) {
            result.last().progress = next.mid(15).toDouble();
        } else if (line == QLatin1String("string \"progress-visible\"")
                   && next.startsWith(QLatin1String("variant boolean "))) {
            result.last().visible = next == QLatin1String("variant boolean true");
            lastComplete = true;
        }
    }
    // The signal still arriving is left out now and parsed whole by a later call.
    if (!lastComplete)
        result.removeLast();
    return result;
}

bool LauncherEntryMonitor::waitForUpdates(qsizetype count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (updates().size() < count && !deadline.hasExpired())
        read(50);
    return updates().size() >= count;
}
