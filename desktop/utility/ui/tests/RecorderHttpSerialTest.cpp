// The recorder program started the way ./run.sh starts it (on a private
// display that lives as long as the recorder), reached with curl over its
// local HTTP interface.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LocalHttp::curl;

const QString program = QStringLiteral(VIDORRA_PROGRAM);
const QString sourceDir = QStringLiteral(VIDORRA_SOURCE_DIR);

} // namespace

TEST(RecorderHttpSerialTest, CurlReachesTheRecorderStartedAsRunShStartsIt)
{
    VIDORRA_REQUIRE_DISPLAY();
    // Both conditions are checked before the port setting is touched, so a skipped run leaves the
    // settings as they were.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";

    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        // The block ends the settings object, which writes the port to disk before the recorder
        // starts as a process of its own and reads it.
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
    }

    RunShRecorder recorder(program, sourceDir);
    ASSERT_TRUE(recorder.start());

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QDeadlineTimer deadline(60000);
    // Until the recorder listens, curl gives no "200". Running out of time is not reported here;
    // the first case below then fails.
    while (!deadline.hasExpired() && !curl({base + "/record/state?appid=t"}).startsWith("200"))
        QTest::qWait(200);

    const QString waypoint = R"({"appid":"t","waypoint":{"category":"Tools","timestamp":1700000000000}})";
    // Each expected value is the status, a space and the body, compared in full, so "404 " also
    // demands an empty body. The cases run in order against one recorder. A dotted name is
    // accepted as callback, "alert(1)" is not; a foreign Origin or Host gets 403, and a header of
    // 20000 characters 431.
    const struct {
        QStringList arguments;
        QByteArray expected;
    } cases[] = {
        {{base + "/record/state?appid=t"}, R"(200 {"recordingState":"ready"})"},
        {{base + "/connect?callback=page.onConnected&appid=t"}, R"(200 page.onConnected && page.onConnected({"message":"Connected"});)"},
        {{"-d", waypoint, base + "/submit"}, R"(200 {"message":"Waypoint accepted"})"},
        {{base + "/submit?appid=t&waypoint[category]=Tools"}, R"(200 {"message":"Missing or invalid waypoint timestamp"})"},
        {{base + "/show?appid=t"}, R"(200 {"message":"Utility visible"})"},
        {{base + "/hide?appid=t"}, R"(200 {"message":"Utility hidden"})"},
        {{base + "/disconnect?appid=t"}, R"(200 {"message":"Disconnected"})"},
        {{base + "/nowhere?appid=t"}, "404 "},
        {{base + "/connect"}, "400 "},
        {{"-X", "PUT", base + "/connect?appid=t"}, "405 "},
        {{"-H", "Origin: https://evil.example", base + "/show?appid=t"}, "403 "},
        {{"-H", "Host: evil.example:" + QString::number(port), base + "/show?appid=t"}, "403 "},
        {{base + "/connect?callback=alert(1)&appid=t"}, "400 "},
        {{"-H", "X-Filler: " + QString(20000, QLatin1Char('x')), base + "/show?appid=t"}, "431 "},
    };
    // EXPECT lets the remaining cases run after a failure, and the arguments name the one that
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(curl(c.arguments), c.expected) << c.arguments.join(QLatin1Char(' ')).toStdString();
    // Recording control reaches the main window; the reply carries its state.
    for (const char *action : {"start", "pause", "resume", "stop"})
        EXPECT_TRUE(curl({base + "/record/lesson/" + action + "?appid=t"}).startsWith("200 {\"recordingState\":")) << action;

    // Ended as a user would end it: a start with "-stop" on its display.
    QProcess stopper;
    // The stopper must run on the recorder's private display to find it. It is a separate process,
    // so its own end and the recorder's are waited for in turn.
    ASSERT_TRUE(recorder.startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.process().waitForFinished(20000));
}
