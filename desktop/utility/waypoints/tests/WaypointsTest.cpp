/*
 * Drives the waypoint store through whole recordings on a settable clock and checks the XML and
 * image files it leaves. A test connects clients, starts the recording, moves the clock with at()
 * before events and reports, and lets finish() stop, complete and parse the capture file. Clients
 * stamp in 32-bit ticks, which the store lifts onto its own 64-bit clock and writes as
 * milliseconds since the start. Reports that come after completion go to a second, extra file. Two
 * tests with tables of cases build a fresh store per case, and the last one passes the store's
 * output through the finaliser.
 */
#include "waypoints/Waypoints.h"

#include "capture/ApplicationInfo.h"
#include "core/TimeUtils.h"
#include "testsupport/TestSupport.h"
#include "waypoints/Client.h"
#include "waypoints/WaypointsFinalizer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <limits>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// The recording starts when the 64-bit clock reads this, well past one wrap of
// the clients' 32-bit tick.
constexpr quint64 StartMs = 5'000'000'000;

// What a client stamps a waypoint with at StartMs + offsetMs: the low 32 bits.
quint32 stamp(qint64 offsetMs)
{
    // StartMs itself becomes 705032704, which is 5000000000 less one wrap of 4294967296. A
    // negative offset wraps in the unsigned sum and still gives the right low bits: -1000 becomes
    // 705031704.
    return quint32(StartMs + quint64(offsetMs));
}

QString waypointXml(const char *category, qint64 offsetMs, qint64 durationMs = 0, const QString &children = {})
{
    QString xml = QStringLiteral(R"(<waypoint category="%1" timestamp="%2")").arg(QLatin1String(category)).arg(stamp(offsetMs));
    // A duration of 0 leaves the attribute out, and the final file then has none either, as the
    // "Dialogs" line of the last test shows.
    if (durationMs)
        xml += QStringLiteral(R"( duration="%1")").arg(durationMs);
    if (children.isEmpty())
        return xml + QStringLiteral("/>");
    return xml + QStringLiteral(">") + children + QStringLiteral("</waypoint>");
}

QString imageAttribute(const QString &name, const QString &imageXml)
{
    // Both values go into one arg() call, so a percent sign in the image XML is not taken for a
    // place marker.
    return QStringLiteral(R"(<attributes><attribute name="%1" type="image">%2</attribute></attributes>)").arg(name, imageXml);
}

QString fileImage(const QString &path)
{
    return QStringLiteral(R"(<image src="%1"/>)").arg(path.toHtmlEscaped());
}

// A small picture with distinct pixels, so that a stored copy can be compared.
QImage testPicture()
{
    // 40 * x reaches 200 and 60 * y reaches 180, so no channel overflows, and full opacity lets
    // the picture pass through BMP unchanged.
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(40 * x, 60 * y, 200, 255));
    return image;
}

// The top-level elements of a waypoint file, each with its attributes.
struct Entry
{
    QString name;
    QXmlStreamAttributes attributes;
    QString attribute(const char *n) const { return attributes.value(QLatin1String(n)).toString(); }
};

// A missing or empty file, or another root element, gives an empty list without a test failure;
// only XML that is malformed or breaks off behind the start of the root is reported.
std::vector<Entry> topLevel(const QString &path)
{
    QXmlStreamReader reader(TestSupport::readFile(path));
    std::vector<Entry> entries;
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("tessaline"))
        return entries;
    while (reader.readNextStartElement()) {
        entries.push_back({reader.name().toString(), reader.attributes()});
        reader.skipCurrentElement();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return entries;
}

// One store with its session folder, a settable clock and a pipe client.
class WaypointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The store reads clockMs anew at each call, so at() takes effect without telling the
        // store.
        store.setTickClock([this] { return clockMs; });
        store.setDirectoryPath(dir.path());
        // Process and product id are the same here, so this client and the entry of its process
        // name one product; the web client's product differs from its process 6000.
        pipe.processId = 4242;
        pipe.productId = 4242;
        pipe.connected = true;
        web.productId = 101006000;
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString capturePath() const { return path(QStringLiteral("waypoints_capture.xml")); }
    QString extraPath() const { return path(QStringLiteral("waypoints_capture_extra.xml")); }
    void at(qint64 offsetMs) { clockMs = StartMs + quint64(offsetMs); }

    void start()
    {
        at(0);
        store.recordingStarted();
    }

    // Stops and completes the recording and returns the capture file's entries.
    std::vector<Entry> finish(qint64 stopOffsetMs = 10000)
    {
        // Completion is a step of its own: between the stop and the completion the store still
        // adds late waypoints to the capture file. It is read only after both.
        at(stopOffsetMs);
        store.recordingStopped();
        store.recordingCompleted();
        return topLevel(capturePath());
    }

    // The attributes of one product element of the capture file, and the
    // image file of its icon.
    QMap<QString, QString> productAttributes(const char *productId, QString *iconFile = nullptr) const
    {
        QXmlStreamReader reader(TestSupport::readFile(capturePath()));
        QMap<QString, QString> attributes;
        // Set anew at each product element and kept through its children, so that attributes at
        // any depth below the wanted product are taken and those of other products are not. An
        // image attribute has no value and enters the map with an empty string.
        bool inProduct = false;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("product"))
                inProduct = reader.attributes().value(QLatin1String("productid")) == QLatin1String(productId);
            else if (inProduct && reader.name() == QLatin1String("attribute"))
                attributes.insert(reader.attributes().value(QLatin1String("name")).toString(),
                                  reader.attributes().value(QLatin1String("value")).toString());
            else if (inProduct && reader.name() == QLatin1String("image") && iconFile)
                *iconFile = reader.attributes().value(QLatin1String("src")).toString();
        }
        EXPECT_FALSE(reader.hasError());
        return attributes;
    }

    static std::vector<Entry> waypointsOnly(const std::vector<Entry> &entries, const char *category)
    {
        std::vector<Entry> found;
        for (const Entry &e : entries)
            if (e.name == QLatin1String("waypoint") && e.attribute("category") == QLatin1String(category))
                found.push_back(e);
        return found;
    }

    QTemporaryDir dir;
    quint64 clockMs = StartMs - 60000;
    Waypoints store;
    // Declared before the client that is given its address, so that it is destroyed after that
    // client.
    QLocalSocket pipeSocket;
    Client pipe{&pipeSocket};
    Client web{6000, QStringLiteral("sketchpad")};
};

// A tick comes out raised by as many wraps of 2^32 as it takes to be less than half a wrap behind
// the clock. 5000 against a clock of 5000000000 gains one wrap and becomes 4294972296, about 705
// million behind. Exactly half a wrap behind is already too far, so that tick goes one wrap
// further and ends half a wrap ahead.
TEST(WaypointsRebaseTest, ClientTicksMoveOntoTheRecordersClock)
{
    constexpr quint64 Wrap = quint64(1) << 32;
    constexpr quint64 Half = quint64(1) << 31;
    const struct
    {
        const char *label;
        quint64 timestamp, now, expected;
    } cases[] = {
        {"one wrap behind", 5000, 5'000'000'000, 4'294'972'296},
        {"already on the clock", 4'999'999'000, 5'000'000'000, 4'999'999'000},
        {"ahead of the clock", 6'000'000'000, 5'000'000'000, 6'000'000'000},
        {"just under half a wrap below", 10 * Wrap - Half + 1, 10 * Wrap, 10 * Wrap - Half + 1},
        {"exactly half a wrap below", 10 * Wrap - Half, 10 * Wrap, 11 * Wrap - Half},
        {"many wraps behind", 7, 10 * Wrap + 3, 10 * Wrap + 7},
        {"clock before its first wrap", 1000, 2000, 1000},
        {"clock near its end", 0, std::numeric_limits<quint64>::max() - Wrap, std::numeric_limits<quint64>::max() - Wrap + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const quint64 rebased = Waypoints::rebaseTick(c.timestamp, c.now);
        EXPECT_EQ(rebased, c.expected);
        // The low 32 bits may not change. The check after it subtracts only when the result is
        // behind the clock, so the unsigned difference cannot wrap.
        EXPECT_EQ(rebased % Wrap, c.timestamp % Wrap);
        EXPECT_TRUE(rebased >= c.now || c.now - rebased < Half);
    }
}

// A whole recording, compared with golden files: products in front, client
// waypoints rebased and rewritten, a pause, late waypoints after the stop and
// after completion.
TEST_F(WaypointsTest, RecordingWritesTheGoldenFiles)
{
    // The bytes are no decodable image, yet they must land in the image file unchanged: embedded
    // data is stored as sent, whereas files named by path are decoded and written anew.
    const QByteArray pictureBytes = "bytes of a picture as the client sent them \x01\x02\xff";
    ApplicationInfo drafter;
    drafter.processId = 4242;
    drafter.path = QStringLiteral("/opt/drafter/bin/drafter");
    drafter.description = QStringLiteral("Drafting tool");
    drafter.productName = QStringLiteral("Drafter Pro");
    ApplicationInfo viewer;
    viewer.processId = 5000;
    viewer.path = QStringLiteral("/usr/bin/viewer");
    viewer.description = QStringLiteral("Viewer");
    ApplicationInfo self;
    self.processId = 77;
    self.ignored = true;
    self.isSelf = true;

    store.clientConnected(&pipe);
    store.clientConnected(&web);
    // Idle: the product record learns, nothing is written.
    store.clientReportedWaypoint(&pipe, waypointXml("Products", -50000, 0, QStringLiteral(
        R"(<attributes><attribute name="ProductName" value="Drafter"/><attribute name="ProductVersion" value="7.1"/>)"
        R"(<attribute name="Unrelated" value="x"/></attributes>)")));
    store.clientReportedWaypoint(&pipe, waypointXml("Tools", -40000));

    start();
    at(100);
    store.foregroundApplicationChanged(&drafter);
    at(200);
    store.foregroundApplicationChanged(&self);
    at(2000);
    // Base64 in pieces: lines ending in CR LF as the library writes them, a
    // character reference as Qt's XML writer escapes CR, a CDATA section; the client's
    // "productid" goes and the store's stands last; unknown elements vanish.
    const QByteArray encoded = pictureBytes.toBase64();
    // 46 bytes give 64 characters, cut into 22, 19 and 23. None of the pieces is a multiple of
    // four long, so the store has to join them and drop the line ends before it decodes.
    store.clientReportedWaypoint(&pipe, QStringLiteral(
        R"(<waypoint category="Tools" productid="999" timestamp="%1" duration="200">)"
        R"( <attributes>)"
        R"(  <attribute name="CommandName" value="Line &amp; arc"/>)"
        R"(  <attribute name="Thumbnail" type="image"><image content-encoding="base64" content-type="image/jpeg">%2)"
        "\r\n<![CDATA[%3]]>&#13;\n%4\r\n</image></attribute>"
        R"(  <attribute name="Camera"><subattributes><attribute name="Zoom" value="2"/></subattributes></attribute>)"
        R"(  <note>text</note>)"
        R"( </attributes>)"
        R"(</waypoint>)")
        .arg(stamp(1500))
        .arg(QString::fromLatin1(encoded.left(22)), QString::fromLatin1(encoded.mid(22, 19)), QString::fromLatin1(encoded.mid(41))));
    // A pause does not keep reports out: the one stamped 3200 is taken while the recording rests.
    at(3000);
    store.recordingPaused();
    at(3500);
    store.clientReportedWaypoint(&pipe, waypointXml("Dialogs", 3200));
    at(4000);
    store.foregroundApplicationChanged(&viewer); // announced at the resume
    at(6000);
    store.recordingResumed();
    at(7000);
    // A web page's file reference is kept as text and never looked up.
    store.clientReportedWaypoint(&web, waypointXml("Edit", 6900, 0,
        imageAttribute(QStringLiteral("Shot"), fileImage(QStringLiteral("/home/user/shot.png")))));
    at(8000);
    store.recordingStopped();
    at(8200);
    store.clientReportedWaypoint(&pipe, waypointXml("Tools", 7900)); // into the capture file
    at(8300);
    store.recordingCompleted();
    at(9000);
    store.clientReportedWaypoint(&pipe, waypointXml("Tools", 7950, 10)); // opens the extra file
    at(9100);
    store.clientReportedWaypoint(&pipe, waypointXml("Tools", 8000)); // at the stop: dropped
    store.recordingFinalized(dir.path());

    // The macro has to be a quoted path set by the build, since it is joined to the literal next
    // to it. The files are compared byte for byte, so a change in what the store writes, even in
    // indentation, needs new golden files.
    const QString golden = QStringLiteral(WAYPOINTS_GOLDEN_DIR "/");
    EXPECT_EQ(TestSupport::readFile(capturePath()).toStdString(),
              TestSupport::readFile(golden + QStringLiteral("recording_capture.xml")).toStdString());
    EXPECT_EQ(TestSupport::readFile(extraPath()).toStdString(),
              TestSupport::readFile(golden + QStringLiteral("recording_capture_extra.xml")).toStdString());
    // One image, although two were named: the web page's path was kept as text and copied nothing.
    EXPECT_EQ(store.imageFilePaths(), QStringList{QStringLiteral("00000001.png")});
    EXPECT_EQ(TestSupport::readFile(path(QStringLiteral("00000001.png"))), pictureBytes);
    EXPECT_EQ(QFileInfo(capturePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    EXPECT_EQ(store.rawWaypointsPath(), capturePath());
    EXPECT_EQ(store.waypointsPath(), path(QStringLiteral("waypoints.xml")));
}

TEST_F(WaypointsTest, WaypointsAreTakenWhenTheirSpanMeetsTheRecording)
{
    enum Phase { Recording, Paused, Stopped, Idle };
    // A waypoint counts when it begins before the stop and its end reaches into the recording.
    // From -1000 for 3000 it ends at 2000 and is kept with its early timestamp; for 500 it ends at
    // -500 and is dropped. The duration of -1 is sent as the largest 64-bit number: a plain sum
    // would wrap to -3001 and lose the waypoint, so it must count as endless.
    const struct
    {
        const char *label;
        Phase phase;
        qint64 offsetMs, durationMs;
        std::optional<qint64> written; // the written timestamp; none when dropped
    } cases[] = {
        {"begun before, reaching into it", Recording, -1000, 3000, -1000},
        {"ended before it", Recording, -1000, 500, std::nullopt},
        {"inside it", Recording, 1500, 0, 1500},
        {"during a pause", Paused, 2500, 0, 2500},
        {"after the stop, begun before it", Stopped, 4999, 0, 4999},
        {"after the stop, begun at it", Stopped, 5000, 0, std::nullopt},
        {"a duration that would wrap the sum", Recording, -3000, -1, -3000},
        {"no recording at all", Idle, 0, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        Waypoints waypoints;
        waypoints.setTickClock([this] { return clockMs; });
        waypoints.setDirectoryPath(folder.path());
        waypoints.clientConnected(&pipe);
        at(0);
        if (c.phase != Idle)
            waypoints.recordingStarted();
        at(2000);
        if (c.phase == Paused)
            waypoints.recordingPaused();
        at(5000);
        if (c.phase == Stopped)
            waypoints.recordingStopped();
        // The report comes at 6000 in all phases: after the stop at 5000 in the Stopped phase, and
        // while the pause from 2000 still lasts in the Paused one.
        at(6000);
        const quint64 duration = c.durationMs < 0 ? std::numeric_limits<quint64>::max() : quint64(c.durationMs);
        waypoints.clientReportedWaypoint(&pipe, QStringLiteral(R"(<waypoint category="Tools" timestamp="%1" duration="%2"/>)")
                                                    .arg(stamp(c.offsetMs))
                                                    .arg(duration));
        // The other phases stop only now, behind the report; the idle store gets the stop and the
        // completion without ever having started.
        if (c.phase != Stopped)
            waypoints.recordingStopped();
        waypoints.recordingCompleted();
        const std::vector<Entry> tools = waypointsOnly(topLevel(QDir(folder.path()).filePath("waypoints_capture.xml")), "Tools");
        if (!c.written) {
            EXPECT_TRUE(tools.empty());
            continue;
        }
        ASSERT_EQ(tools.size(), 1u);
        EXPECT_EQ(tools[0].attribute("timestamp"), QString::number(*c.written));
        EXPECT_EQ(tools[0].attribute("productid"), QStringLiteral("4242"));
    }
}

TEST_F(WaypointsTest, UnknownOrProductlessClientsAreIgnored)
{
    // The stranger shares its socket with the connected client, so the store has to tell clients
    // apart by the object and not by the socket.
    Client stranger(&pipeSocket);
    stranger.processId = 31;
    stranger.productId = 31; // never connected
    Client noProduct(&pipeSocket);
    noProduct.processId = 32;
    store.clientConnected(&noProduct);
    store.clientConnected(&pipe);
    start();
    at(1000);
    for (Client *client : {&stranger, &noProduct, static_cast<Client *>(nullptr)})
        store.clientReportedWaypoint(client, waypointXml("Tools", 500));
    EXPECT_TRUE(waypointsOnly(finish(), "Tools").empty());
}

// Images named by path: only a pipe client's regular, bounded file that
// decodes as an image is stored, and then as a fresh PNG.
TEST_F(WaypointsTest, ImageFilesAreStoredOnlyWhenSafe)
{
    QTemporaryDir sources;
    // The name fits neither BMP nor PNG, so the format has to come from the contents.
    const QString picture = QDir(sources.path()).filePath(QStringLiteral("shot.jpg.dat"));
    ASSERT_TRUE(testPicture().save(picture, "BMP"));
    const QString oversized = QDir(sources.path()).filePath(QStringLiteral("huge.bmp"));
    {
        QFile file(oversized);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(Waypoints::maxImageFileBytes + 1));
    }
    const QString fifo = QDir(sources.path()).filePath(QStringLiteral("pipe.png"));
    // Opening a named pipe for reading blocks until a writer comes, and none does here, so a store
    // that simply opened the file would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = QDir(sources.path()).filePath(QStringLiteral("missing.png"));
    QString windowsStyle = picture;
    windowsStyle.replace(QLatin1Char('/'), QLatin1Char('\\'));

    // A refused image takes one of two forms. A regular file that is too large or no image leaves
    // an empty image element; a path that is no regular file, or comes from a web page, stays as
    // text and copies nothing.
    const struct
    {
        const char *label;
        bool fromWeb;
        QString src;
        bool stored;         // a PNG copy with the picture's pixels
        bool keepsAttributes; // the image element keeps "src" as sent
    } cases[] = {
        {"a picture from a pipe client", false, picture, true, false},
        {"backslashes turned into slashes", false, windowsStyle, true, false},
        {"a text file that is no image", false, QStringLiteral("/etc/passwd"), false, false},
        {"a file above the size cap", false, oversized, false, false},
        {"a named pipe", false, fifo, false, true},
        {"a folder", false, sources.path(), false, true},
        {"a missing file", false, missing, false, true},
        {"a picture named by a web page", true, picture, false, true},
        {"a text file named by a web page", true, QStringLiteral("/etc/passwd"), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        // This store keeps its default clock, so the report is stamped with the system tick, taken
        // between start and stop, and not with stamp().
        Waypoints waypoints;
        waypoints.setDirectoryPath(folder.path());
        Client *client = c.fromWeb ? &web : &pipe;
        waypoints.clientConnected(client);
        waypoints.recordingStarted();
        waypoints.clientReportedWaypoint(client, QStringLiteral(R"(<waypoint category="Tools" timestamp="%1">%2</waypoint>)")
                                                     .arg(TimeUtils::tickCount64())
                                                     .arg(imageAttribute(QStringLiteral("Shot"), fileImage(c.src))));
        waypoints.recordingStopped();
        waypoints.recordingCompleted();

        QXmlStreamReader reader(TestSupport::readFile(QDir(folder.path()).filePath("waypoints_capture.xml")));
        std::optional<QXmlStreamAttributes> image;
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("image"))
                image = reader.attributes();
        ASSERT_FALSE(reader.hasError());
        ASSERT_TRUE(image.has_value());

        const QStringList files = QDir(folder.path()).entryList(QDir::Files).filter(QStringLiteral("0000"));
        if (c.stored) {
            EXPECT_EQ(files, QStringList{QStringLiteral("00000001.png")});
            EXPECT_EQ(image->value(QLatin1String("src")), QLatin1String("00000001.png"));
            // The source path is replaced by the stored name and nothing else is left on the
            // element.
            EXPECT_EQ(image->size(), 1);
            const QString copy = QDir(folder.path()).filePath(QStringLiteral("00000001.png"));
            EXPECT_TRUE(TestSupport::readFile(copy).startsWith("\x89PNG"));
            // Comparing images also compares their formats, and a loaded PNG need not come back as
            // ARGB32.
            EXPECT_EQ(QImage(copy).convertToFormat(QImage::Format_ARGB32), testPicture());
        } else {
            EXPECT_TRUE(files.isEmpty()) << files.join(u',').toStdString();
            EXPECT_TRUE(waypoints.imageFilePaths().isEmpty());
            if (c.keepsAttributes)
                EXPECT_EQ(image->value(QLatin1String("src")), c.src);
            else
                EXPECT_TRUE(image->isEmpty());
        }
    }
}

TEST_F(WaypointsTest, ProductWaypointsFeedTheProductList)
{
    QImage icon(24, 16, QImage::Format_ARGB32);
    icon.fill(qRgba(10, 120, 30, 255));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
    }
    QTemporaryDir sources;
    // The names in the file gain a prefix in the record: Release becomes ProductRelease, Master
    // ProductMaster and Build ProductBuild.
    const QString nivo = QDir(sources.path()).filePath(QStringLiteral("nivoconfig.xml"));
    ASSERT_TRUE(TestSupport::writeFile(nivo,
        R"(<NIVO><ProductLine value="pl"/><Release value="r1"/><Master value="m2"/><Build value="b3"/></NIVO>)"));

    store.clientConnected(&pipe);
    start();
    at(500);
    // A client's product waypoint fills the product record and is not written itself. The one
    // Products entry counted below comes from the application change.
    store.clientReportedWaypoint(&pipe, waypointXml("Products", 400, 0, QStringLiteral(
        R"(<attributes><attribute name="ProductName" value="Drafter"/>)"
        R"(<attribute name="NivoConfigFilePath" value="%1"/>)"
        R"(<attribute name="ProductIcon" type="image"><image content-encoding="base64" content-type="image/png">%2</image></attribute>)"
        R"(</attributes>)").arg(nivo, QString::fromLatin1(png.toBase64()))));
    ApplicationInfo app;
    app.processId = 4242;
    app.path = QStringLiteral("/opt/drafter/drafter");
    store.foregroundApplicationChanged(&app);
    const std::vector<Entry> entries = finish();

    EXPECT_TRUE(waypointsOnly(entries, "Products").size() == 1);
    QString iconFile;
    const QMap<QString, QString> attributes = productAttributes("4242", &iconFile);
    // The path of the configuration file is used but not written. ProductImageName is the last
    // part of the application's path, and the icon's value is empty because its picture is in an
    // image element.
    const QMap<QString, QString> expected{
        {QStringLiteral("ProductBuild"), QStringLiteral("b3")},     {QStringLiteral("ProductIcon"), QString()},
        {QStringLiteral("ProductImageName"), QStringLiteral("drafter")}, {QStringLiteral("ProductLine"), QStringLiteral("pl")},
        {QStringLiteral("ProductMaster"), QStringLiteral("m2")},    {QStringLiteral("ProductName"), QStringLiteral("Drafter")},
        {QStringLiteral("ProductRelease"), QStringLiteral("r1")},
    };
    EXPECT_EQ(attributes, expected);
    ASSERT_EQ(iconFile, QStringLiteral("00000001.png"));
    EXPECT_EQ(QImage(path(iconFile)).size(), QSize(24, 16));
}

TEST_F(WaypointsTest, ProductIdentificationWaitsForItsHelperBesideTheGuiThread)
{
    // A helper that answers only once the test lets it: meanwhile the GUI
    // thread goes on, and the answer still reaches the product's record.
    QTemporaryDir sources;
    // The places a product line could come from give different values: this file says "file",
    // while the helper answers with the name of the file it was given. "nivoconfig.xml" in the
    // result thus proves both that the helper answered and that the client's path was looked up.
    const QString config = QDir(sources.path()).filePath(QStringLiteral("nivoconfig.xml"));
    ASSERT_TRUE(TestSupport::writeFile(config, R"(<NIVO><ProductLine value="file"/></NIVO>)"));
    // This needs the variable to hold a single folder, since the name is simply appended.
    const QString settings = qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Quorvane/NIVO.conf");
    QDir().mkpath(QFileInfo(settings).path());
    // The application in front names another configuration, but the
    // client's lookup, begun first, identifies the product: that one counts.
    const QString otherConfig = QDir(sources.path()).filePath(QStringLiteral("other.xml"));
    ASSERT_TRUE(TestSupport::writeFile(otherConfig, R"(<NIVO><ProductLine value="file"/></NIVO>)"));
    ASSERT_TRUE(TestSupport::writeFile(settings, "[General]\n" + config.toUtf8() + "=known\n" + otherConfig.toUtf8()
                                                     + "=known\n"));
    // The settings lie outside the temporary folder, so the guard removes them on every way out, a
    // failed assertion included.
    const auto removeSettings = qScopeGuard([&] { QFile::remove(settings); });
    const QString marker = QDir(sources.path()).filePath(QStringLiteral("helper"));
    const QString helper = QDir(sources.path()).filePath(QStringLiteral("slow-helper"));
    // The script marks its start, waits for the release file for 400 rounds of 0.05 s, about 20 s,
    // and then answers; the limit keeps it from running on when the test stops early. It touches
    // ".answered" just before it prints, which is how the test sees that no answer has come yet.
    ASSERT_TRUE(TestSupport::writeFile(helper, "#!/bin/sh\n"
        "touch '" + marker.toUtf8() + ".started'\n"
        "i=0; while [ ! -e '" + marker.toUtf8() + ".release' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
        "touch '" + marker.toUtf8() + ".answered'\n"
        "echo \"<NIVO><ProductLine value='$(basename \"$1\")'/><Release value='r1'/><Master value='m2'/>"
        "<Build value='b3'/></NIVO>\"\n"));
    QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    store.setProductHelperProgram(helper);

    store.clientConnected(&pipe);
    start();
    at(500);
    // The release set after the path is the client's own: it stays.
    store.clientReportedWaypoint(&pipe, waypointXml("Products", 400, 0, QStringLiteral(
        R"(<attributes><attribute name="NivoConfigFilePath" value="%1"/>)"
        R"(<attribute name="ProductRelease" value="client-release"/></attributes>)").arg(config)));
    // Had the report waited, the helper would have run into its limit and left this mark.
    EXPECT_FALSE(QFileInfo::exists(marker + ".answered")) << "the report waited for the helper";
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // The timer only ticks while the event loop runs, so three ticks show that the thread is free
    // while the helper waits.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(marker + ".started") && ticks >= 3; }, 20000));
    EXPECT_FALSE(QFileInfo::exists(marker + ".answered"));
    ApplicationInfo app;
    app.processId = 4242;
    app.nivoConfigFilePath = otherConfig;
    store.foregroundApplicationChanged(&app);
    ASSERT_TRUE(TestSupport::writeFile(marker + ".release", QByteArray()));
    // No wait stands between the release and the stop: the store itself has to collect the answer
    // before the product is written.
    finish();

    const QMap<QString, QString> attributes = productAttributes("4242");
    EXPECT_EQ(attributes.value(QStringLiteral("ProductLine")), QStringLiteral("nivoconfig.xml"));
    // The helper said "r1", but a value sent by the client wins; master and build were not sent
    // and come from the helper.
    EXPECT_EQ(attributes.value(QStringLiteral("ProductRelease")), QStringLiteral("client-release"));
    EXPECT_EQ(attributes.value(QStringLiteral("ProductMaster")), QStringLiteral("m2"));
    EXPECT_EQ(attributes.value(QStringLiteral("ProductBuild")), QStringLiteral("b3"));
}

TEST_F(WaypointsTest, ConfigurationPathsAreReadOnlyFromSmallRegularFiles)
{
    QTemporaryDir sources;
    const QString fifo = QDir(sources.path()).filePath(QStringLiteral("nivoconfig.xml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = QDir(sources.path()).filePath(QStringLiteral("big.xml"));
    // Valid XML with 5 MiB of blanks behind it, so only its size can be the reason to refuse it.
    ASSERT_TRUE(TestSupport::writeFile(big, "<NIVO><ProductLine value=\"pl\"/></NIVO>"
                                                + QByteArray(5 * 1024 * 1024, ' ')));
    store.clientConnected(&pipe);
    start();
    for (const QString &config : {fifo, big, sources.path()})
        store.clientReportedWaypoint(&pipe, waypointXml("Products", 0, 0,
            QStringLiteral(R"(<attributes><attribute name="NivoConfigFilePath" value="%1"/></attributes>)").arg(config)));
    ApplicationInfo app;
    app.processId = 4242;
    // Puts the product in front, so that it is written and a line read from one of the paths would
    // show.
    store.foregroundApplicationChanged(&app);
    finish();
    EXPECT_FALSE(TestSupport::readFile(capturePath()).contains("ProductLine"));
}

TEST_F(WaypointsTest, AWebPageCannotMakeTheRecorderReadAConfigurationFile)
{
    QTemporaryDir sources;
    const QString nivo = QDir(sources.path()).filePath(QStringLiteral("nivoconfig.xml"));
    ASSERT_TRUE(TestSupport::writeFile(nivo, R"(<NIVO><ProductLine value="secret-line"/></NIVO>)"));
    store.clientConnected(&web);
    start();
    at(500);
    store.clientReportedWaypoint(&web, waypointXml("Products", 400, 0, QStringLiteral(
        R"(<attributes><attribute name="ProductName" value="Page"/>)"
        R"(<attribute name="NivoConfigFilePath" value="%1"/></attributes>)").arg(nivo)));
    // The page's application in front: its product is written.
    ApplicationInfo app;
    app.processId = 6000;
    store.foregroundApplicationChanged(&app);
    finish();
    const QByteArray capture = TestSupport::readFile(capturePath());
    // The name shows that the page's product was written, without which the missing line below
    // would prove nothing.
    EXPECT_TRUE(capture.contains("\"Page\"")) << capture.constData();
    EXPECT_FALSE(capture.contains("secret-line"));
    EXPECT_FALSE(capture.contains("ProductLine"));
}

TEST_F(WaypointsTest, MalformedReportsLeaveTheFileWellFormed)
{
    store.clientConnected(&pipe);
    start();
    at(1000);
    // The first report loses its closing "/>" and opens an attribute list that never ends; what
    // was accepted must still be closed. A Products waypoint is not written, only the Edit inside
    // it is, while an Edit around a Products one is written alone. The last report leaves no
    // trace.
    const QString reports[] = {
        // Cut off inside an attribute list.
        waypointXml("Tools", 900).chopped(2) + QStringLiteral(R"(><attributes><attribute name="a" value="1">)"),
        // A product waypoint wrapped around an accepted one must not close the root.
        QStringLiteral(R"(<waypoint category="Products" timestamp="%1">%2</waypoint>)").arg(stamp(900)).arg(waypointXml("Edit", 950)),
        // An accepted waypoint wrapped around a product waypoint stays closed.
        QStringLiteral(R"(<waypoint category="Edit" timestamp="%1">%2</waypoint>)").arg(stamp(960)).arg(waypointXml("Products", 970)),
        QStringLiteral("not xml at all <<"),
    };
    for (const QString &report : reports)
        store.clientReportedWaypoint(&pipe, report);
    at(2000);
    // One more event behind the broken reports: it appears at the top level only if each of them
    // left its elements closed.
    store.recordingPaused();
    const std::vector<Entry> entries = finish();
    QStringList names;
    for (const Entry &e : entries)
        names << e.name + u':' + e.attribute("category");
    EXPECT_EQ(names, (QStringList{"recording-started:", "waypoint:Tools", "waypoint:Edit", "waypoint:Edit",
                                  "recording-paused:", "recording-stopped:"}));
}

TEST_F(WaypointsTest, ProductChangesFollowClientsAndTheApplicationInFront)
{
    ApplicationInfo host;
    host.processId = 4242;
    ApplicationInfo other;
    other.processId = 5000;
    // Runs in the process of the other application but names a product of its own, which takes
    // precedence while it is connected.
    Client browserPage(&pipeSocket);
    browserPage.processId = 5000;
    browserPage.productId = 101005000;

    start();
    at(100);
    store.foregroundApplicationChanged(&host); // its own entry: 4242
    at(200);
    store.clientConnected(&pipe); // same product id: no change
    at(300);
    store.foregroundApplicationChanged(&other);
    at(400);
    store.clientConnected(&browserPage); // takes over for process 5000
    at(500);
    store.clientDisconnected(&browserPage); // back to the process's own entry
    at(600);
    store.foregroundApplicationChanged(&other); // the same product again: nothing
    const std::vector<Entry> products = waypointsOnly(finish(), "Products");
    QStringList written;
    for (const Entry &e : products)
        written << e.attribute("timestamp") + u'@' + e.attribute("productid");
    // An entry is written only when the product in front changes, so the steps at 200 and 600
    // leave none.
    EXPECT_EQ(written, (QStringList{"100@4242", "300@5000", "400@101005000", "500@5000"}));
}

TEST_F(WaypointsTest, ASecondRecordingStartsAfreshWithItsImages)
{
    store.clientConnected(&pipe);
    const QString embedded = imageAttribute(QStringLiteral("Shot"),
        QStringLiteral(R"(<image content-encoding="base64" content-type="image/png">aGVsbG8=</image>)"));
    QTemporaryDir second;
    for (const QString &folder : {dir.path(), second.path()}) {
        // Each recording gets its folder before it starts. start() also sets the clock back, so
        // both recordings cover the same ticks.
        store.setDirectoryPath(folder);
        start();
        at(100);
        store.clientReportedWaypoint(&pipe, waypointXml("Tools", 50, 0, embedded));
        at(200);
        store.recordingStopped();
        store.recordingCompleted();
        // Numbering and list begin again, so the second folder also holds "00000001.png" and
        // nothing of the first recording is listed.
        EXPECT_EQ(store.imageFilePaths(), QStringList{QStringLiteral("00000001.png")});
        EXPECT_EQ(TestSupport::readFile(QDir(folder).filePath("00000001.png")), QByteArray("hello"));
    }
}

// From the store's files through the finaliser to "waypoints.xml", read back
// by python's XML parser.
TEST_F(WaypointsTest, FinalFileFromTheStoresOutput)
{
    ApplicationInfo host;
    host.processId = 4242;
    host.productName = QStringLiteral("Drafter");
    store.clientConnected(&pipe);
    start();
    at(1000);
    store.foregroundApplicationChanged(&host);
    at(3000);
    store.clientReportedWaypoint(&pipe, waypointXml("Tools", 2500, 1000, imageAttribute(QStringLiteral("Shot"),
        QStringLiteral(R"(<image content-encoding="base64" content-type="image/png">aGVsbG8=</image>)"))));
    at(4000);
    store.recordingPaused();
    at(9000);
    store.recordingResumed();
    at(9500);
    store.clientReportedWaypoint(&pipe, waypointXml("Dialogs", 9200));
    at(12000);
    store.recordingStopped();
    store.recordingCompleted();
    at(13000);
    // Reported after completion, so it goes to the extra file, and the finaliser has to merge it.
    store.clientReportedWaypoint(&pipe, waypointXml("Late", 11000));
    store.recordingFinalized(dir.path());

    WaypointsFinalizer finalizer;
    finalizer.setRawWaypointsPath(store.rawWaypointsPath());
    finalizer.setRawExtraWaypointsPath(store.rawExtraWaypointsPath());
    finalizer.setWaypointsPath(store.waypointsPath());
    finalizer.setImageFilePaths(store.imageFilePaths());
    ASSERT_TRUE(finalizer.finalize());
    EXPECT_EQ(finalizer.usedImageFilePaths(), QStringList{QStringLiteral("00000001.png")});

    // A second parser tells whether the file is valid for others than Qt. A wrong root raises an
    // error, which the exit code checked below reports.
    const char *script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'tessaline', root.tag
for e in root:
    words = [e.tag] + ['%s=%s' % kv for kv in e.attrib.items()]
    words += ['name=' + x.get('value') for x in e.iter('attribute') if x.get('name') == 'ProductName']
    words += ['src=' + x.get('src') for x in e.iter('image')]
    print(' '.join(words))
)";
    QByteArray output;
    ASSERT_EQ(TestSupport::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), store.waypointsPath()},
                                      &output),
              0);
    // The pause from 4000 to 9000 takes out 5 s: the dialog at 9200 moves to 4.2 and the late
    // waypoint at 11000 to 6. Tools ends at 3500, before the pause, and keeps its full second.
    EXPECT_EQ(output.toStdString(), std::string("waypoint category=Products timestamp=1 productid=4242 name=Drafter\n"
                                                "waypoint category=Tools timestamp=2.5 duration=1 productid=4242 src=00000001.png\n"
                                                "waypoint category=Dialogs timestamp=4.2 productid=4242\n"
                                                "waypoint category=Late timestamp=6 productid=4242\n"
                                                "primary-product productid=4242\n"));
}

} // namespace
