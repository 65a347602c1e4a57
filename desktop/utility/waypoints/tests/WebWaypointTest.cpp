/*
 * Hands waypoints directly to Server::handleWebWaypoint and checks what comes back: the return
 * value, the reply message and the XML carried by the clientReportedWaypoint signal. The fixture
 * builds a server and one client, and submit() gathers the three results into an Outcome for a
 * single request. The tests cover refusals, the exact XML text, and the shift of timestamps from
 * the wall clock to the tick clock, which is driven through setClocks().
 */
#include "waypoints/Server.h"

#include "core/Json.h"
#include "waypoints/Client.h"
#include "waypoints/tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// A parse failure is recorded with the offending text but does not stop the test; the caller then
// goes on with whatever map the value converts to.
QVariantMap parse(const char *json)
{
    bool ok = false;
    const QVariant value = Json::parse(QString::fromUtf8(json), ok);
    EXPECT_TRUE(ok) << json;
    return value.toMap();
}

class WebWaypointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // The environment and the port setting are in place before the Server is constructed, so
        // it meets them from its first line on, and its runtime path is the temporary directory.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QSettings().setValue(QStringLiteral("IPC/Port"), 0);
        server = std::make_unique<Server>();
        // Appears in the expected XML as productid="100004242".
        client.productId = 100004242;
        // With no offset both clocks agree, so timestamps reach the XML unchanged: a waypoint sent
        // with 1 is written with 1.
        setClocks(0);
    }

    // Wall and tick clocks that differ by offsetMs.
    void setClocks(qint64 offsetMs, qint64 tickMs = 86400000)
    {
        // The lambdas copy their values, because the server calls them after this method has
        // returned.
        server->setClocks([=] { return tickMs + offsetMs; }, [=] { return tickMs; });
    }

    struct Outcome
    {
        bool reported = false;
        QString message;
        // A list rather than one string, so that no report, one report and a repeated report can
        // be told apart.
        QStringList xml; // what clientReportedWaypoint carried
    };

    // Sender and receiver are the same object in one thread, so the slot runs inside
    // handleWebWaypoint and the XML is already in the outcome when that call returns.
    Outcome submit(const QVariantMap &waypoint)
    {
        Outcome outcome;
        const QMetaObject::Connection connection = QObject::connect(
            server.get(), &Server::clientReportedWaypoint, server.get(), [&](Client *reporter, const QString &xml) {
                EXPECT_EQ(reporter, &client);
                outcome.xml << xml;
            });
        QVariantMap reply;
        outcome.reported = server->handleWebWaypoint(&client, waypoint, reply);
        // The slot holds a reference to the local outcome. Left connected, it would write to a
        // dead object on the next submit().
        QObject::disconnect(connection);
        outcome.message = reply.value(QStringLiteral("message")).toString();
        // The reply carries the message and no other key, for refusals as well as for accepted
        // waypoints.
        EXPECT_EQ(reply.keys(), QStringList{QStringLiteral("message")});
        return outcome;
    }

    // Members are destroyed in reverse order: the client first, then the server, and the temporary
    // directory last, once the server no longer needs it.
    QTemporaryDir runtime;
    std::unique_ptr<Server> server;
    Client client{4242, QStringLiteral("app")};
};

// The checks run in the order category, timestamp, duration, and the first failure decides the
// message. The second row breaks all three and must name the category; the fifth has a bad
// timestamp and a bad duration and must name the timestamp. Of the timestamps, 0, "12.5" and true
// are refused too, and 18446744073709551615 does not fit a signed 64-bit value. The last duration
// is one more than 1000 times 4294967295.
TEST_F(WebWaypointTest, RefusesInvalidWaypointsInOrder)
{
    const struct {
        const char *waypoint;
        const char *message;
    } cases[] = {
        {R"({"timestamp":5})", "No waypoint category defined"},
        {R"({"category":"","timestamp":0,"duration":-1})", "No waypoint category defined"},
        {R"({"category":{"a":1},"timestamp":5})", "No waypoint category defined"},
        {R"({"category":"Tools"})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":0,"duration":-1})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":-20})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":"soon"})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":"12.5"})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":true})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":18446744073709551615})", "Missing or invalid waypoint timestamp"},
        {R"({"category":"Tools","timestamp":5,"duration":-1})", "Invalid waypoint duration"},
        {R"({"category":"Tools","timestamp":5,"duration":"-3"})", "Invalid waypoint duration"},
        // Beyond what a time code holds: refused before any sum can overflow.
        {R"({"category":"Tools","timestamp":5,"duration":9223372036854775807})", "Invalid waypoint duration"},
        {R"({"category":"Tools","timestamp":5,"duration":4294967295001})", "Invalid waypoint duration"},
    };
    for (const auto &c : cases) {
        const Outcome outcome = submit(parse(c.waypoint));
        EXPECT_FALSE(outcome.reported) << c.waypoint;
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message)) << c.waypoint;
        // A refused waypoint must not reach listeners of the signal.
        EXPECT_TRUE(outcome.xml.isEmpty()) << c.waypoint;
    }
}

// Numbers given as text are accepted, and attributes that are not a map count as none. A Products
// waypoint gets ProductName and ProductURL even when they are missing, with empty values. A suffix
// such as ~color is cut from the name, lists and null become empty values, and a nested map
// becomes subattributes even under an ~image key. The PNG data URL is split into its type and
// base64 text, while the JPEG one stays whole in src.
TEST_F(WebWaypointTest, WritesTheWaypointXml)
{
    const struct {
        const char *waypoint;
        const char *message;
        // Compared as whole text, so indentation, attribute order and escaping are all part of the
        // expectation.
        const char *xml;
    } cases[] = {
        {R"({"category":"Tools","timestamp":1})", "Waypoint accepted",
         R"(<waypoint category="Tools" timestamp="1" duration="0" productid="100004242"/>)"},
        {R"({"category":"Tools","timestamp":"77","duration":"12","attributes":"not a map"})", "Waypoint accepted",
         R"(<waypoint category="Tools" timestamp="77" duration="12" productid="100004242"/>)"},
        {R"({"category":"Products","timestamp":9})", "Product waypoint accepted",
         "<waypoint category=\"Products\" timestamp=\"9\" duration=\"0\" productid=\"100004242\">\n"
         "    <attributes>\n"
         "        <attribute name=\"ProductName\" value=\"\"/>\n"
         "        <attribute name=\"ProductURL\" value=\"\"/>\n"
         "    </attributes>\n"
         "</waypoint>"},
        {R"({"category":"Products","timestamp":9,"attributes":{"ProductName":"Sketcher","Version":3}})",
         "Product waypoint accepted",
         "<waypoint category=\"Products\" timestamp=\"9\" duration=\"0\" productid=\"100004242\">\n"
         "    <attributes>\n"
         "        <attribute name=\"ProductName\" value=\"Sketcher\"/>\n"
         "        <attribute name=\"ProductURL\" value=\"\"/>\n"
         "        <attribute name=\"Version\" value=\"3\"/>\n"
         "    </attributes>\n"
         "</waypoint>"},
        // Keys in QMap order: upper case before lower case; the type goes.
        {R"({"category":"Tools","timestamp":2,"attributes":{"b":"x<&\"y","A~image":"https://example.com/a.png","a":true}})",
         "Waypoint accepted",
         "<waypoint category=\"Tools\" timestamp=\"2\" duration=\"0\" productid=\"100004242\">\n"
         "    <attributes>\n"
         "        <attribute name=\"A\" type=\"image\">\n"
         "            <image src=\"https://example.com/a.png\"/>\n"
         "        </attribute>\n"
         "        <attribute name=\"a\" value=\"true\"/>\n"
         "        <attribute name=\"b\" value=\"x&lt;&amp;&quot;y\"/>\n"
         "    </attributes>\n"
         "</waypoint>"},
        {R"({"category":"Tools","timestamp":2,"attributes":{"Shot~image":"data:image/png;base64,iVBORw0K","Other~image":"data:image/jpeg;base64,/9j/4A"}})",
         "Waypoint accepted",
         "<waypoint category=\"Tools\" timestamp=\"2\" duration=\"0\" productid=\"100004242\">\n"
         "    <attributes>\n"
         "        <attribute name=\"Other\" type=\"image\">\n"
         "            <image src=\"data:image/jpeg;base64,/9j/4A\"/>\n"
         "        </attribute>\n"
         "        <attribute name=\"Shot\" type=\"image\">\n"
         "            <image content-encoding=\"base64\" content-type=\"image/png\">iVBORw0K</image>\n"
         "        </attribute>\n"
         "    </attributes>\n"
         "</waypoint>"},
        {R"({"category":"Tools","timestamp":2,"attributes":{"Size~color":2.5,"List":[1,2],"None":null,"Big":-7,"Sub~image":{"z":"1","y":{"x":false}}}})",
         "Waypoint accepted",
         "<waypoint category=\"Tools\" timestamp=\"2\" duration=\"0\" productid=\"100004242\">\n"
         "    <attributes>\n"
         "        <attribute name=\"Big\" value=\"-7\"/>\n"
         "        <attribute name=\"List\" value=\"\"/>\n"
         "        <attribute name=\"None\" value=\"\"/>\n"
         "        <attribute name=\"Size\" value=\"2.5\"/>\n"
         "        <attribute name=\"Sub\">\n"
         "            <subattributes>\n"
         "                <attribute name=\"y\">\n"
         "                    <subattributes>\n"
         "                        <attribute name=\"x\" value=\"false\"/>\n"
         "                    </subattributes>\n"
         "                </attribute>\n"
         "                <attribute name=\"z\" value=\"1\"/>\n"
         "            </subattributes>\n"
         "        </attribute>\n"
         "    </attributes>\n"
         "</waypoint>"},
    };
    for (const auto &c : cases) {
        const Outcome outcome = submit(parse(c.waypoint));
        EXPECT_TRUE(outcome.reported) << c.waypoint;
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message)) << c.waypoint;
        // Equality with a one-element list also proves that the signal fired exactly once.
        EXPECT_EQ(outcome.xml, QStringList{QString::fromUtf8(c.xml)}) << c.waypoint;
    }
}

// Web timestamps are on the wall clock, and the server subtracts the current difference between
// the clocks. Here that is 1765000000000 - 86400000 = 1764913600000, so 1765000005000 becomes
// 86405000.
TEST_F(WebWaypointTest, MovesTheWallClockOntoTheTickClockAtEachRequest)
{
    const qint64 wallMs = 1765000000000;
    const qint64 tickMs = 86400000;
    // Submits one waypoint and reads the timestamp back out of the reported XML. The 11 skips the
    // characters of timestamp=" to reach the digits.
    const auto timestampOf = [this](qint64 timestamp) {
        const Outcome outcome =
            submit(QVariantMap{{QStringLiteral("category"), QStringLiteral("Tools")},
                               {QStringLiteral("timestamp"), QString::number(timestamp)}});
        EXPECT_EQ(outcome.xml.size(), 1);
        // value(0) gives an empty string when nothing was reported, so a refusal shows up as
        // failed expectations instead of an out-of-range access.
        const QString xml = outcome.xml.value(0);
        const qsizetype start = xml.indexOf(QLatin1String("timestamp=\"")) + 11;
        return xml.mid(start, xml.indexOf(QLatin1Char('"'), start) - start).toLongLong();
    };

    server->recordingStarted();
    setClocks(wallMs - tickMs, tickMs);
    EXPECT_EQ(timestampOf(wallMs + 5000), tickMs + 5000);
    EXPECT_EQ(timestampOf(wallMs - 250), tickMs - 250);

    // The wall clock was set back by a minute: the next request uses the new offset.
    setClocks(wallMs - 60000 - tickMs, tickMs);
    // The offset is now 1764913540000, and 1764999945000 minus that is again 86405000. An offset
    // kept from the earlier requests would give 86345000.
    EXPECT_EQ(timestampOf(wallMs - 60000 + 5000), tickMs + 5000);

    // Between the stop and the end of the recording's processing a late
    // waypoint still lands on the tick clock.
    server->recordingStopped();
    // The clock is still the one set back by a minute, so this wall time lies 65 seconds ahead of
    // it and lands at 86465000.
    EXPECT_EQ(timestampOf(wallMs + 5000), tickMs + 60000 + 5000);
}

} // namespace
