// The recorder program started the way ./run.sh starts it (on a private
// display that lives as long as the recorder), reached with curl over its
// local HTTP interface.
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString program = QStringLiteral(VIDORRA_PROGRAM);
const QString sourceDir = QStringLiteral(VIDORRA_SOURCE_DIR);

// "<status> <content>" of one curl run.
QByteArray curl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{"-s", "-g", "--max-time", "10", "-w", " %{http_code}"} + arguments);
    if (!process.waitForFinished(15000))
        return QByteArray();
    const QByteArray output = process.readAllStandardOutput();
    const qsizetype blank = output.lastIndexOf(' ');
    return output.mid(blank + 1) + ' ' + output.left(blank).trimmed();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TEST(RecorderHttpSerialTest, CurlReachesTheRecorderStartedAsRunShStartsIt)
{
    VIDORRA_REQUIRE_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";

    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
    }

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString displayFile = scratch.filePath(QStringLiteral("display"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    QProcess recorder;
    recorder.setProcessEnvironment(environment);
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    recorder.start(sourceDir + QStringLiteral("/scripts/test-env"),
                   {QStringLiteral("--if-needed"), QStringLiteral("bash"), QStringLiteral("-c"),
                    QStringLiteral("echo \"$DISPLAY\" >\"$0\"; exec \"$@\""), displayFile, program});
    ASSERT_TRUE(recorder.waitForStarted(10000));
    const auto cleanup = qScopeGuard([&] {
        if (recorder.state() != QProcess::NotRunning) {
            recorder.terminate();
            if (!recorder.waitForFinished(10000))
                recorder.kill();
        }
    });

    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !curl({base + "/record/state?appid=t"}).startsWith("200"))
        QTest::qWait(200);

    const QString waypoint = R"({"appid":"t","waypoint":{"category":"Tools","timestamp":1700000000000}})";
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
    for (const auto &c : cases)
        EXPECT_EQ(curl(c.arguments), c.expected) << c.arguments.join(QLatin1Char(' ')).toStdString();
    // Recording control reaches the main window; the reply carries its state.
    for (const char *action : {"start", "pause", "resume", "stop"})
        EXPECT_TRUE(curl({base + "/record/lesson/" + action + "?appid=t"}).startsWith("200 {\"recordingState\":")) << action;

    // Ended as a user would end it: a start with "-stop" on its display.
    QProcessEnvironment stopperEnvironment = environment;
    stopperEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(TestSupport::readFile(displayFile)).trimmed());
    QProcess stopper;
    stopper.setProcessEnvironment(stopperEnvironment);
    stopper.setProcessChannelMode(QProcess::ForwardedChannels);
    stopper.start(program, {QStringLiteral("-stop")});
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.waitForFinished(20000));
}
