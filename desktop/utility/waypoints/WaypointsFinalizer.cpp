/*
 * Builds the final waypoint document in two passes over the capture file. The first pass collects
 * the pause, resume and stop times and the child elements of each product. The second maps every
 * waypoint's time onto the edited timeline and copies or drops it, and the extra file then goes
 * through the same rewriting. During rewriting, product changes add up the time each product spent
 * in front, from which the closing primary-product element is chosen. The first pass has to finish
 * first, because time mapping needs the stop time and a waypoint is kept only if its product's
 * content was collected.
 */
#include "waypoints/WaypointsFinalizer.h"

#include "core/UserOnlyFiles.h"
#include "core/TimeCode.h"
#include "waypoints/ProductEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// A missing or non-numeric attribute reads as 0, so a product id of 0 means "no product"
// throughout this code.
qint64 int64Attribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    bool ok = false;
    const qint64 value = attributes.value(name).toLongLong(&ok);
    return ok ? value : 0;
}

// Seconds with six significant digits, as "%g" writes them (never localised).
QString secondsText(qint64 milliseconds)
{
    // 1500 ms gives "1.5", while 1234567 ms gives "1234.57": from 1000 seconds on, the last digit
    // of the milliseconds is rounded away.
    return QString::asprintf("%g", double(milliseconds) / 1000.0);
}

} // namespace

WaypointsFinalizer::WaypointsFinalizer() = default;
WaypointsFinalizer::~WaypointsFinalizer() = default;

void WaypointsFinalizer::resetTimeline()
{
    stopTime = 0;
    pauseTimes.clear();
    resumeTimes.clear();
}

// Clears what an earlier run collected, then reads, maps and writes in that order. The result also
// reflects write errors the XML writer met, not just the checks before writing.
bool WaypointsFinalizer::finalize()
{
    resetTimeline();
    productIdsWithElement.clear();
    productContent.clear();
    timeInFront.clear();
    editList.reset();

    QFile capture(rawWaypointsPath);
    if (!capture.open(QIODevice::ReadOnly))
        return false;
    QFile output(waypointsPath);
    if (!UserOnlyFiles::open(output, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    {
        QXmlStreamReader reader(&capture);
        // The stop time closes an unfinished pause and ends the last product's time in front, so
        // without a recording-stopped element there is no timeline to write.
        if (!readRecordingEvents(reader))
            return false;
    }
    // The first reader has consumed the file, so the second pass starts again from the beginning
    // with a fresh reader.
    if (!capture.seek(0))
        return false;

    const QString editListPath = QFileInfo(rawWaypointsPath).dir().filePath(QStringLiteral("raw_video_edits.txt"));
    if (QFileInfo::exists(editListPath)) {
        // A loaded edit list replaces the pause times as the source for mapping. One that reports
        // 0 frames per second cannot convert times to frames and is dropped, which brings the
        // pauses back into use.
        editList = std::make_unique<RawVideoEditList>(editListPath);
        if (editList->fps() == 0)
            editList.reset();
    }

    usedImages.clear();
    QXmlStreamWriter writer(&output);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("tessaline"));
    {
        QXmlStreamReader reader(&capture);
        rewriteWaypoints(reader, writer);
    }
    // The extra file is optional, and failing to open it is not an error. Its products were not
    // collected in the first pass, so its waypoints survive only if the capture file described
    // their product.
    if (!rawExtraWaypointsPath.isEmpty()) {
        QFile extra(rawExtraWaypointsPath);
        if (extra.open(QIODevice::ReadOnly)) {
            QXmlStreamReader reader(&extra);
            rewriteWaypoints(reader, writer);
        }
    }
    writePrimaryProduct(writer);
    writer.writeEndElement();
    writer.writeEndDocument();

    // Images are noted at each mention; this keeps the first mention of each and so preserves
    // their order.
    usedImages.removeDuplicates();
    return !writer.hasError();
}

// The root element is entered rather than skipped, so the loop walks its children and ends at its
// closing tag or at a parse error. Pauses and resumes are appended in file order, and
// mapThroughPauses later pairs them by index.
bool WaypointsFinalizer::readRecordingEvents(QXmlStreamReader &reader)
{
    bool stopped = false;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name.startsWith(QLatin1String("recording-"))) {
            const qint64 timestamp = int64Attribute(attributes, QStringLiteral("timestamp"));
            if (name == QLatin1String("recording-paused"))
                pauseTimes.append(timestamp);
            else if (name == QLatin1String("recording-resumed"))
                resumeTimes.append(timestamp);
            else if (name == QLatin1String("recording-stopped")) {
                stopTime = timestamp;
                stopped = true;
            }
            reader.skipCurrentElement();
        } else if (name == QLatin1String("waypoint") || name == QLatin1String("product")) {
            // Both a "Products" waypoint and a product element can describe a product. Each call
            // consumes the element to its end, so the loop stays at the level of the root's
            // children.
            const bool describesProduct = name == QLatin1String("product")
                || attributes.value(QStringLiteral("category")) == ProductsCategory;
            const qint64 productId = int64Attribute(attributes, QStringLiteral("productid"));
            if (describesProduct && productId != 0)
                captureProductContent(reader, productId);
            else
                reader.skipCurrentElement();
        } else if (name != QLatin1String("tessaline")) {
            reader.skipCurrentElement();
        }
    }
    return stopped;
}

// Copies the children of the current element, without the element itself, as a run of sibling
// elements. Text between tags is not kept. A later description with children replaces an earlier
// one for the same id, while an empty one changes nothing and does not make the product known.
void WaypointsFinalizer::captureProductContent(QXmlStreamReader &reader, qint64 productId)
{
    QByteArray content;
    QXmlStreamWriter writer(&content);
    int depth = 0;
    bool copied = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            writer.writeStartElement(reader.name().toString());
            writer.writeAttributes(reader.attributes());
            ++depth;
            copied = true;
        } else if (token == QXmlStreamReader::EndElement) {
            // An end tag at depth 0 belongs to the enclosing element, so the copy is complete.
            if (depth == 0)
                break;
            writer.writeEndElement();
            --depth;
        }
    }
    // Input that breaks off inside a child leaves tags open; closing them keeps the stored text
    // parseable for writeProductContent.
    while (depth-- > 0)
        writer.writeEndElement();
    if (copied) {
        productContent.insert(productId, content);
        productIdsWithElement.insert(productId);
    }
}

bool WaypointsFinalizer::mapTimeRange(qint64 &timeMs, qint64 &durationMs) const
{
    // Times come from the file: beyond what a time code holds they are
    // refused before any sum can overflow.
    const qint64 limit = TimeUtils::TimeCode::MaxMilliseconds;
    if (timeMs < -limit || timeMs > limit || durationMs < 0 || durationMs > limit)
        return false;
    // A span that began before the recording keeps only its part from 0 on: time -200 with
    // duration 500 becomes time 0 with duration 300, while time -200 with duration 100 is refused.
    if (timeMs < 0) {
        if (timeMs + durationMs < 0)
            return false;
        durationMs += timeMs;
        timeMs = 0;
    }
    return editList ? mapThroughEditList(timeMs, durationMs) : mapThroughPauses(timeMs, durationMs);
}

// Maps both ends separately and takes the difference, so cuts inside the span shorten it. The
// mapped values are stored even for a removed span, because rewriteWaypoints uses the time of a
// dropped product change to queue it.
bool WaypointsFinalizer::mapThroughEditList(qint64 &timeMs, qint64 &durationMs) const
{
    const uint32_t fps = editList->fps();
    const TimeUtils::TimeCode start = TimeUtils::TimeCode::fromMilliseconds(timeMs, fps);
    const TimeUtils::TimeCode end = TimeUtils::TimeCode::fromMilliseconds(timeMs + durationMs, fps);
    const bool removed = editList->isRemoved(start, end);
    const TimeUtils::TimeCode editedStart = editList->rawToEditedTime(start);
    const TimeUtils::TimeCode editedEnd = editList->rawToEditedTime(end);
    timeMs = editedStart.toMilliseconds();
    durationMs = (editedEnd - editedStart).toMilliseconds();
    return !removed;
}

// Walks the pauses in ascending order, comparing against the raw start and end while the results
// shrink. With a pause from 10000 to 15000, a span from 8000 to 18000 keeps its start and lasts
// 5000, and a span starting at 20000 moves to 15000.
bool WaypointsFinalizer::mapThroughPauses(qint64 &timeMs, qint64 &durationMs) const
{
    const qint64 start = timeMs;
    const qint64 end = timeMs + durationMs;
    for (qsizetype i = 0; i < pauseTimes.size(); ++i) {
        const qint64 pause = pauseTimes[i];
        // A pause without a matching resume lasts until the recording stopped.
        const qint64 resume = i < resumeTimes.size() ? resumeTimes[i] : stopTime;
        if (pause <= start) {
            if (start < resume) {
                if (end <= resume)
                    return false;
                // The span starts inside the pause and outlasts it, so it moves back to the pause
                // point and loses the paused part. With a pause from 10000 to 15000, start 12000
                // and duration 5000 become 10000 and 2000.
                timeMs -= start - pause;
                durationMs = std::max<qint64>(0, durationMs - (resume - start));
            } else {
                timeMs -= resume - pause;
            }
        } else if (end <= pause) {
            return true;
        } else if (end <= resume) {
            // The span ends inside this pause, so only its part before the pause counts. Later
            // pauses cannot touch it.
            durationMs = std::max<qint64>(0, durationMs - (end - pause));
            return true;
        } else {
            durationMs = std::max<qint64>(0, durationMs - (resume - pause));
        }
    }
    return true;
}

// Streams one raw file into the shared writer. While skipping is set, the children of a dropped or
// replaced waypoint are passed over until its end tag. The product in front is tracked per file,
// but the time totals and the product content not yet written carry over between files.
void WaypointsFinalizer::rewriteWaypoints(QXmlStreamReader &reader, QXmlStreamWriter &writer)
{
    lastProductId = 0;
    lastProductTime = 0;
    embeddedProducts.clear();
    bool skipping = false;
    qint64 pendingId = 0;
    qint64 pendingTime = 0;
    // Elements this pass opened, so that malformed input still leaves the
    // output balanced.
    int openElements = 0;

    // A product change inside a removed stretch waits for the point where the
    // video goes on; a later change in the same stretch replaces it.
    const auto queueProductChange = [&](qint64 productId, qint64 timeMs) {
        // A queued change is written before being replaced only if it names another product, began
        // strictly earlier and is not already in front. Otherwise it would have no time of its own
        // on the edited timeline.
        if (pendingId != 0 && pendingId != productId && pendingTime < timeMs && pendingId != lastProductId)
            writeProductChange(writer, pendingId, pendingTime);
        pendingId = productId;
        pendingTime = timeMs;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("tessaline"))
                continue;
            if (name == QLatin1String("waypoint")) {
                qint64 timeMs = int64Attribute(attributes, QStringLiteral("timestamp"));
                qint64 durationMs = int64Attribute(attributes, QStringLiteral("duration"));
                const qint64 productId = int64Attribute(attributes, QStringLiteral("productid"));
                const bool isProductChange = attributes.value(QStringLiteral("category")) == ProductsCategory;
                const bool known = productIdsWithElement.contains(productId);
                // A dropped product change is still queued, since its product may remain in front
                // when the video goes on.
                if (!known || !mapTimeRange(timeMs, durationMs)) {
                    skipping = true;
                    if (isProductChange && productId != 0)
                        queueProductChange(productId, timeMs);
                    continue;
                }
                // The queued change must come before the first kept waypoint that belongs to its
                // product or lies later in time. Otherwise that waypoint would appear under the
                // previous product.
                if (pendingId != 0 && pendingId != lastProductId && (pendingId == productId || pendingTime < timeMs))
                    writeProductChange(writer, pendingId, pendingTime);
                pendingId = 0;
                pendingTime = 0;
                if (isProductChange) {
                    // The raw children are skipped because writeProductChange embeds the collected
                    // content instead. If the queued change just written named this same product,
                    // it is already in front and no second waypoint follows.
                    skipping = true;
                    if (productId != lastProductId)
                        writeProductChange(writer, productId, timeMs);
                    else
                        queueProductChange(productId, timeMs);
                    continue;
                }
                writer.writeStartElement(QStringLiteral("waypoint"));
                ++openElements;
                for (const QXmlStreamAttribute &attribute : attributes) {
                    if (attribute.name() == QLatin1String("timestamp"))
                        writer.writeAttribute(QStringLiteral("timestamp"), secondsText(timeMs));
                    else if (attribute.name() == QLatin1String("duration"))
                        writer.writeAttribute(QStringLiteral("duration"), secondsText(durationMs));
                    else
                        writer.writeAttribute(attribute);
                }
                continue;
            }
            // These elements were used in the first pass and do not belong in the final file.
            // Skipping consumes their end tags too, so the balance of openElements is not
            // disturbed.
            if (name.startsWith(QLatin1String("recording-")) || name == QLatin1String("product")) {
                reader.skipCurrentElement();
                continue;
            }
            if (skipping)
                continue;
            writer.writeStartElement(name.toString());
            ++openElements;
            const QString value = attributes.value(QStringLiteral("value")).toString();
            if (name == QLatin1String("attribute") && attributes.value(QStringLiteral("name")) == QLatin1String("DocumentName")
                && (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\')))) {
                // A document path would tell where the user keeps files:
                // the document goes out under a neutral name, nothing else.
                writer.writeAttribute(QStringLiteral("name"), QStringLiteral("DocumentName"));
                writer.writeAttribute(QStringLiteral("value"), QStringLiteral("Autosave"));
            } else {
                writer.writeAttributes(attributes);
            }
            if (name == QLatin1String("image"))
                noteImage(attributes.value(QStringLiteral("src")).toString());
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = reader.name();
            if (name == QLatin1String("tessaline")) {
                // The stop time is mapped like any other, so time paused or cut does not count. If
                // the recording stopped at 15000 during a pause begun at 10000, the end is 10000.
                // The product still in front is credited up to that point.
                qint64 endMs = stopTime;
                qint64 noDuration = 0;
                mapTimeRange(endMs, noDuration);
                if (pendingId != 0 && pendingId != lastProductId && pendingTime < endMs)
                    writeProductChange(writer, pendingId, pendingTime);
                pendingId = 0;
                pendingTime = 0;
                if (lastProductId != 0)
                    timeInFront[lastProductId] += endMs - lastProductTime;
                continue;
            }
            if (!skipping && openElements > 0) {
                writer.writeEndElement();
                --openElements;
            }
            if (name == QLatin1String("waypoint"))
                skipping = false;
        }
    }
    // Only elements opened by this pass are closed here; the root belongs to finalize and has to
    // stay open for the extra file and the primary product.
    while (openElements-- > 0)
        writer.writeEndElement();
    lastProductId = 0;
    lastProductTime = 0;
    embeddedProducts.clear();
}

// Writes the change and credits the previous product with the time since its own change: product 5
// from 0 and product 7 from 4000 gives product 5 another 4000 ms. Callers check beforehand that
// the product is not already in front.
void WaypointsFinalizer::writeProductChange(QXmlStreamWriter &writer, qint64 productId, qint64 timeMs)
{
    writer.writeStartElement(QStringLiteral("waypoint"));
    writer.writeAttribute(QStringLiteral("category"), ProductsCategory);
    writer.writeAttribute(QStringLiteral("timestamp"), secondsText(timeMs));
    writer.writeAttribute(QStringLiteral("productid"), QString::number(productId));
    // Taking the content out of the map means each product is described once, at its first change,
    // across both files.
    if (!embeddedProducts.contains(productId) && productContent.contains(productId)) {
        writeProductContent(writer, productContent.take(productId));
        embeddedProducts.insert(productId);
    }
    writer.writeEndElement();

    if (lastProductId != 0)
        timeInFront[lastProductId] += timeMs - lastProductTime;
    if (!timeInFront.contains(productId))
        timeInFront.insert(productId, 0);
    lastProductId = productId;
    lastProductTime = timeMs;
}

void WaypointsFinalizer::writeProductContent(QXmlStreamWriter &writer, const QByteArray &content)
{
    // The stored text is a run of sibling elements: read it under one wrapper.
    QXmlStreamReader reader(QByteArray("<content>") + content + QByteArray("</content>"));
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Depth 0 is the wrapper, which is not written; the matching test on end tags leaves
            // out its closing tag as well.
            if (depth++ == 0)
                continue;
            writer.writeStartElement(reader.name().toString());
            writer.writeAttributes(reader.attributes());
            if (reader.name() == QLatin1String("image"))
                noteImage(reader.attributes().value(QStringLiteral("src")).toString());
        } else if (token == QXmlStreamReader::EndElement) {
            if (--depth > 0)
                writer.writeEndElement();
        }
    }
}

// The map iterates by ascending id and only a strictly longer time wins, so a tie goes to the
// lower id. If no product has time above zero, no element is written.
void WaypointsFinalizer::writePrimaryProduct(QXmlStreamWriter &writer)
{
    qint64 winner = 0;
    qint64 longestMs = 0;
    for (auto it = timeInFront.cbegin(); it != timeInFront.cend(); ++it) {
        if (it.value() > longestMs) {
            winner = it.key();
            longestMs = it.value();
        }
    }
    if (longestMs <= 0)
        return;
    writer.writeEmptyElement(QStringLiteral("primary-product"));
    writer.writeAttribute(QStringLiteral("productid"), QString::number(winner));
}

// References to files outside the given image list are ignored, so the result names only images
// the caller supplied.
void WaypointsFinalizer::noteImage(const QString &src)
{
    if (imageFilePaths.contains(src))
        usedImages.append(src);
}
