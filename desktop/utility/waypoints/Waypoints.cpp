/*
 * Keeps the waypoint record of a recording as XML in the session folder, with the images it refers
 * to beside it. Recording events set the start and stop times and open the capture file; client
 * reports are then filtered against those times by ReportReader and copied into the file through
 * one shared writer. Foreground changes and client connections choose the current product, whose
 * changes are written as waypoints, while its details gather in memory. recordingCompleted waits
 * for the running product lookups, writes the products that were in use and closes the file.
 * Waypoints arriving after that, but begun before the stop, go to an extra file until
 * recordingFinalized. Everything after the start depends on setDirectoryPath having been called
 * first, since the file names are built when the recording starts.
 */
#include "waypoints/Waypoints.h"

#include "core/UserOnlyFiles.h"
#include "capture/ApplicationInfo.h"
#include "core/ProductInfoReader.h"
#include "core/TimeUtils.h"
#include "waypoints/Client.h"
#include "waypoints/ProductEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QList>
#include <QPixmap>
#include <QPromise>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

namespace {

const QString WaypointElement = QStringLiteral("waypoint");
const QString AttributeElement = QStringLiteral("attribute");
const QString ImageElement = QStringLiteral("image");

// Client attributes that describe the product itself.
const QSet<QString> ProductAttributeNames = {
    QStringLiteral("ProductAppID"),   QStringLiteral("ProductBuild"),   QStringLiteral("ProductCommandLine"),
    QStringLiteral("ProductEmail"),   QStringLiteral("ProductLanguage"), QStringLiteral("ProductLicense"),
    QStringLiteral("ProductLine"),    QStringLiteral("ProductMaster"),  QStringLiteral("ProductName"),
    QStringLiteral("ProductRelease"), QStringLiteral("ProductURL"),     QStringLiteral("ProductVersion"),
};

quint64 unsignedAttribute(const QXmlStreamAttributes &attributes, const QString &name)
{
    // A missing, negative, malformed or overflowing value reads as 0, so a waypoint without a
    // duration simply ends where it begins.
    bool ok = false;
    const quint64 value = attributes.value(name).toULongLong(&ok);
    return ok ? value : 0;
}

// Copies the attributes that carry no namespace: the waypoint files have none.
void copyAttributes(QXmlStreamWriter &writer, const QXmlStreamAttributes &attributes)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.namespaceUri().isEmpty())
            writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
}

// Waypoints and their images hold what the user worked on.
bool openPrivate(QFile &file)
{
    // Truncate means a file of the same name is replaced. Image saving relies on this, because a
    // number whose save failed is used again.
    return UserOnlyFiles::open(file, QIODevice::WriteOnly | QIODevice::Truncate);
}

// The four values that identify a product, as a lookup found them.
struct ProductIdentification
{
    // Stays false when the file was refused or not understood, which keeps the empty strings below
    // from replacing attributes the product already has.
    bool found = false;
    QString productLine;
    QString release;
    QString master;
    QString build;
};

// Runs on a pool thread. A client names the path: only a small regular file
// is read, never a device, a pipe or a folder.
ProductIdentification identifyProduct(const QString &path, const QString &helperProgram)
{
    ProductIdentification identification;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > ProductInfoReader::maxConfigurationBytes)
        return identification;
    ProductInfoReader reader(path);
    if (!helperProgram.isEmpty())
        reader.setHelperProgram(helperProgram);
    if (reader.readProduct())
        identification = {true, reader.productLine(), reader.release(), reader.master(), reader.build()};
    return identification;
}

} // namespace

// One entry in the queue of product lookups, kept from the moment the pool task is started until
// its result has been applied. The flags record what happened to the product meanwhile, because
// the result may arrive long after the attributes it concerns have changed.
struct Waypoints::ProductLookup
{
    ProductEntry *entry = nullptr; // null once the entry is gone
    // Begun only because the entry had no master; void when an earlier
    // lookup of the entry found one.
    bool onlyIfUnidentified = false;
    // Set by applyFinishedLookups when an earlier lookup of the same entry succeeded; it has an
    // effect only together with onlyIfUnidentified.
    bool identifiedBefore = false;
    // Attributes the client set after the lookup began: they stay.
    QSet<QString> setSince;
    QFuture<ProductIdentification> result;
    // A child of the Waypoints object, so it goes with it; otherwise applyFinishedLookups releases
    // it.
    QFutureWatcher<ProductIdentification> *watcher = nullptr;
};

// Reads one client report and writes what it accepts, keeping the output
// balanced: an end tag is written only for a start tag that was.
class Waypoints::ReportReader
{
public:
    // The clock is read once per report, so all waypoints in it are rebased against the same
    // moment.
    ReportReader(Waypoints &store, ProductEntry &entry, bool fromPipe)
        : store(store), entry(entry), fromPipe(fromPipe), nowMs(store.now())
    {
    }

    void read(const QString &text)
    {
        // The report is parsed as one XML document: a second root element is an error and ends the
        // reading. An unknown root is not written, but the waypoints inside it are still handled.
        QXmlStreamReader reader(text);
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                startElement(reader);
                break;
            case QXmlStreamReader::EndElement:
                endElement(reader.qualifiedName());
                break;
            case QXmlStreamReader::Characters:
                // Text outside an encoded image is dropped; other elements carry their values in
                // attributes.
                if (inEncodedImage)
                    encodedText += reader.text();
                break;
            default:
                break;
            }
        }
        // Malformed text stops the reading; what it began is ended here so
        // that later entries do not land inside it.
        while (!written.isEmpty())
            if (written.takeLast() && store.writer)
                store.writer->writeEndElement();
    }

private:
    // Both parts are needed: a waypoint can be accepted while there is no writer, because the file
    // could not be opened.
    bool writing() const { return accepted && store.writer; }

    void startElement(QXmlStreamReader &reader)
    {
        const QStringView name = reader.qualifiedName();
        const QXmlStreamAttributes attributes = reader.attributes();
        // Every start element must push one entry, even an ignored one, or endElement would pop
        // the wrong one.
        if (imageDepth >= 0) {
            // An image is a leaf: its "src" is added after its content.
            written.append(false);
            return;
        }
        if (name == WaypointElement)
            startWaypoint(attributes);
        else if (name == QLatin1String("attributes") || name == QLatin1String("subattributes"))
            startPlain(name.toString());
        else if (name == AttributeElement)
            startAttribute(attributes);
        else if (name == ImageElement)
            startImage(attributes);
        else
            written.append(false);
    }

    void startWaypoint(const QXmlStreamAttributes &attributes)
    {
        // Client stamps may come from a 32-bit tick counter, so they are brought near the current
        // tick before being compared with the recording times.
        const quint64 t = rebaseTick(unsignedAttribute(attributes, QStringLiteral("timestamp")), nowMs);
        const quint64 d = unsignedAttribute(attributes, QStringLiteral("duration"));
        // The sum stops at the largest value instead of wrapping, since a huge duration would
        // otherwise give a small end and have the waypoint refused.
        const quint64 end = t > std::numeric_limits<quint64>::max() - d ? std::numeric_limits<quint64>::max() : t + d;
        // Waypoints of this category are written by writeProductsWaypoint alone; a client cannot
        // add its own. During a recording a waypoint counts if it ends at or after the start: with
        // a start of 10000, one at 9500 lasting 600 ends at 10100, is accepted and gets the
        // timestamp -500. After the stop it must also have begun before the stop. A pause does not
        // matter here.
        if (attributes.value(QStringLiteral("category")) == ProductsCategory)
            accepted = false;
        else if (store.recording)
            accepted = end >= store.startTime;
        else if (store.stopped)
            accepted = end >= store.startTime && t < store.stopTime;
        else
            accepted = false;

        // No writer after a stop means the capture file is already closed, so the late waypoint
        // goes to the extra file. Between the stop and recordingCompleted the capture file is
        // still open and is used.
        if (accepted && !store.writer && store.stopped)
            store.openExtraFile();
        // The refusal also covers the elements inside, because accepted keeps its value until the
        // next waypoint starts. Product attributes inside a refused waypoint are still stored.
        if (!writing()) {
            written.append(false);
            return;
        }
        QXmlStreamWriter &w = *store.writer;
        w.writeStartElement(WaypointElement);
        for (const QXmlStreamAttribute &a : attributes) {
            // The client's own "productid" is left out and the one of its entry written below, so
            // a report cannot be filed under another product.
            if (!a.namespaceUri().isEmpty() || a.qualifiedName() == QLatin1String("productid"))
                continue;
            if (a.qualifiedName() == QLatin1String("timestamp"))
                w.writeAttribute(QStringLiteral("timestamp"), QString::number(store.sinceStart(t)));
            else
                w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        }
        w.writeAttribute(QStringLiteral("productid"), QString::number(entry.productId));
        written.append(true);
    }

    void startPlain(const QString &name)
    {
        if (writing())
            store.writer->writeStartElement(name);
        written.append(writing());
    }

    void startAttribute(const QXmlStreamAttributes &attributes)
    {
        if (writing()) {
            store.writer->writeStartElement(AttributeElement);
            copyAttributes(*store.writer, attributes);
        }
        written.append(writing());

        // From here on the attribute is read for the product itself, whether or not the waypoint
        // is written. That lets a client describe its product while nothing is being recorded.
        const QString name = attributes.value(QStringLiteral("name")).toString();
        const QString value = attributes.value(QStringLiteral("value")).toString();
        // Like an image path, a product-identification path is looked up
        // only for a pipe client: a web page must not make the recorder
        // read a local file.
        if (name == QLatin1String("NivoConfigFilePath")) {
            if (fromPipe)
                store.lookUpProductIdentification(value, &entry, false);
        }
        else if (ProductAttributeNames.contains(name))
            store.setProductAttribute(&entry, name, value);
        else if (name == QLatin1String("ProductIcon"))
            iconPending = true;
    }

    void startImage(const QXmlStreamAttributes &attributes)
    {
        // The depth is taken before the push, so the image's own end brings the list back to
        // exactly this size. With waypoint, attributes and attribute open, imageDepth is 3 and the
        // list grows to 4; a child makes it 5, and its end leaves 4, still inside; the image's end
        // leaves 3.
        imageDepth = written.size();
        const bool writeIt = writing();
        written.append(writeIt);
        // imageDepth is already set, so the content is skipped and endImage resets the state as
        // for any other image.
        if (!writeIt && !iconPending)
            return;
        encoding = attributes.value(QStringLiteral("content-encoding")).toString();
        contentType = attributes.value(QStringLiteral("content-type")).toString();
        // The start tag stays open in the writer until something else is written, which is why
        // "src" can still be added in endImage once the text has been decoded.
        if (writeIt)
            store.writer->writeStartElement(ImageElement);
        // Both attributes together announce image data in the element's text; with either missing,
        // the image is taken as a file reference.
        if (!encoding.isEmpty() && !contentType.isEmpty()) {
            inEncodedImage = true;
            encodedText.clear();
            return;
        }

        // A file reference. Only a pipe client runs on this machine under
        // this user; a web page's path is never looked up, so that it can
        // neither have a local file copied nor learn whether one exists.
        const QString src = attributes.value(QStringLiteral("src")).toString();
        // Backslashes are changed only in this copy; src keeps what the client sent.
        QString path = src;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool localFile = fromPipe && QFileInfo(path).isFile();
        if (writeIt) {
            if (localFile) {
                // When the copy fails, the image element remains without a "src", so the client's
                // local path does not end up in the recording.
                const QString name = store.copyImageFile(path);
                if (!name.isEmpty())
                    store.writer->writeAttribute(QStringLiteral("src"), name);
            } else {
                copyAttributes(*store.writer, attributes);
            }
            return;
        }
        if (localFile) {
            const QImage image = readImageFile(path);
            if (!image.isNull())
                entry.icon.addPixmap(QPixmap::fromImage(image));
        } else {
            // What is not a local file is remembered as text, and writeProduct writes it as the
            // icon's "src" if no real icon turns up.
            entry.attributes.insert(QStringLiteral("ProductIcon"), src);
        }
        iconPending = false;
    }

    void endImage(bool wasWritten)
    {
        if (inEncodedImage) {
            // The text may arrive in several pieces (line ends, entities): it
            // is decoded once, as a whole. Non-alphabet characters are skipped.
            const QByteArray data = encoding == QLatin1String("base64")
                                        ? QByteArray::fromBase64(encodedText.toLatin1())
                                        : QByteArray();
            // An encoding other than base64, or text that decodes to nothing, leaves a written
            // image without "src" and keeps the product's icon as it was.
            if (!data.isEmpty()) {
                if (wasWritten) {
                    const QString name = store.writeImageData(QStringLiteral("png"), data);
                    if (!name.isEmpty())
                        store.writer->writeAttribute(QStringLiteral("src"), name);
                } else if (iconPending) {
                    QPixmap pixmap;
                    if (pixmap.loadFromData(data))
                        entry.icon.addPixmap(pixmap);
                    iconPending = false;
                }
            }
        }
        inEncodedImage = false;
        encoding.clear();
        contentType.clear();
        encodedText.clear();
        imageDepth = -1;
    }

    void endElement(QStringView name)
    {
        if (written.isEmpty())
            return;
        // Popped before the tests below, which compare the size without this element against
        // imageDepth.
        const bool wasWritten = written.takeLast();
        if (imageDepth >= 0 && written.size() > imageDepth)
            return; // inside an image
        // The "src" has to be added here, before writeEndElement closes the tag. The end of an
        // attribute clears iconPending, so that an image in a later attribute is not taken for the
        // icon.
        if (name == ImageElement && written.size() == imageDepth)
            endImage(wasWritten);
        else if (name == AttributeElement)
            iconPending = false;
        if (wasWritten && store.writer)
            store.writer->writeEndElement();
    }

    Waypoints &store;
    ProductEntry &entry;
    const bool fromPipe;
    const quint64 nowMs;

    bool accepted = false;
    bool iconPending = false;
    bool inEncodedImage = false;
    QString encoding;
    QString contentType;
    QString encodedText;
    // One entry per open element of the report: whether its start was written.
    QList<bool> written;
    // The nesting depth of the open image element, -1 outside one.
    qsizetype imageDepth = -1;
};

Waypoints::Waypoints(QObject *parent)
    : QObject(parent), tickClock([] { return quint64(TimeUtils::tickCount64()); })
{
}

Waypoints::~Waypoints()
{
    // Lookups still running finish on their own; nothing applies them.
    lookups.clear();
    // Ends the XML properly if a recording is still open. The products are not written in that
    // case; only recordingCompleted does that.
    closeFiles();
    qDeleteAll(products);
}

void Waypoints::setDirectoryPath(const QString &path)
{
    // Images are saved to whatever folder is set at that moment, while the XML file names are
    // fixed at the start, so a change during a recording would separate the two.
    sessionFolder = path;
}

void Waypoints::setTickClock(TickClock clock)
{
    // The same clock gives the recording times and the reference for client stamps; changing it
    // during a recording would make them incomparable.
    tickClock = std::move(clock);
}

quint64 Waypoints::now() const
{
    return tickClock();
}

qint64 Waypoints::sinceStart(quint64 tickMs) const
{
    // The smaller value is subtracted from the larger, because unsigned subtraction would wrap,
    // and the result is capped to fit a signed number. With a start of 5000, tick 4200 gives -800.
    constexpr quint64 maxDifference = quint64(std::numeric_limits<qint64>::max());
    if (tickMs >= startTime)
        return qint64(std::min(tickMs - startTime, maxDifference));
    return -qint64(std::min(startTime - tickMs, maxDifference));
}

quint64 Waypoints::rebaseTick(quint64 timestamp, quint64 now)
{
    constexpr quint64 halfWrap = quint64(1) << 31;
    constexpr quint64 wrap = quint64(1) << 32;
    // Recent stamps, and those later than now, stay as they are; only one at least 2^31 ms old is
    // taken for a wrapped 32-bit count.
    if (timestamp >= now || now - timestamp < halfWrap)
        return timestamp;
    // The fewest whole wraps that bring the stamp within 2^31 ms below now.
    const quint64 wraps = (now - timestamp - halfWrap) / wrap + 1;
    return timestamp + wraps * wrap;
}

// ---- Files ----

bool Waypoints::startDocument(QFile &file)
{
    // On failure no writer is made. The callers have closed the previous one, so everything that
    // writes finds a null writer and does nothing.
    if (!openPrivate(file))
        return false;
    writer = std::make_unique<QXmlStreamWriter>(&file);
    writer->setAutoFormatting(true);
    writer->writeStartDocument();
    // This root element stays open while the file is in use; closeFiles ends it.
    writer->writeStartElement(QStringLiteral("tessaline"));
    return true;
}

void Waypoints::closeFiles()
{
    // At most one of the two is open, since both opening methods call closeFiles first, so the
    // writer belongs to the file found open. It must finish and be destroyed before that file is
    // closed, because it writes to it through a pointer.
    for (QFile *file : {&captureFile, &extraFile}) {
        if (!file->isOpen())
            continue;
        if (writer) {
            writer->writeEndElement();
            writer->writeEndDocument();
            writer.reset();
        }
        file->close();
    }
    // Forgotten so that the next file does not treat a product named only in the previous one as
    // already written.
    lastWrittenProduct = nullptr;
}

bool Waypoints::openCaptureFiles()
{
    closeFiles();
    const QDir folder(sessionFolder);
    captureFile.setFileName(folder.filePath(QStringLiteral("waypoints_capture.xml")));
    // The extra file only gets its name here; startWaypoint has it opened when a late waypoint
    // comes.
    extraFile.setFileName(folder.filePath(QStringLiteral("waypoints_capture_extra.xml")));
    finalFile.setFileName(folder.filePath(QStringLiteral("waypoints.xml")));
    lastWrittenProduct = nullptr;
    // Image numbering follows the size of this list, so it starts at 1 again with the new
    // recording.
    imageFiles.clear();
    return startDocument(captureFile);
}

bool Waypoints::openExtraFile()
{
    closeFiles();
    return startDocument(extraFile);
}

void Waypoints::writeEvent(const QString &name, quint64 tickMs)
{
    if (!writer)
        return;
    // Attributes may follow an empty element until the next write, so the timestamp must come
    // directly after it.
    writer->writeEmptyElement(name);
    writer->writeAttribute(QStringLiteral("timestamp"), QString::number(sinceStart(tickMs)));
}

// ---- Recording events ----

void Waypoints::recordingStarted()
{
    recordingStartedAt(now());
}

void Waypoints::recordingStartedAt(quint64 tickMs)
{
    // A second start during a recording is ignored; it would otherwise truncate the capture file.
    if (recording)
        return;
    // Comes before the new file is opened, since it closes the old one and drops the products that
    // belonged to it.
    resetProducts();
    recording = true;
    paused = false;
    stopped = false;
    startTime = tickMs;
    // If the file cannot be opened, the recording state still holds, but nothing is written
    // because there is no writer.
    openCaptureFiles();
    if (writer) {
        writer->writeEmptyElement(QStringLiteral("recording-started"));
        writer->writeAttribute(QStringLiteral("timestamp"), QStringLiteral("0"));
    }
}

void Waypoints::resetProducts()
{
    closeFiles();
    currentProduct = nullptr;
    lastWrittenProduct = nullptr;
    // Entries with a connected client survive, because they are made only when the client connects
    // and its later reports would be dropped without one. The rest are made again when their
    // application next comes to the front.
    for (auto it = products.begin(); it != products.end();) {
        if (!it.value() || !it.value()->client) {
            // Must come before the delete: a running lookup still points to the entry and would
            // write into freed memory.
            forgetLookupsOf(it.value());
            delete it.value();
            it = products.erase(it);
        } else {
            ++it;
        }
    }
    usedProductIds.clear();
}

void Waypoints::recordingPaused()
{
    recordingPausedAt(now());
}

void Waypoints::recordingPausedAt(quint64 tickMs)
{
    if (paused)
        return;
    // Holds back product changes only; makeCurrent tests it, while client waypoints continue to be
    // written.
    paused = true;
    writeEvent(QStringLiteral("recording-paused"), tickMs);
}

void Waypoints::recordingResumed()
{
    recordingResumedAt(now());
}

void Waypoints::recordingResumedAt(quint64 tickMs)
{
    // Without a preceding pause no event is written. The product below is skipped when it is
    // already the last one written, so switching away and back during a pause leaves no trace.
    if (paused) {
        paused = false;
        writeEvent(QStringLiteral("recording-resumed"), tickMs);
    }
    // A product change during the pause is recorded now.
    if (currentProduct)
        writeProductsWaypoint(currentProduct);
}

void Waypoints::recordingStopped()
{
    recordingStoppedAt(now());
}

void Waypoints::recordingStoppedAt(quint64 tickMs)
{
    recording = false;
    paused = false;
    // The writer stays open, so reports about work begun before stopTime can still join the
    // capture file until recordingCompleted.
    stopped = true;
    stopTime = tickMs;
    writeEvent(QStringLiteral("recording-stopped"), tickMs);
}

void Waypoints::recordingCompleted()
{
    // Blocks until the running lookups are done, because their results belong in the products
    // written next; the file can be closed only after both. The stopped flag is left alone, which
    // lets late waypoints open the extra file.
    applyFinishedLookups(true);
    writeProducts();
    recording = false;
    paused = false;
    closeFiles();
}

void Waypoints::recordingFinalized(const QString &folderPath)
{
    // Finalizing some other recording must not end the one in progress, so the folder has to match
    // the current one exactly.
    if (folderPath != sessionFolder)
        return;
    // Late waypoints are refused from now on, and with them any opening of the extra file.
    stopped = false;
    closeFiles();
}

void Waypoints::recordingDeleted(const QString &folderPath)
{
    recordingFinalized(folderPath);
}

// ---- Client waypoints ----

void Waypoints::clientReportedWaypoint(Client *client, const QString &text)
{
    // A product id of 0 means the client has no product, and a client that was never announced
    // through clientConnected has no entry; both kinds of report are dropped.
    if (!client || client->productId == 0)
        return;
    ProductEntry *entry = products.value(client->productId);
    if (!entry)
        return;
    // A web client has no pipe socket.
    ReportReader(*this, *entry, client->socket != nullptr).read(text);
}

// ---- Images ----

QString Waypoints::nextImageFileName(const QString &extension) const
{
    // Counts the images saved so far: after 11 of them the next is "00000012.png". The number is
    // used up only when the caller appends the name, so a failed save leaves no gap.
    return QStringLiteral("%1.%2").arg(imageFiles.size() + 1, 8, 10, QLatin1Char('0')).arg(extension);
}

QString Waypoints::writeImageData(const QString &extension, const QByteArray &data)
{
    const QString name = nextImageFileName(extension);
    QFile file(QDir(sessionFolder).filePath(name));
    if (!openPrivate(file))
        return QString();
    // A short write gives an empty name, which callers take as a sign to leave out "src".
    const bool complete = file.write(data) == data.size();
    file.close();
    if (!complete)
        return QString();
    imageFiles.append(name);
    return name;
}

QImage Waypoints::readImageFile(const QString &path)
{
    const QFileInfo info(path);
    // Checked before opening, so that a folder, a device or an oversized file is not read at all.
    if (!info.isFile() || info.size() > maxImageFileBytes)
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    // One byte more than allowed is requested because the file may have grown since the check;
    // receiving it proves the file is too large.
    const QByteArray data = file.read(maxImageFileBytes + 1);
    if (data.size() > maxImageFileBytes)
        return QImage();
    return QImage::fromData(data);
}

QString Waypoints::copyImageFile(const QString &sourcePath)
{
    // Re-encoding keeps anything but the picture itself out of the recording.
    const QImage image = readImageFile(sourcePath);
    if (image.isNull())
        return QString();
    const QString name = nextImageFileName(QStringLiteral("png"));
    QFile file(QDir(sessionFolder).filePath(name));
    if (!openPrivate(file))
        return QString();
    // Always PNG, whatever the source format was, to match the extension chosen above.
    const bool saved = image.save(&file, "PNG");
    file.close();
    if (!saved)
        return QString();
    imageFiles.append(name);
    return name;
}

QString Waypoints::saveImage(const QString &extension, const QPixmap &pixmap)
{
    const QString name = nextImageFileName(extension);
    QFile file(QDir(sessionFolder).filePath(name));
    if (!openPrivate(file))
        return QString();
    // The format name comes from the extension, "png" giving "PNG". The temporary byte array lives
    // until the call returns, so the pointer into it is valid.
    const bool saved = pixmap.save(&file, extension.toUpper().toLatin1().constData());
    file.close();
    if (!saved)
        return QString();
    imageFiles.append(name);
    return name;
}

// ---- Products ----

ProductEntry *Waypoints::makeEntry(qint64 productId, qint64 processId)
{
    auto *entry = new ProductEntry;
    entry->productId = productId;
    entry->processId = processId;
    // Callers look the id up first: inserting over an existing entry would lose the old one
    // without deleting it.
    products.insert(productId, entry);
    return entry;
}

void Waypoints::makeCurrent(ProductEntry *entry)
{
    currentProduct = entry;
    // During a pause or outside a recording only the pointer changes; recordingResumedAt writes
    // the product that is current by then.
    if (recording && !paused && !stopped)
        writeProductsWaypoint(entry);
}

void Waypoints::clientConnected(Client *client)
{
    if (!client || client->productId == 0)
        return;
    // A product seen before keeps its entry, with the attributes and icon already gathered.
    ProductEntry *entry = products.value(client->productId);
    if (!entry)
        entry = makeEntry(client->productId, client->processId);
    entry->client = client;
    // Lets foregroundApplicationChanged find the client's product from the process in front. There
    // is one product per process, so a later client of the same process replaces the earlier one.
    productIdByProcessId.insert(client->processId, client->productId);
    // A client connecting from the application in front takes over as its product.
    if (currentProduct && currentProduct->processId == client->processId
        && currentProduct->productId != client->productId)
        makeCurrent(entry);
}

void Waypoints::clientDisconnected(Client *client)
{
    if (!client || client->productId == 0)
        return;
    ProductEntry *entry = products.value(client->productId);
    // Only the client's own link is cleared, since another client may have taken over the entry.
    // The entry stays, because writeProducts may still need it.
    if (entry && entry->client == client)
        entry->client = nullptr;
    productIdByProcessId.remove(client->processId);
    if (currentProduct && currentProduct->processId == client->processId
        && currentProduct->productId == client->productId) {
        // Falls back to the product of the process itself, if the application has been in front
        // and so has an entry of its own.
        if (ProductEntry *own = products.value(client->processId))
            makeCurrent(own);
    }
}

void Waypoints::foregroundApplicationChanged(const ApplicationInfo *info)
{
    if (!info || info->ignored || info->processId == 0)
        return;
    // The process gets its own entry under its process id even when a client product will be
    // chosen below, so that there is something to fall back on when the client leaves.
    ProductEntry *entry = products.value(info->processId);
    if (!entry)
        entry = makeEntry(info->processId, info->processId);
    // Applied once per entry; repeating it on each switch would overwrite what a client has set
    // since.
    if (!entry->applicationInfoApplied) {
        if (!info->description.isEmpty())
            entry->attributes.insert(QStringLiteral("ProductDescription"), info->description);
        const QString imageName = QFileInfo(info->path).fileName();
        if (!info->path.isEmpty() && !imageName.isEmpty())
            entry->attributes.insert(QStringLiteral("ProductImageName"), imageName);
        if (!info->productName.isEmpty())
            entry->attributes.insert(QStringLiteral("ProductName"), info->productName);
        if (!info->productVersion.isEmpty())
            entry->attributes.insert(QStringLiteral("ProductVersion"), info->productVersion);
        // Passing true makes this lookup give way if an earlier one, such as one a client asked
        // for, identifies the product first.
        if (!info->nivoConfigFilePath.isEmpty() && !entry->attributes.contains(QStringLiteral("ProductMaster")))
            lookUpProductIdentification(info->nivoConfigFilePath, entry, true);
        // A process without an icon keeps the one its client sent.
        if (!info->icon.isNull())
            entry->icon = info->icon;
        entry->applicationInfoApplied = true;
    }
    // A client's product is preferred: if process 4120 has a client with product 77, entry 77
    // becomes current. Without a client the default leads back to the process's own entry.
    const qint64 productId = productIdByProcessId.value(info->processId, info->processId);
    if (ProductEntry *clientEntry = products.value(productId))
        entry = clientEntry;
    makeCurrent(entry);
}

void Waypoints::lookUpProductIdentification(const QString &path, ProductEntry *entry, bool onlyIfUnidentified)
{
    auto lookup = std::make_unique<ProductLookup>();
    lookup->entry = entry;
    lookup->onlyIfUnidentified = onlyIfUnidentified;
    // Shared because QPromise can only be moved, and because the task must keep it alive even if
    // this object is destroyed first.
    auto promise = std::make_shared<QPromise<ProductIdentification>>();
    lookup->result = promise->future();
    lookup->watcher = new QFutureWatcher<ProductIdentification>(this);
    // Connected before setFuture, so that the end of a fast lookup cannot be missed.
    connect(lookup->watcher, &QFutureWatcherBase::finished, this, [this] { applyFinishedLookups(false); });
    lookup->watcher->setFuture(lookup->result);
    lookups.push_back(std::move(lookup));
    promise->start();
    // The task captures copies and not this object, so it may outlive it; the result is applied
    // later through the watcher.
    QThreadPool::globalInstance()->start([promise, path, helper = productHelperProgram] {
        promise->addResult(identifyProduct(path, helper));
        promise->finish();
    });
}

void Waypoints::applyFinishedLookups(bool waitForAll)
{
    while (!lookups.empty()) {
        // Results are applied in the order the lookups began, whatever order they finish in, so
        // the latest request wins. If the second finishes first, its signal ends here and both are
        // applied when the first is done.
        if (!lookups.front()->result.isFinished()) {
            if (!waitForAll)
                return;
            lookups.front()->result.waitForFinished();
        }
        const std::unique_ptr<ProductLookup> done = std::move(lookups.front());
        lookups.pop_front();
        // Once taken from the queue, the lookup needs no further signal. The watcher is deleted
        // later because this may be running inside its own signal.
        done->watcher->disconnect(this);
        done->watcher->deleteLater();
        // A lookup that ended without a result counts as not found.
        const ProductIdentification found = done->result.resultCount() > 0 ? done->result.result()
                                                                             : ProductIdentification();
        if (!done->entry || !found.found || (done->onlyIfUnidentified && done->identifiedBefore))
            continue;
        const std::pair<QString, QString> values[] = {
            {QStringLiteral("ProductLine"), found.productLine},
            {QStringLiteral("ProductRelease"), found.release},
            {QStringLiteral("ProductMaster"), found.master},
            {QStringLiteral("ProductBuild"), found.build},
        };
        // A value the client sent after the lookup began is newer than the file's and stays; one
        // sent before it is replaced.
        for (const auto &[name, value] : values)
            if (!done->setSince.contains(name))
                done->entry->attributes.insert(name, value);
        // Tells the lookups still waiting for this entry that it is now identified, which voids
        // those begun only because it was not.
        for (const std::unique_ptr<ProductLookup> &later : lookups)
            if (later->entry == done->entry)
                later->identifiedBefore = true;
    }
}

void Waypoints::setProductAttribute(ProductEntry *entry, const QString &name, const QString &value)
{
    entry->attributes.insert(name, value);
    // Recorded in every waiting lookup of the entry, so that none of them replaces the value when
    // it finishes.
    for (const std::unique_ptr<ProductLookup> &lookup : lookups)
        if (lookup->entry == entry)
            lookup->setSince.insert(name);
}

void Waypoints::forgetLookupsOf(const ProductEntry *entry)
{
    // The lookups stay in the queue to keep its order; applyFinishedLookups passes over those
    // without an entry.
    for (const std::unique_ptr<ProductLookup> &lookup : lookups)
        if (lookup->entry == entry)
            lookup->entry = nullptr;
}

void Waypoints::writeProductsWaypoint(ProductEntry *entry)
{
    if (!entry || !writer)
        return;
    // Marks the product for writeProducts, which writes out only the products collected here.
    usedProductIds.insert(entry->productId);
    // Only changes are recorded, so a product that stays in front is written once per file.
    if (entry == lastWrittenProduct)
        return;
    lastWrittenProduct = entry;
    writer->writeEmptyElement(WaypointElement);
    writer->writeAttribute(QStringLiteral("category"), ProductsCategory);
    writer->writeAttribute(QStringLiteral("timestamp"), QString::number(sinceStart(now())));
    writer->writeAttribute(QStringLiteral("productid"), QString::number(entry->productId));
}

void Waypoints::writeProducts()
{
    if (!writer)
        return;
    // as_const keeps the loop from detaching the shared container, which would copy it.
    for (ProductEntry *entry : std::as_const(products))
        if (entry && usedProductIds.contains(entry->productId))
            writeProduct(entry);
    usedProductIds.clear();
}

void Waypoints::writeProduct(ProductEntry *entry)
{
    QXmlStreamWriter &w = *writer;
    w.writeStartElement(QStringLiteral("product"));
    w.writeAttribute(QStringLiteral("productid"), QString::number(entry->productId));
    w.writeStartElement(QStringLiteral("attributes"));
    for (auto it = entry->attributes.cbegin(); it != entry->attributes.cend(); ++it) {
        // Without a real icon, the text stored by startImage is written as an image reference
        // instead of a plain value.
        if (it.key() == QLatin1String("ProductIcon") && entry->icon.isNull()) {
            w.writeStartElement(AttributeElement);
            w.writeAttribute(QStringLiteral("name"), it.key());
            w.writeEmptyElement(ImageElement);
            w.writeAttribute(QStringLiteral("src"), it.value());
            w.writeEndElement();
        } else {
            w.writeEmptyElement(AttributeElement);
            w.writeAttribute(QStringLiteral("name"), it.key());
            w.writeAttribute(QStringLiteral("value"), it.value());
        }
    }
    if (!entry->icon.isNull()) {
        // A default QSize has height -1, so the first size always replaces it. Of 16, 48 and 32
        // the 48 is kept; an icon that reports no sizes leaves -1 and is skipped below.
        QSize largest;
        for (const QSize &size : entry->icon.availableSizes(QIcon::Normal, QIcon::Off))
            if (size.height() > largest.height())
                largest = size;
        if (largest.height() > 0) {
            // The ratio of 1.0 asks for exactly that many pixels, independent of the screen's
            // scaling.
            const QPixmap pixmap = entry->icon.pixmap(largest, 1.0, QIcon::Normal, QIcon::Off);
            // Saved before the element is begun, so a failed save leaves no empty icon attribute
            // in the file.
            const QString name = pixmap.isNull() ? QString() : saveImage(QStringLiteral("png"), pixmap);
            if (!name.isEmpty()) {
                w.writeStartElement(AttributeElement);
                w.writeAttribute(QStringLiteral("name"), QStringLiteral("ProductIcon"));
                w.writeEmptyElement(ImageElement);
                w.writeAttribute(QStringLiteral("src"), name);
                w.writeEndElement();
            }
        }
    }
    w.writeEndElement();
    w.writeEndElement();
}
