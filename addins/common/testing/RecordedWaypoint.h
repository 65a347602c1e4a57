#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One waypoint as the recorder wrote it into a waypoint file.
struct RecordedWaypoint {
    QString category;
    qint64 timestamp = 0; // since the recording's start
    qint64 duration = 0;
    QMap<QString, QString> attributes; // name → value, or an image's source
    // Every value of each name in the file's order: a name may come more
    // than once (a modal dialog's rectangle at its opening, then at its
    // closing), and attributes keeps the last.
    QMap<QString, QStringList> allValues;
};

QList<RecordedWaypoint> readWaypoints(const QString &path);
// One line per waypoint, for failure messages.
QString describe(const QList<RecordedWaypoint> &waypoints);
// Each recorded waypoint but the product registrations.
QList<RecordedWaypoint> userWaypoints(const QString &path);

// A waypoint a test expects: its category, attributes it must carry (with
// these values; others may be there too) and whether it has a duration.
struct ExpectedWaypoint {
    const char *category;
    QMap<QString, QString> attributes;
    bool hasDuration;
};

// Checks the recorded waypoints against the expected ones, in order; each
// difference fails the current test with every waypoint listed.
void expectWaypoints(const QList<RecordedWaypoint> &waypoints, const QList<ExpectedWaypoint> &expected);
