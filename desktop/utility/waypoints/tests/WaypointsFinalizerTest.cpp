/*
 * Runs the waypoint finaliser on small capture files and checks the "waypoints.xml" it leaves.
 * Each test hands an XML body to the fixture's finalize(), which writes it to a temporary folder,
 * sets the paths and runs the finaliser; written() and mappedClientWaypoint() then parse the
 * result. Times go in as milliseconds of the recording and come out as seconds of the video, with
 * pauses and snips taken out. An edit list is not passed in: a test that needs one saves it in the
 * same folder before it calls finalize().
 */
#include "waypoints/WaypointsFinalizer.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

using TimeUtils::TimeCode;

// The product every mapping case is in front with, so that its waypoints are kept.
const QByteArray ProductIntro = R"(<waypoint category="Products" timestamp="0" productid="7"/>)";
// The attributes of a product stand in its own element, apart from the events. The finaliser
// copies them into the product waypoint with the same id.
const QByteArray ProductElement =
    R"(<product productid="7"><attributes><attribute name="Title" value="Part"/></attributes></product>)";

// Attributes are kept as text, so that a comparison also covers how a number is written, such as
// "1.5" or "1234.57".
struct Written
{
    QString category, timestamp, duration, productId;
};

class WaypointsFinalizerTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    // Writes the capture file around body, runs the finaliser, returns its result.
    bool finalize(const QByteArray &body, const QStringList &images = {}, const QByteArray &extraBody = {})
    {
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tessaline>\n";
        EXPECT_TRUE(TestSupport::writeFile(path("waypoints_capture.xml"), head + body + "</tessaline>\n"));
        finalizer.setRawWaypointsPath(path("waypoints_capture.xml"));
        // With no extra body the extra path is left unset and the finaliser works from the capture
        // file alone.
        if (!extraBody.isEmpty()) {
            EXPECT_TRUE(TestSupport::writeFile(path("waypoints_capture_extra.xml"), head + extraBody + "</tessaline>\n"));
            finalizer.setRawExtraWaypointsPath(path("waypoints_capture_extra.xml"));
        }
        finalizer.setWaypointsPath(path("waypoints.xml"));
        finalizer.setImageFilePaths(images);
        return finalizer.finalize();
    }

    // The top-level waypoints of the final file.
    std::vector<Written> written() const
    {
        QXmlStreamReader reader(TestSupport::readFile(path("waypoints.xml")));
        std::vector<Written> result;
        // The loop enters the root by going on at it and then skips each child whole, so that
        // elements nested in a waypoint are not taken for top-level ones.
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("tessaline"))
                continue;
            const QXmlStreamAttributes a = reader.attributes();
            if (reader.name() == QLatin1String("waypoint"))
                result.push_back({a.value(QStringLiteral("category")).toString(), a.value(QStringLiteral("timestamp")).toString(),
                                  a.value(QStringLiteral("duration")).toString(), a.value(QStringLiteral("productid")).toString()});
            reader.skipCurrentElement();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        return result;
    }

    // The one client waypoint of a mapping case, when it was kept.
    std::optional<std::pair<QString, QString>> mappedClientWaypoint() const
    {
        std::optional<std::pair<QString, QString>> found;
        for (const Written &w : written())
            if (w.category == QLatin1String("Note")) {
                EXPECT_FALSE(found.has_value());
                found = std::make_pair(w.timestamp, w.duration);
            }
        return found;
    }

    QTemporaryDir dir;
    WaypointsFinalizer finalizer;
};

QByteArray clientWaypoint(qint64 timestampMs, qint64 durationMs)
{
    return QStringLiteral(R"(<waypoint category="Note" timestamp="%1" duration="%2" productid="7"/>)")
        .arg(timestampMs)
        .arg(durationMs)
        .toUtf8();
}

struct MappingCase
{
    const char *label;
    qint64 timestampMs, durationMs;
    std::optional<std::pair<QString, QString>> expected; // seconds; none when dropped
};

std::pair<QString, QString> secs(const char *t, const char *d) { return {QString::fromLatin1(t), QString::fromLatin1(d)}; }

TEST_F(WaypointsFinalizerTest, PausesOfTheCaptureFileAreTakenOut)
{
    // The pauses run from 10 to 15 s and from 20 to 22 s. A time inside a pause moves to its
    // start, and a later one loses the pauses before it. From 12 s to 17 s thus becomes 10 s to 12
    // s, a duration of 2; from 8 s to 28 s becomes 8 s to 21 s, a duration of 13. At 1241567 ms,
    // 1234.567 s is left, which is written as 1234.57.
    const MappingCase cases[] = {
        {"inside the first pause", 12000, 1000, std::nullopt},
        {"from inside a pause to beyond it", 12000, 5000, secs("10", "2")},
        {"after both pauses", 25000, 0, secs("18", "0")},
        {"before any pause", 3000, 4000, secs("3", "4")},
        {"ending inside a pause", 5000, 10000, secs("5", "5")},
        {"spanning both pauses", 8000, 20000, secs("8", "13")},
        {"starting before the recording", -2000, 3000, secs("0", "1")},
        {"wholly before the recording", -5000, 3000, std::nullopt},
        {"six significant digits", 1241567, 0, secs("1234.57", "0")},
        // Out of range in the file: dropped, never summed into an overflow.
        {"endless duration", 3000, std::numeric_limits<qint64>::max(), std::nullopt},
        {"time at the end of the range", std::numeric_limits<qint64>::max(), 5, std::nullopt},
        {"time at the start of the range", std::numeric_limits<qint64>::min(), 5, std::nullopt},
        {"negative duration", 3000, -1, std::nullopt},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The waypoint stands behind the pauses in the file even when its time is earlier, so the
        // mapping has to go by timestamps and not by file order.
        const QByteArray body = ProductIntro + R"(<recording-started timestamp="0"/>
<recording-paused timestamp="10000"/><recording-resumed timestamp="15000"/>
<recording-paused timestamp="20000"/><recording-resumed timestamp="22000"/>)"
            + clientWaypoint(c.timestampMs, c.durationMs) + R"(<recording-stopped timestamp="2000000"/>)" + ProductElement;
        // The same finaliser and the same files serve every round, so nothing from the round
        // before may show in the result.
        ASSERT_TRUE(finalize(body));
        EXPECT_EQ(mappedClientWaypoint(), c.expected);
    }
}

TEST_F(WaypointsFinalizerTest, PauseWithoutResumeLastsUntilTheStop)
{
    // The pause from 10 s stays open to the stop at 30 s. A waypoint from 5 s to 15 s therefore
    // ends at 10 s and keeps 5 s.
    const MappingCase cases[] = {
        {"inside the open pause", 20000, 1000, std::nullopt},
        {"running into the open pause", 5000, 10000, secs("5", "5")},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray body = ProductIntro + R"(<recording-paused timestamp="10000"/>)"
            + clientWaypoint(c.timestampMs, c.durationMs) + R"(<recording-stopped timestamp="30000"/>)" + ProductElement;
        ASSERT_TRUE(finalize(body));
        EXPECT_EQ(mappedClientWaypoint(), c.expected);
    }
}

TEST_F(WaypointsFinalizerTest, EditListReplacesThePauseEvents)
{
    // Snip and pause are cut alike: 5 s go at 10 s and 2 s at 30 s. A waypoint at 40 s loses both
    // and lands at 33 s; one at 20 s loses only the snip and lands at 15 s.
    RawVideoEditList edits;
    edits.addSnip(TimeCode::fromMilliseconds(10000, 10), TimeCode::fromMilliseconds(15000, 10));
    edits.addPause(TimeCode::fromMilliseconds(30000, 10), TimeCode::fromMilliseconds(32000, 10));
    // Takes edit only the sound track and move no waypoint.
    edits.addTake(TimeCode::fromMilliseconds(1000, 10), TimeCode::fromMilliseconds(50000, 10), QStringLiteral("take1.wav"));
    // The finaliser is given no path for the list, so it has to find it by this name in the folder
    // of the other files.
    edits.saveToFile(path("raw_video_edits.txt"));

    const MappingCase cases[] = {
        {"inside the snip", 12000, 1000, std::nullopt},
        {"from inside the snip to beyond it", 12000, 5000, secs("10", "2")},
        {"between snip and pause", 20000, 0, secs("15", "0")},
        {"ending inside the snip", 5000, 10000, secs("5", "5")},
        {"after the pause", 40000, 1500, secs("33", "1.5")},
        {"inside the pause", 30500, 1000, std::nullopt},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The capture's own pause would move the waypoints if it were used.
        const QByteArray body = ProductIntro + R"(<recording-paused timestamp="1000"/><recording-resumed timestamp="4000"/>)"
            + clientWaypoint(c.timestampMs, c.durationMs) + R"(<recording-stopped timestamp="60000"/>)" + ProductElement;
        ASSERT_TRUE(finalize(body));
        EXPECT_EQ(mappedClientWaypoint(), c.expected);
    }
}

TEST_F(WaypointsFinalizerTest, EmptyEditListFallsBackToThePauses)
{
    // The file exists but holds no edit, which counts as no list at all: the capture's pause of 3
    // s is taken out and 10 s becomes 7 s.
    ASSERT_TRUE(TestSupport::writeFile(path("raw_video_edits.txt"), QByteArray()));
    const QByteArray body = ProductIntro + R"(<recording-paused timestamp="1000"/><recording-resumed timestamp="4000"/>)"
        + clientWaypoint(10000, 0) + R"(<recording-stopped timestamp="60000"/>)" + ProductElement;
    ASSERT_TRUE(finalize(body));
    EXPECT_EQ(mappedClientWaypoint(), secs("7", "0"));
}

TEST_F(WaypointsFinalizerTest, CaptureWithoutStopOrUnreadableFailsAndWritesNothing)
{
    // Without a stop event the end of the recording is unknown, so the whole run fails even though
    // the product and the waypoint are well formed.
    EXPECT_FALSE(finalize(ProductIntro + clientWaypoint(1000, 0) + ProductElement));
    EXPECT_TRUE(TestSupport::readFile(path("waypoints.xml")).isEmpty());

    WaypointsFinalizer missing;
    missing.setRawWaypointsPath(path("absent.xml"));
    missing.setWaypointsPath(path("out.xml"));
    EXPECT_FALSE(missing.finalize());
}

TEST_F(WaypointsFinalizerTest, WithoutProductsEveryWaypointIsDropped)
{
    // Losing every waypoint is no failure: finalize() returns true and leaves a file without
    // waypoints and without a primary product.
    ASSERT_TRUE(finalize(clientWaypoint(1000, 0) + R"(<recording-stopped timestamp="5000"/>)"));
    EXPECT_TRUE(written().empty());
    EXPECT_FALSE(TestSupport::readFile(path("waypoints.xml")).contains("primary-product"));
}

TEST_F(WaypointsFinalizerTest, ProductChangesInsideACutMoveToTheCutOrGiveWay)
{
    // The cut runs from 10 s to 20 s, so the four changes from 12 s to 17 s fall onto the same
    // point, 10 s. Only the product in front when the cut ends, 9, is written there.
    RawVideoEditList edits;
    edits.addSnip(TimeCode::fromMilliseconds(10000, 10), TimeCode::fromMilliseconds(20000, 10));
    edits.saveToFile(path("raw_video_edits.txt"));
    const QByteArray products = R"(<product productid="7"><attributes/></product>
<product productid="8"><attributes/></product><product productid="9"><attributes/></product>)";
    // 8 is overtaken by 9 inside the same cut; 9 lands where the video goes on.
    ASSERT_TRUE(finalize(ProductIntro + R"(
<waypoint category="Products" timestamp="12000" productid="8"/>
<waypoint category="Products" timestamp="14000" productid="9"/>
<waypoint category="Products" timestamp="16000" productid="7"/>
<waypoint category="Products" timestamp="17000" productid="9"/>
<recording-stopped timestamp="30000"/>)" + products));
    const std::vector<Written> w = written();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].productId, QStringLiteral("7"));
    EXPECT_EQ(w[1].productId, QStringLiteral("9"));
    EXPECT_EQ(w[1].timestamp, QStringLiteral("10"));
}

TEST_F(WaypointsFinalizerTest, PrimaryProductIsTheLongestInFrontAndTheSmallerIdOnTies)
{
    // Both products are in front for 30 s, so the id decides. 5 wins as a number; compared as
    // text, "12" would come before "5".
    const QByteArray products = R"(<product productid="12"><attributes/></product><product productid="5"><attributes/></product>)";
    ASSERT_TRUE(finalize(R"(<waypoint category="Products" timestamp="0" productid="12"/>
<waypoint category="Products" timestamp="30000" productid="5"/>
<recording-stopped timestamp="60000"/>)" + products));
    EXPECT_TRUE(TestSupport::readFile(path("waypoints.xml")).contains(R"(<primary-product productid="5"/>)"));
}

TEST_F(WaypointsFinalizerTest, CaptureAndExtraFileBecomeTheFinalFileReadByAnIndependentParser)
{
    // The pause takes out 5 s. The document waypoint from 2.5 s to 3.5 s ends inside it and keeps
    // 0.5 s, the Note at 9 s moves to 4 s, and the extra file's one at 11 s to 6 s. The Note of
    // product 4 is dropped, since that product was never in front.
    const QByteArray capture = R"(<recording-started timestamp="0"/>
<waypoint category="Products" timestamp="100" productid="3"/>
<waypoint category="Document" timestamp="2500" duration="1000" productid="3" title="Saved">
    <attributes>
        <attribute name="DocumentName" value="C:\Users\ann\Desktop\bracket.prt" kind="path"/>
        <attribute name="DocumentName" value="/home/ann/flange.prt"/>
        <attribute name="DocumentName" value="gear.prt" kind="plain"/>
    </attributes>
    <image src="00000001.png"/>
</waypoint>
<recording-paused timestamp="3000"/>
<recording-resumed timestamp="8000"/>
<waypoint category="Note" timestamp="9000" duration="0" productid="3"/>
<waypoint category="Note" timestamp="9500" duration="0" productid="4"/>
<recording-stopped timestamp="12000"/>
<product productid="3">
    <attributes>
        <attribute name="Product" value="Modeller"/>
        <image src="00000002.png"/>
    </attributes>
</product>
)";
    const QByteArray extra = R"(<waypoint category="Note" timestamp="11000" duration="500" productid="3"/>
)";
    ASSERT_TRUE(finalize(capture, {"00000001.png", "00000002.png", "00000003.png"}, extra));
    // Used images come in the order in which the final file names them: the product waypoint at
    // 0.1 s first, with the icon from the product element, then the document. "00000003.png" is
    // named nowhere and is left out.
    EXPECT_EQ(finalizer.usedImageFilePaths(), QStringList({"00000002.png", "00000001.png"}));

    const QByteArray text = TestSupport::readFile(path("waypoints.xml"));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tessaline>\n    <waypoint")) << text.constData();

    // Prints the tree on one line, with attributes in file order and children in brackets, so that
    // one string comparison covers structure, order and values.
    const QString script = QStringLiteral(R"py(
import sys, xml.etree.ElementTree as ET
def show(e):
    s = e.tag + "".join(" %s=%s" % kv for kv in e.attrib.items())
    kids = [show(c) for c in e]
    return s + ("(" + "; ".join(kids) + ")" if kids else "")
print(show(ET.parse(sys.argv[1]).getroot()))
)py");
    QByteArray parsed;
    ASSERT_EQ(TestSupport::runProgram(QStringLiteral("python3"), {QStringLiteral("-c"), script, path("waypoints.xml")}, &parsed), 0);
    // DocumentName values with a folder in them become "Autosave", and the first one loses its
    // kind; the bare "gear.prt" keeps both.
    EXPECT_EQ(parsed.trimmed().toStdString(),
              "tessaline("
              "waypoint category=Products timestamp=0.1 productid=3("
              "attributes(attribute name=Product value=Modeller; image src=00000002.png)); "
              "waypoint category=Document timestamp=2.5 duration=0.5 productid=3 title=Saved("
              "attributes(attribute name=DocumentName value=Autosave; attribute name=DocumentName value=Autosave; "
              "attribute name=DocumentName value=gear.prt kind=plain); image src=00000001.png); "
              "waypoint category=Note timestamp=4 duration=0 productid=3; "
              "waypoint category=Note timestamp=6 duration=0.5 productid=3; "
              "primary-product productid=3)");
}

} // namespace
