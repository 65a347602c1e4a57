/*
 * Parses a host's tab-separated event log into a list and searches it forward, so a test can check
 * the order of events.
 */
#include "HostEventLog.h"

#include "testsupport/TestSupport.h"

QList<HostEvent> readHostEvents(const QString &path)
{
    QList<HostEvent> events;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        bool ok = false;
        const qint64 tick = fields.value(0).toLongLong(&ok);
        // Skips lines without a numeric tick, such as the empty one after a final newline.
        if (!ok || fields.size() < 3)
            continue;
        events.append({tick, fields.at(1), fields.at(2), fields.mid(3)});
    }
    return events;
}

const HostEvent *findHostEvent(const QList<HostEvent> &events, const QString &action, const QString &name,
                               const HostEvent *after)
{
    bool searching = after == nullptr;
    for (const HostEvent &event : events) {
        if (!searching) {
            // Compares addresses, so after must point into this same list; otherwise nothing is
            // found.
            searching = &event == after;
            continue;
        }
        if (event.action == action && event.name == name)
            return &event;
    }
    return nullptr;
}
