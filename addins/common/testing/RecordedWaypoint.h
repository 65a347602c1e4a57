#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One waypoint as the recorder wrote it into a waypoint file.
struct RecordedWaypoint {
    QString category;
    qint64 timestamp = 0; // since the recording's start
    qint64 duration = 0;
    QMap<QString, QString> attributes; // name → value, or an image's source
};

QList<RecordedWaypoint> readWaypoints(const QString &path);
// One line per waypoint, for failure messages.
QString describe(const QList<RecordedWaypoint> &waypoints);
// Each recorded waypoint but the product registrations.
QList<RecordedWaypoint> userWaypoints(const QString &path);
