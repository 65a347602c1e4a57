/*
 * Test helpers that turn a recorder's waypoint file into a flat list and compare it with what a
 * test expects. readWaypoints parses the XML, and userWaypoints filters its result down to what
 * expectWaypoints is usually given. describe renders a list as text, which expectWaypoints
 * attaches to each failure. No state is kept between calls, so each read parses the file anew.
 */
#include "RecordedWaypoint.h"

#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QXmlStreamReader>

// Nesting is not tracked: an attribute or image belongs to the last waypoint started before it,
// and one that comes before the first waypoint is skipped. Malformed XML ends the loop too, and
// what was read up to there is returned without an error.
QList<RecordedWaypoint> readWaypoints(const QString &path)
{
    QList<RecordedWaypoint> waypoints;
    QXmlStreamReader reader(TestSupport::readFile(path));
    // Lives outside the loop because an image element carries no name of its own: its source is
    // stored under the name of the attribute read last.
    QString attribute;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes values = reader.attributes();
        if (reader.name() == QLatin1String("waypoint")) {
            RecordedWaypoint waypoint;
            waypoint.category = values.value(QStringLiteral("category")).toString();
            // A missing or non-numeric value becomes 0, which expectWaypoints takes as no
            // duration.
            waypoint.timestamp = values.value(QStringLiteral("timestamp")).toLongLong();
            waypoint.duration = values.value(QStringLiteral("duration")).toLongLong();
            waypoints.append(waypoint);
        } else if (reader.name() == QLatin1String("attribute") && !waypoints.isEmpty()) {
            attribute = values.value(QStringLiteral("name")).toString();
            const QString value = values.value(QStringLiteral("value")).toString();
            waypoints.last().attributes.insert(attribute, value);
            waypoints.last().allValues[attribute].append(value);
        } else if (reader.name() == QLatin1String("image") && !waypoints.isEmpty()) {
            // Replaces the attribute's own value in attributes; allValues still holds the text
            // from the attribute element.
            waypoints.last().attributes.insert(attribute, values.value(QStringLiteral("src")).toString());
        }
    }
    return waypoints;
}

QString describe(const QList<RecordedWaypoint> &waypoints)
{
    QStringList lines;
    for (const RecordedWaypoint &waypoint : waypoints) {
        QStringList attributes;
        // QMap iterates in key order, so the text does not depend on the order in the file. A line
        // reads like "Tools (150 ms): CommandName=LINE".
        for (auto each = waypoint.attributes.cbegin(); each != waypoint.attributes.cend(); ++each)
            attributes.append(each.key() + QLatin1Char('=') + each.value());
        lines.append(QStringLiteral("%1 (%2 ms): %3").arg(waypoint.category).arg(waypoint.duration).arg(attributes.join(QStringLiteral(", "))));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<RecordedWaypoint> userWaypoints(const QString &path)
{
    QList<RecordedWaypoint> all = readWaypoints(path);
    all.removeIf([](const RecordedWaypoint &waypoint) { return waypoint.category == QLatin1String("Products"); });
    return all;
}

void expectWaypoints(const QList<RecordedWaypoint> &waypoints, const QList<ExpectedWaypoint> &expected)
{
    const std::string all = describe(waypoints).toStdString();
    // The assertion leaves only this function, so a caller that indexes the list afterwards must
    // check the size itself. Past this point both lists have equal length and the loop can use one
    // index for both.
    ASSERT_EQ(waypoints.size(), expected.size()) << all;
    for (int index = 0; index < expected.size(); ++index) {
        const RecordedWaypoint &waypoint = waypoints.at(index);
        EXPECT_EQ(waypoint.category, QString::fromLatin1(expected[index].category)) << index << "\n" << all;
        // Only expected names are looked up. value() gives an empty string for an absent name, so
        // expecting "" accepts both a missing and an empty attribute.
        for (auto each = expected[index].attributes.cbegin(); each != expected[index].attributes.cend(); ++each)
            EXPECT_EQ(waypoint.attributes.value(each.key()), each.value())
                << index << " " << each.key().toStdString() << "\n" << all;
        EXPECT_EQ(waypoint.duration > 0, expected[index].hasDuration) << index << "\n" << all;
    }
}
