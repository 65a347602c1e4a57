#pragma once

#include "core/RawVideoEditList.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

// Turns a recording's raw waypoint files into the final "waypoints.xml" on
// the edited timeline: times in seconds, cuts and pauses taken out, product
// descriptions moved into the first "Products" waypoint naming them.
//
// Used once, synchronously, by the GUI thread.
class WaypointsFinalizer
{
public:
    WaypointsFinalizer();
    ~WaypointsFinalizer();

    void setRawWaypointsPath(const QString &path) { rawWaypointsPath = path; }
    void setRawExtraWaypointsPath(const QString &path) { rawExtraWaypointsPath = path; }
    void setWaypointsPath(const QString &path) { waypointsPath = path; }
    void setImageFilePaths(const QStringList &paths) { imageFilePaths = paths; }

    // True when the final file was written; false when the capture file
    // cannot be read or holds no "recording-stopped" element.
    bool finalize();

    // The image files the final file still refers to, first mention first.
    const QStringList &usedImageFilePaths() const { return usedImages; }

private:
    bool readRecordingEvents(QXmlStreamReader &reader);
    void captureProductContent(QXmlStreamReader &reader, qint64 productId);
    // Maps a raw span (ms since the start) onto the edited timeline in place;
    // false when nothing of it remains.
    bool mapTimeRange(qint64 &timeMs, qint64 &durationMs) const;
    bool mapThroughEditList(qint64 &timeMs, qint64 &durationMs) const;
    bool mapThroughPauses(qint64 &timeMs, qint64 &durationMs) const;
    void rewriteWaypoints(QXmlStreamReader &reader, QXmlStreamWriter &writer);
    void writeProductChange(QXmlStreamWriter &writer, qint64 productId, qint64 timeMs);
    void writeProductContent(QXmlStreamWriter &writer, const QByteArray &content);
    void writePrimaryProduct(QXmlStreamWriter &writer);
    void resetTimeline();
    void noteImage(const QString &src);

    QString rawWaypointsPath;
    QString rawExtraWaypointsPath;
    QString waypointsPath;
    QStringList imageFilePaths;
    QStringList usedImages;
    QList<qint64> pauseTimes;
    QList<qint64> resumeTimes;
    qint64 stopTime = 0;
    QSet<qint64> productIdsWithElement;
    QMap<qint64, qint64> timeInFront;
    qint64 lastProductId = 0;
    qint64 lastProductTime = 0;
    QSet<qint64> embeddedProducts;
    QMap<qint64, QByteArray> productContent;
    std::unique_ptr<RawVideoEditList> editList;
};
