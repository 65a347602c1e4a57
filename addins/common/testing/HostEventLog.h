#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The stand-in host's own record of the user's actions (--event-log; the
// format is in standins/hosts/common/EventJournal.h).
struct HostEvent {
    qint64 tick = 0; // monotonic milliseconds, the library's clock
    QString action;
    QString name;
    QStringList details;
};

QList<HostEvent> readHostEvents(const QString &path);
// The first event of that action and name (after the given one); null when none.
const HostEvent *findHostEvent(const QList<HostEvent> &events, const QString &action, const QString &name,
                               const HostEvent *after = nullptr);
