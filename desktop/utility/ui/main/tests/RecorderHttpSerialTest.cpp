// The recorder program started the way ./run.sh starts it (on a private
// display that lives as long as the recorder), reached with curl over its
// local HTTP interface.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "waypoints/HttpRequestParser.h"
#include "waypoints/Server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using LocalHttp::curl;

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

// A connection of this test process to the recorder's web port, written to
// and read as raw bytes; what it is sent goes out while the test waits.
class RawConnection
{
public:
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(10000);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    bool isClosed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    // Everything the recorder sent until now.
    QByteArray received()
    {
        answer += socket.readAll();
        return answer;
    }

    QTcpSocket socket;

private:
    QByteArray answer;
};

using Connections = std::vector<std::unique_ptr<RawConnection>>;

bool allClosedWithin(const Connections &connections, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        return std::all_of(connections.cbegin(), connections.cend(), [](const auto &c) { return c->isClosed(); });
    }, timeoutMs);
}

// The whole reply of a request sent on its own connection, read until the
// recorder closes it.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    RawConnection connection;
    if (!connection.open(port))
        return QByteArray();
    connection.send(request);
    if (!QTest::qWaitFor([&] { return connection.isClosed(); }, 30000))
        return "(left open) " + connection.received();
    return connection.received();
}

} // namespace

TEST(RecorderHttpSerialTest, CurlReachesTheRecorderStartedAsRunShStartsIt)
{
    VIDORRA_REQUIRE_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";

    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
    }

    RunShRecorder recorder(program, sourceDir);
    ASSERT_TRUE(recorder.start());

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
    // Recording control reaches the main window; the reply carries its state
    // (and, for a start that could not be made, the reason beside it).
    for (const char *action : {"start", "pause", "resume", "stop"}) {
        const QString answer = curl({base + "/record/lesson/" + action + "?appid=t"});
        ASSERT_TRUE(answer.startsWith(QLatin1String("200 "))) << action << ": " << answer.toStdString();
        const QJsonObject body = QJsonDocument::fromJson(answer.mid(4).toUtf8()).object();
        EXPECT_TRUE(body.value(QLatin1String("recordingState")).isString()) << action << ": " << answer.toStdString();
        // This display has no window manager: no window is in front, and
        // the start has no window to record (as the README says).
        if (qstrcmp(action, "start") == 0) {
            EXPECT_EQ(body.value(QLatin1String("recordingState")).toString(), QStringLiteral("ready"));
            EXPECT_EQ(body.value(QLatin1String("message")).toString(),
                      QStringLiteral("Sorry, recording failed because a valid recording target could not be found"));
        }
    }

    // Ended as a user would end it: a start with "-stop" on its display.
    QProcess stopper;
    ASSERT_TRUE(recorder.startStopper(stopper));
    EXPECT_TRUE(stopper.waitForFinished(30000));
    EXPECT_TRUE(recorder.process().waitForFinished(20000));
}

// Local programs of the same user that do not play by the rules: what they
// hold cannot lock other web clients out or grow the recorder without bound,
// what they say cannot steer a request or forge the log.
TEST(RecorderHttpSerialTest, HostileLocalProgramsNeitherLockOthersOutNorForgeTheLog)
{
    VIDORRA_REQUIRE_DISPLAY();
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";

    const quint16 port = LocalHttp::freePort();
    ASSERT_NE(port, 0);
    const QString allowedOrigin = QStringLiteral("https://lessons.example.org");
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.setValue(QStringLiteral("IPC/Port"), port);
        settings.setValue(QStringLiteral("IPC/AllowedOrigins"), allowedOrigin);
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString stateUrl = base + QStringLiteral("/record/state?appid=t");
    const QByteArray ready = R"(200 {"recordingState":"ready"})";
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const auto startRecorder = [&](RunShRecorder &recorder) {
        return recorder.start() && TestSupport::waitUntil([&] { return curl({stateUrl}) == ready; }, 90000);
    };
    // Parts 1 to 4 meet the recorder as it is shipped, with its wait for a
    // request.
    RunShRecorder recorder(program, sourceDir);
    ASSERT_TRUE(startRecorder(recorder));

    // 1. Every place taken by connections that never send a byte, and one
    //    that sends a byte at a time: another program is served at once, and
    //    the recorder closes them all when their time is up.
    {
        Connections idle;
        for (int i = 0; i < Server::maxWebConnections; ++i) {
            idle.push_back(std::make_unique<RawConnection>());
            ASSERT_TRUE(idle.back()->open(port)) << i;
        }
        RawConnection slow;
        ASSERT_TRUE(slow.open(port));
        slow.send("GET /record/state?appid=slow HTTP/1.1\r\n" + host + "X-Slow: ");
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, &slow.socket, [&slow] {
            if (slow.socket.bytesAvailable() == 0)
                slow.send("a");
        });
        trickle.start(300);

        EXPECT_EQ(curl({stateUrl}), ready);
        EXPECT_TRUE(allClosedWithin(idle, 4 * Server::webRequestTimeoutMs));
        for (const auto &connection : idle)
            EXPECT_EQ(connection->received(), QByteArray());
        EXPECT_TRUE(QTest::qWaitFor([&] { return slow.isClosed(); }, 4 * Server::webRequestTimeoutMs));
        EXPECT_TRUE(slow.received().startsWith("HTTP/1.1 408 ")) << slow.received().left(200).constData();
    }

    // 2. A program that takes application ids until the recorder has no
    //    room for more, and ends: a new program's application id is served.
    {
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{http_code}\n")};
        for (int i = 0; i <= Server::maxApplicationIds; ++i)
            arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << base + QStringLiteral("/connect?appid=used-%1").arg(i);
        QProcess user;
        user.start(QStringLiteral("curl"), arguments);
        ASSERT_TRUE(user.waitForFinished(120000));
        const QList<QByteArray> statuses = user.readAllStandardOutput().split('\n');
        // The ids of this test's own connections hold a place or two.
        EXPECT_GE(statuses.count("200"), Server::maxApplicationIds - 2);
        EXPECT_EQ(statuses.last(), "");
        EXPECT_EQ(statuses.value(statuses.size() - 2), "503");
        EXPECT_EQ(curl({base + QStringLiteral("/connect?appid=newcomer")}), R"(200 {"message":"Connected"})");
    }

    // 3. A request that names Host or Origin twice is refused whichever
    //    value comes last, and changes nothing.
    {
        const QByteArray origin = "Origin: " + allowedOrigin.toUtf8() + "\r\n";
        const struct {
            const char *what;
            QByteArray headers;
        } cases[] = {
            {"foreign origin, then the allowed one", host + "Origin: https://evil.example\r\n" + origin},
            {"allowed origin, then a foreign one", host + origin + "Origin: https://evil.example\r\n"},
            {"loopback host, then a rebound one", host + "Host: rebind.example:" + QByteArray::number(port) + "\r\n" + origin},
            {"rebound host, then the loopback one", "Host: rebind.example:" + QByteArray::number(port) + "\r\n" + host},
        };
        for (const auto &c : cases) {
            const QByteArray reply = exchange(port, "GET /record/lesson/start?appid=t HTTP/1.1\r\n" + c.headers + "\r\n");
            EXPECT_TRUE(reply.startsWith("HTTP/1.1 400 ")) << c.what << ": " << reply.left(200).constData();
        }
        EXPECT_EQ(curl({stateUrl}), ready);
    }

    // 4. Control characters in what a program sends reach the log escaped:
    //    every line of the log is one the recorder wrote.
    {
        const QByteArray forged = "\r12:00:00\tforged line\x1b[2J\xc2\x85";
        EXPECT_TRUE(exchange(port, "GET /show?appid=t HTTP/1.1\r\nHost: evil.example" + forged + "\r\nConnection: close\r\n\r\n")
                        .startsWith("HTTP/1.1 403 "));
        EXPECT_TRUE(exchange(port, "GET /show?appid=t HTTP/1.1\r\n" + host + "Origin: https://evil.example" + forged
                                       + "\r\nConnection: close\r\n\r\n")
                        .startsWith("HTTP/1.1 403 "));
        const QString logPath = RecorderState::logPath();
        const QByteArray escaped = "evil.example\\r12:00:00\tforged line\\x1b[2J\\x85";
        ASSERT_TRUE(TestSupport::waitUntil([&] { return TestSupport::readFile(logPath).count(escaped) == 2; }, 30000))
            << TestSupport::readFile(logPath).right(2000).constData();
        const QByteArray log = TestSupport::readFile(logPath);
        EXPECT_FALSE(log.contains('\r'));
        EXPECT_FALSE(log.contains('\x1b'));
        EXPECT_FALSE(log.contains("\xc2\x85"));
        const QRegularExpression recorderLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\t"));
        for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_TRUE(recorderLine.match(line).hasMatch()) << line.toStdString();
    }

    EXPECT_TRUE(recorder.stop());

    // 5. Large bodies held nearly complete: only as many are awaited as the
    //    shared budget allows, the others are refused at once, small requests
    //    are served, and large ones again once the held ones have come whole.
    //    The wait for a request (part 1's) is made to outlast the time it
    //    takes to send them on a loaded machine: this recorder waits minutes.
    {
        constexpr int heldWaitMs = 10 * 60 * 1000;
        RunShRecorder bodies(program, sourceDir);
        bodies.setEnvironmentValue(QStringLiteral("VIDORRA_WEB_REQUEST_TIMEOUT_MS"), QString::number(heldWaitMs));
        ASSERT_TRUE(startRecorder(bodies));
        const QByteArray fullLength = QByteArray::number(HttpRequestParser::maxBodyBytes);
        const QByteArray json = R"({"appid":"big"})";
        const auto largeStart = [&](const QByteArray &length) {
            return "POST /connect HTTP/1.1\r\n" + host + "Content-Length: " + length + "\r\n\r\n" + json;
        };
        const int holders = int(Server::maxAwaitedWebBodyBytes / HttpRequestParser::maxBodyBytes);
        Connections holding;
        for (int i = 0; i < holders; ++i) {
            holding.push_back(std::make_unique<RawConnection>());
            ASSERT_TRUE(holding.back()->open(port));
            // All but the last byte.
            holding.back()->send(largeStart(fullLength) + QByteArray(HttpRequestParser::maxBodyBytes - json.size() - 1, ' '));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(holding.cbegin(), holding.cend(), [](const auto &c) { return c->socket.bytesToWrite() == 0; });
        }, heldWaitMs));
        for (int i = 0; i < 4; ++i) {
            const QByteArray refused = exchange(port, largeStart(fullLength));
            EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << i << refused.left(200).constData();
        }
        EXPECT_EQ(curl({stateUrl}), ready);

        // The last byte of each: every held request is answered, which gives
        // its share of the budget back.
        for (const auto &connection : holding)
            connection->send(" ");
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(holding.cbegin(), holding.cend(),
                               [](const auto &c) { return c->received().contains("\r\n\r\n"); });
        }, heldWaitMs));
        for (const auto &connection : holding)
            EXPECT_TRUE(connection->received().startsWith("HTTP/1.1 200 ")) << connection->received().left(200).constData();

        const qsizetype large = 2 * Server::smallWebBodyBytes;
        const QByteArray whole = exchange(port, largeStart(QByteArray::number(large)).replace("HTTP/1.1\r\n", "HTTP/1.1\r\nConnection: close\r\n")
                                                    + QByteArray(large - json.size(), ' '));
        EXPECT_TRUE(whole.startsWith("HTTP/1.1 200 ")) << whole.left(200).constData();
        holding.clear();
        EXPECT_TRUE(bodies.stop());
    }
    QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).remove(QStringLiteral("IPC/AllowedOrigins"));
}
