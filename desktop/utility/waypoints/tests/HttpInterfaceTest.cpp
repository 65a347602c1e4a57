/*
 * Drives a real Server over loopback sockets and checks both the bytes it answers and the signals
 * it emits. The fixture builds a fresh Server on a port chosen for each test, and helpers turn a
 * target, headers and a body into raw request text. Most tests loop over a table of such requests,
 * send each on a connection of its own, and compare status, headers, content and the signal log.
 * Others keep connections open, or call lookupWebClient directly to fill the client tables without
 * thousands of requests. Server and clients share one thread, so a wait must run the event loop or
 * nothing is answered.
 */
#include "waypoints/Server.h"

#include "waypoints/Client.h"
#include "waypoints/HttpRequestParser.h"
#include "waypoints/QueryNode.h"
#include "waypoints/tests/support/HttpTestClient.h"
#include "waypoints/tests/support/QtPrinters.h"
#include "waypoints/tests/support/ServerSignalLog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// The HTTP clients live in the test process itself, so the process the server finds at the other
// end of a connection is this one. Signals that name a pid therefore name this pid.
QString ownPid()
{
    return QString::number(getpid());
}

// The product id of the web client with this application index in this process.
QString productId(int index)
{
    // Example: index 1 in process 4321 gives (100 + 1) * 1000000 + 4321 = 101004321. The qint64
    // keeps the product from overflowing an int: 2147 million is passed once the index reaches
    // 2048.
    return QString::number((100 + qint64(index)) * 1000000 + getpid());
}

class HttpInterfaceTest : public ::testing::Test
{
protected:
    // The environment and the settings come first, because the Server is constructed from them and
    // the port is read back straight afterwards. A failed ASSERT in here ends the set-up, and the
    // test body is then not run.
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // A temporary runtime directory for each test keeps it apart from the user's session and
        // from other test runs.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        QSettings settings;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The number in
        // use comes from webPort() below and must be put into each Host header.
        settings.setValue(QStringLiteral("IPC/Port"), 0);
        // The second entry ends in a slash, while an Origin header has none; the origin tests rely
        // on the list being normalised to scheme, host and port.
        settings.setValue(QStringLiteral("IPC/AllowedOrigins"),
                          QStringList{QStringLiteral("https://app.example:8443"), QStringLiteral("https://vidorra.quorvane.com/")});
        settings.sync();
        server = std::make_unique<Server>();
        // The log is attached before the reactions below, so a request's own signal is recorded
        // ahead of whatever those reactions set off.
        log = std::make_unique<ServerSignalLog>(server.get());
        port = server->webPort();
        ASSERT_NE(port, 0);
        // Equal clocks: a waypoint's time stays as the page gave it.
        server->setClocks([] { return qint64(5000000); }, [] { return qint64(5000000); });
        // The main window's direct reaction to the recording requests.
        QObject::connect(server.get(), &Server::startRecording, server.get(), [this] { server->recordingStarted(); });
        // Sender and receiver are the same object on one thread, so these run inside the emit: the
        // recording state has moved on before the emitting code continues.
        QObject::connect(server.get(), &Server::pauseRecording, server.get(), &Server::recordingPaused);
        QObject::connect(server.get(), &Server::resumeRecording, server.get(), &Server::recordingResumed);
        QObject::connect(server.get(), &Server::stopRecording, server.get(), &Server::recordingStopped);
    }

    // Not a constant, since the port differs from test to test; a Host without it, or with another
    // number, is refused with 403.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port); }

    // Extra headers must be whole lines, each with its own line end, because the blank line that
    // closes the header block follows them directly. Passing a second Host here yields a request
    // with two, which one test uses on purpose.
    QByteArray get(const QByteArray &target, const QByteArray &headers = {}) const
    {
        return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n";
    }

    // The length is counted from the body, so a body holding a NUL byte or padding is framed
    // correctly. Tests of wrong, missing or repeated lengths must write their request by hand.
    QByteArray post(const QByteArray &target, const QByteArray &body, const QByteArray &headers = {}) const
    {
        return "POST " + target + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body;
    }

    // EXPECT is used because an ASSERT can only stand in a function returning void. After a failed
    // connect the client is still returned, and the caller's own checks fail too.
    std::unique_ptr<HttpTestClient> connectClient()
    {
        auto client = std::make_unique<HttpTestClient>();
        EXPECT_TRUE(client->connectTo(port));
        return client;
    }

    // Sends one request on a new connection and returns the reply.
    HttpTestClient::Reply exchange(const QByteArray &request)
    {
        // The client goes out of scope on return, which ends the connection. A test that looks at
        // what happens to the connection after the reply must hold a client itself.
        auto client = connectClient();
        client->send(request);
        return client->nextReply();
    }

    // What every reply must carry.
    static void expectCommonHeaders(const HttpTestClient::Reply &reply, const char *what)
    {
        // Holds for empty replies as well: a refusal without content must say 0, or a client on a
        // kept connection could not tell where the reply ends.
        EXPECT_EQ(reply.header("Content-Length"), QByteArray::number(reply.content.size())) << what;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << what;
        // The answer depends on the request's Origin, so a cache must not hand a reply made for
        // one origin to another; refusals carry the header too.
        EXPECT_EQ(reply.header("Vary"), "Origin") << what;
        EXPECT_NE(reply.header("Access-Control-Allow-Origin"), "*") << what;
        EXPECT_FALSE(reply.hasHeader("Transfer-Encoding")) << what;
    }

    // Members are destroyed in reverse order: the log goes before the server it points to, and the
    // server before the directory it was started with.
    QTemporaryDir runtime;
    std::unique_ptr<Server> server;
    std::unique_ptr<ServerSignalLog> log;
    quint16 port = 0;
};

// Also fixes which requests count as a connect. "/submit" connects the application before it looks
// at the waypoint, so even the 400 cases without a usable waypoint log clientConnected, while the
// recording, show and hide routes do not.
TEST_F(HttpInterfaceTest, AnswersEveryRoute)
{
    const QString connected = "clientConnected(pid " + ownPid() + ")";
    // An absent or empty waypoint is a bad request (400), but one that was read and then refused
    // is answered 200 with the reason as message. In the NUL case the JSON takes 13 bytes, the NUL
    // one and the rest seven, hence the explicit 21; without that number the array would stop at
    // the NUL and the case would test nothing.
    const struct {
        const char *what;
        QByteArray request;
        int status;
        QByteArray content;
        QStringList signalsExpected;
    } cases[] = {
        {"state", get("/record/state?appid=a"), 200, "{\"recordingState\":\"ready\"}\r\n", {}},
        {"start", get("/record/start?appid=a"), 200, "{\"recordingState\":\"started\"}\r\n", {"startRecording(0)"}},
        {"start under a name", get("/record/lesson-1/start?appid=a"), 200, "{\"recordingState\":\"started\"}\r\n",
         {"startRecording(0)"}},
        {"pause", get("/record/x/pause?appid=a"), 200, "{\"recordingState\":\"paused\"}\r\n", {"pauseRecording"}},
        {"resume", get("/record/x/resume?appid=a"), 200, "{\"recordingState\":\"resumed\"}\r\n", {"resumeRecording"}},
        {"stop", post("/record/x/stop", R"({"appid":"a"})"), 200, "{\"recordingState\":\"stopped\"}\r\n",
         {"stopRecording"}},
        {"other record path", get("/record/x/rewind?appid=a"), 400, "", {}},
        {"connect", get("/connect?appid=a"), 200, "{\"message\":\"Connected\"}\r\n", {connected}},
        {"connect by POST", post("/connect", R"({"appid":"a"})"), 200, "{\"message\":\"Connected\"}\r\n", {connected}},
        {"disconnect while not connected", get("/disconnect?appid=a"), 200, "{\"message\":\"Disconnected\"}\r\n", {}},
        {"show", get("/show?appid=a"), 200, "{\"message\":\"Utility visible\"}\r\n",
         {"selectApplication(" + ownPid() + ")", "showWindow"}},
        {"hide", get("/hide?appid=a"), 200, "{\"message\":\"Utility hidden\"}\r\n", {"hideWindow"}},
        {"submit without waypoint", get("/submit?appid=a"), 400, "", {connected}},
        {"submit with an empty waypoint", post("/submit", R"({"appid":"a","waypoint":{}})"), 400, "", {connected}},
        {"submit by GET", get("/submit?appid=a&waypoint[category]=Tools&waypoint[timestamp]=42"), 200,
         "{\"message\":\"Waypoint accepted\"}\r\n",
         {connected, "waypoint(<waypoint category=\"Tools\" timestamp=\"42\" duration=\"0\" productid=\"" + productId(0)
                         + "\"/>)"}},
        {"submit by POST",
         post("/submit", R"({"appid":"b","waypoint":{"category":"Tools","timestamp":42,"attributes":{"k":"v"}}})"), 200,
         "{\"message\":\"Waypoint accepted\"}\r\n",
         {connected, "waypoint(<waypoint category=\"Tools\" timestamp=\"42\" duration=\"0\" productid=\"" + productId(1)
                         + "\">\n    <attributes>\n        <attribute name=\"k\" value=\"v\"/>\n    </attributes>\n</waypoint>)"}},
        {"refused waypoint", get("/submit?appid=a&waypoint[category]=Tools"), 200,
         "{\"message\":\"Missing or invalid waypoint timestamp\"}\r\n", {connected}},
        {"unknown path", get("/nowhere?appid=a"), 404, "", {}},
        {"paths are case-sensitive", get("/Connect?appid=a"), 404, "", {}},
        {"no parameters", get("/connect"), 400, "", {}},
        {"no appid", get("/connect?x=1"), 400, "", {}},
        {"empty appid", get("/connect?appid="), 400, "", {}},
        {"appid too long", get("/connect?appid=" + QByteArray(Server::maxAppIdLength + 1, 'a')), 400, "", {}},
        {"POST of an empty object", post("/connect", "{}"), 400, "", {}},
        {"POST of an array", post("/connect", R"([{"appid":"a"}])"), 400, "", {}},
        {"POST of no JSON", post("/connect", "appid=a"), 400, "", {}},
        {"POST without body", post("/connect", ""), 400, "", {}},
        {"POST body ends at NUL", post("/connect", QByteArray("{\"appid\":\"a\"}\0garbage", 21)), 200,
         "{\"message\":\"Connected\"}\r\n", {connected}},
        {"no target", "GET\r\nHost: " + host() + "\r\n\r\n", 400, "", {}},
    };
    // The cases share one server, so everything a case can leave behind, connected clients, log
    // entries and the recording state, is reset before the next request.
    for (const auto &c : cases) {
        // Each case starts with both applications known and not connected.
        exchange(get("/disconnect?appid=a"));
        // The order of these two calls gives out the indexes: "a" asks first and gets 0, "b" gets
        // 1. The expected productId(0) and productId(1) in the table depend on it.
        exchange(get("/disconnect?appid=b"));
        // Cleared after the disconnects, since they log clientDisconnected when the previous case
        // had connected the application.
        log->entries.clear();
        // Without this the "state" case would report whatever the last recording request left,
        // instead of "ready".
        server->readyToRecord();
        const HttpTestClient::Reply reply = exchange(c.request);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.content, c.content) << c.what;
        // The whole list is compared, so a missing signal, an extra one or a changed order fails;
        // "/show", for one, must select the application before it shows the window.
        EXPECT_EQ(log->entries, c.signalsExpected) << c.what;
        expectCommonHeaders(reply, c.what);
        if (c.status == 200) {
            EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=UTF-8") << c.what;
        }
        // A program on this machine sends no Origin and needs no CORS header.
        EXPECT_FALSE(reply.hasHeader("Access-Control-Allow-Origin")) << c.what;
    }
}

// OPTIONS is in the list because without an Origin and a requested method it is no preflight and
// gets 405 like the others. Lower-case "get" is there because method names are case-sensitive.
TEST_F(HttpInterfaceTest, RefusesMethodsOtherThanGetAndPost)
{
    for (const QByteArray method : {"PUT", "OPTIONS", "DELETE", "get"}) {
        const HttpTestClient::Reply reply =
            exchange(method + " /connect?appid=a HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
        EXPECT_EQ(reply.status, 405) << method.constData();
        EXPECT_EQ(reply.header("Allow"), "GET, POST") << method.constData();
        expectCommonHeaders(reply, method.constData());
    }
    // The target is a valid connect, so an empty log proves that the method is checked before the
    // route is carried out.
    EXPECT_TRUE(log->entries.isEmpty());
}

// The callback name is echoed into a script the page will run, so anything beyond dotted
// identifiers of limited length is refused with an empty 400.
TEST_F(HttpInterfaceTest, AnswersJsonpOnlyToAPlainCallbackName)
{
    // The name is judged after percent-decoding: "cb%0A" is "cb" with a line break at its end,
    // which a pattern closed by a plain $ can let through. The two long names sit on either side
    // of the limit: maxCallbackLength characters pass, one more is refused.
    const struct {
        QByteArray target;
        int status;
        QByteArray content;
    } cases[] = {
        {"/connect?callback=cb&appid=a", 200, "cb && cb({\"message\":\"Connected\"});\r\n"},
        {"/connect?callback=app.handlers._on$1&appid=a", 200,
         "app.handlers._on$1 && app.handlers._on$1({\"message\":\"Connected\"});\r\n"},
        // Not right after '?': an ordinary JSON reply.
        {"/connect?appid=a&callback=cb", 200, "{\"message\":\"Connected\"}\r\n"},
        {"/connect?callback=&appid=a", 400, ""},
        {"/connect?callback=alert(document.cookie)//&appid=a", 400, ""},
        {"/connect?callback=a%0Ab&appid=a", 400, ""},
        {"/connect?callback=cb%0A&appid=a", 400, ""},
        {"/connect?callback=app.cb%0D%0A&appid=a", 400, ""},
        {"/connect?callback=1abc&appid=a", 400, ""},
        {"/connect?callback=a..b&appid=a", 400, ""},
        {"/connect?callback=" + QByteArray(Server::maxCallbackLength, 'c') + "&appid=a", 200,
         QByteArray(Server::maxCallbackLength, 'c') + " && " + QByteArray(Server::maxCallbackLength, 'c')
             + "({\"message\":\"Connected\"});\r\n"},
        {"/connect?callback=" + QByteArray(Server::maxCallbackLength + 1, 'c') + "&appid=a", 400, ""},
    };
    for (const auto &c : cases) {
        const HttpTestClient::Reply reply = exchange(get(c.target));
        EXPECT_EQ(reply.status, c.status) << c.target.constData();
        EXPECT_EQ(reply.content, c.content) << c.target.constData();
        expectCommonHeaders(reply, c.target.constData());
        if (c.status == 200) {
            // A JSON reply starts with a brace, so the first letters of the expected content tell
            // the kinds apart. A new case whose callback starts with other letters needs this line
            // extended.
            const bool jsonp = c.content.startsWith("c") || c.content.startsWith("app");
            EXPECT_EQ(reply.header("Content-Type"),
                      jsonp ? "text/javascript; charset=UTF-8" : "application/json; charset=UTF-8")
                << c.target.constData();
        }
    }
}

// The target starts a recording, so a request that got past the check would show up in the log as
// well as in the status.
TEST_F(HttpInterfaceTest, ServesOnlyAllowedOriginsOnTheLoopbackHost)
{
    const QByteArray loopback = "Host: " + host() + "\r\n";
    // Adds no Host of its own, unlike get(), so that each case can leave it out or name another
    // one.
    const auto request = [](const QByteArray &headers) {
        return "GET /record/x/start?appid=a HTTP/1.1\r\n" + headers + "\r\n";
    };
    // An Origin, when present, decides alone: an allowed Referer does not rescue a foreign one.
    // Origins match by scheme, host and port together, so the 8443 entry does not cover the same
    // host on 443. An origin sent with ":443" is answered without it, as https implies that port.
    // Requests let in by their Referer get no Access-Control-Allow-Origin, because they sent no
    // origin to name.
    const struct {
        const char *what;
        QByteArray headers;
        int status;
        QByteArray allowOrigin;
    } cases[] = {
        {"program on this machine", loopback, 200, ""},
        {"localhost", "Host: localhost:" + QByteArray::number(port) + "\r\n", 200, ""},
        {"host name case", "host: LocalHost:" + QByteArray::number(port) + "\r\n", 200, ""},
        {"allowed origin", loopback + "Origin: https://app.example:8443\r\n", 200, "https://app.example:8443"},
        {"allowed origin with default port", loopback + "Origin: https://vidorra.quorvane.com:443\r\n", 200,
         "https://vidorra.quorvane.com"},
        {"allowed referer", loopback + "Referer: https://vidorra.quorvane.com/lesson?id=1\r\n", 200, ""},
        {"allowed referer, cross-site", loopback + "Sec-Fetch-Site: cross-site\r\nReferer: https://app.example:8443/x\r\n",
         200, ""},
        {"typed into the address bar", loopback + "Sec-Fetch-Site: none\r\n", 200, ""},
        {"foreign origin", loopback + "Origin: https://evil.example\r\n", 403, ""},
        {"foreign origin, allowed referer",
         loopback + "Origin: https://evil.example\r\nReferer: https://vidorra.quorvane.com/\r\n", 403, ""},
        {"other scheme", loopback + "Origin: http://app.example:8443\r\n", 403, ""},
        {"other port", loopback + "Origin: https://app.example\r\n", 403, ""},
        {"null origin", loopback + "Origin: null\r\n", 403, ""},
        {"foreign referer", loopback + "Referer: https://evil.example/page\r\n", 403, ""},
        {"cross-site without referer", loopback + "Sec-Fetch-Site: cross-site\r\n", 403, ""},
        // A page on another port of this machine is "same-site" to the browser.
        {"same-site page without referer", loopback + "Sec-Fetch-Site: same-site\r\n", 403, ""},
        {"same-site page, allowed referer", loopback + "Sec-Fetch-Site: same-site\r\nReferer: https://app.example:8443/\r\n",
         200, ""},
        {"rebound host name", "Host: evil.example:" + QByteArray::number(port) + "\r\n", 403, ""},
        {"host without port", "Host: 127.0.0.1\r\n", 403, ""},
        {"host with another port", "Host: 127.0.0.1:1\r\n", 403, ""},
        // Only a Host naming another host is refused.
        {"no host", "", 200, ""},
        {"repeated header that decides nothing", loopback + "Accept: a\r\nAccept: b\r\n", 200, ""},
    };
    for (const auto &c : cases) {
        // The recording state is not reset here: a start while already started emits
        // startRecording again, so each served case logs exactly one entry.
        log->entries.clear();
        const HttpTestClient::Reply reply = exchange(request(c.headers));
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowOrigin) << c.what;
        expectCommonHeaders(reply, c.what);
        // A refused request changes nothing.
        EXPECT_EQ(log->entries, c.status == 200 ? QStringList{"startRecording(0)"} : QStringList{}) << c.what;
    }
}

TEST_F(HttpInterfaceTest, AnswersPreflightsOfAllowedOriginsOnly)
{
    // No appid is given: a preflight describes a request still to come and is answered without
    // knowing the application.
    const auto preflight = [this](const QByteArray &headers) {
        return "OPTIONS /submit HTTP/1.1\r\nHost: " + host() + "\r\n" + headers + "\r\n";
    };
    const QByteArray allowed = "Origin: https://app.example:8443\r\n";
    // Header names in the preflight are compared without regard to case, and one unknown name
    // among known ones refuses the whole question. The private-network answer is given only when
    // asked for, and not to a foreign origin that asks.
    const struct {
        const char *what;
        QByteArray headers;
        int status;
        QByteArray allowOrigin;
        QByteArray allowPrivateNetwork;
    } cases[] = {
        {"JSON post", allowed + "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n",
         204, "https://app.example:8443", ""},
        {"get without headers", allowed + "Access-Control-Request-Method: GET\r\n", 204, "https://app.example:8443", ""},
        {"public page reaching this machine",
         allowed + "Access-Control-Request-Method: GET\r\nAccess-Control-Request-Private-Network: true\r\n", 204,
         "https://app.example:8443", "true"},
        {"method the interface does not take", allowed + "Access-Control-Request-Method: PUT\r\n", 403, "", ""},
        {"header the interface does not take",
         allowed + "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type, x-token\r\n",
         403, "", ""},
        {"foreign origin",
         "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
         "Access-Control-Request-Private-Network: true\r\n",
         403, "", ""},
    };
    for (const auto &c : cases) {
        const HttpTestClient::Reply reply = exchange(preflight(c.headers));
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowOrigin) << c.what;
        EXPECT_EQ(reply.header("Access-Control-Allow-Private-Network"), c.allowPrivateNetwork) << c.what;
        // A refusal must not name methods or headers either; an absent header reads as empty here.
        EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), c.status == 204 ? "GET, POST" : "") << c.what;
        EXPECT_EQ(reply.header("Access-Control-Allow-Headers"), c.status == 204 ? "Content-Type" : "") << c.what;
        EXPECT_TRUE(reply.content.isEmpty()) << c.what;
        expectCommonHeaders(reply, c.what);
    }
    // A preflight is only a question: nothing happened.
    EXPECT_TRUE(log->entries.isEmpty());
}

TEST_F(HttpInterfaceTest, KeepsTheConnectionForFurtherRequests)
{
    // The two requests arrive together, so the server has to keep the bytes after the first one
    // and answer in the order of sending. Both replies are read from the same client to prove it.
    auto client = connectClient();
    // Two requests in one write, a third later, then one that asks to close.
    client->send(get("/record/state?appid=a") + post("/connect", R"({"appid":"a"})"));
    EXPECT_EQ(client->nextReply().content, "{\"recordingState\":\"ready\"}\r\n");
    EXPECT_EQ(client->nextReply().content, "{\"message\":\"Connected\"}\r\n");
    client->send(get("/record/x/pause?appid=a"));
    EXPECT_EQ(client->nextReply().content, "{\"recordingState\":\"paused\"}\r\n");
    EXPECT_EQ(client->socket.state(), QAbstractSocket::ConnectedState);

    // The request spells the value "Close" and the reply says "close": the option counts in any
    // case, and the server closes after the last reply, not before.
    client->send(get("/show?appid=a", "Connection: Close\r\n"));
    const HttpTestClient::Reply last = client->nextReply();
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.header("Connection"), "close");
    EXPECT_TRUE(client->waitForClosed());
}

TEST_F(HttpInterfaceTest, WaitsForTheWholeBody)
{
    const QByteArray body = R"({"appid":"a","waypoint":{"category":"Tools","timestamp":7}})";
    const QByteArray request = post("/submit", body);
    // The body is 59 bytes, so the last 29 are held back: the first part carries all headers and
    // 30 bytes of body, enough to tempt a server that answers on the blank line.
    const qsizetype split = request.size() - body.size() / 2;
    auto client = connectClient();
    client->send(request.left(split));
    // Nothing may be answered or signalled for the part; a truncated body would otherwise be
    // judged as broken JSON.
    EXPECT_TRUE(client->staysQuiet());
    EXPECT_TRUE(log->entries.isEmpty());
    client->send(request.mid(split));
    const HttpTestClient::Reply reply = client->nextReply();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content, "{\"message\":\"Waypoint accepted\"}\r\n");
    // One clientConnected and one waypoint: the request was carried out once, not once for each
    // part.
    EXPECT_EQ(log->entries.size(), 2);
}

TEST_F(HttpInterfaceTest, ReadsHeaderNamesInAnyCaseWithOptionalBlanks)
{
    const QByteArray body = R"({"appid":"a"})";
    const QByteArray length = QByteArray::number(body.size());
    // The length must be understood for the 13-byte body to be read, and the appid is in the body,
    // so a 200 proves each spelling. The last line has a tab before the number and a blank after
    // it.
    const QByteArray lines[] = {
        "content-length: " + length,
        "CONTENT-LENGTH:" + length,
        "Content-Length: \t" + length + " ",
    };
    for (const QByteArray &line : lines) {
        const HttpTestClient::Reply reply =
            exchange("POST /connect HTTP/1.1\r\nhost: " + host() + "\r\n" + line + "\r\n\r\n" + body);
        EXPECT_EQ(reply.status, 200) << line.constData();
        EXPECT_EQ(reply.content, "{\"message\":\"Connected\"}\r\n") << line.constData();
    }
}

// Once it is unclear where a request ends, the bytes that follow could be mistaken for a new
// request, so the connection is given up after the refusal. Repeated headers that decide about
// access are handled the same way.
TEST_F(HttpInterfaceTest, RefusesRequestsItCannotFrameAndCloses)
{
    // Leaves out Content-Length, so each case brings its own framing.
    const QByteArray start = "POST /connect HTTP/1.1\r\nHost: " + host() + "\r\n";
    // The size cases are refused on what is known so far: the oversized body is announced but just
    // one byte of it sent, and the endless header block never reaches its blank line. A length too
    // big for any integer counts as too large (413), not as malformed (400). The second "origin"
    // is in lower case, so repeats are found whatever the spelling.
    const struct {
        const char *what;
        QByteArray request;
        int status;
    } cases[] = {
        {"header block too large", get("/connect?appid=a", "X-Filler: " + QByteArray(HttpRequestParser::maxHeaderBytes, 'x') + "\r\n"), 431},
        {"header block without end", "GET /connect?appid=a HTTP/1.1\r\n" + QByteArray(HttpRequestParser::maxHeaderBytes + 10, 'x'), 431},
        {"body too large", start + "Content-Length: " + QByteArray::number(HttpRequestParser::maxBodyBytes + 1) + "\r\n\r\n{", 413},
        {"body length overflowing", start + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
        {"chunked body", start + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n", 501},
        {"length not a number", start + "Content-Length: 1e3\r\n\r\n", 400},
        {"negative length", start + "Content-Length: -1\r\n\r\n", 400},
        {"two lengths", start + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", 400},
        // Which of two values would count is not guessed.
        {"two hosts", get("/record/x/start?appid=a", "Host: evil.example:" + QByteArray::number(port) + "\r\n"), 400},
        {"foreign origin, then the allowed one",
         get("/record/x/stop?appid=a", "Origin: https://evil.example\r\norigin: https://app.example:8443\r\n"), 400},
        {"two referers",
         get("/record/x/stop?appid=a", "Referer: https://evil.example/\r\nReferer: https://app.example:8443/\r\n"), 400},
        {"two fetch sites", get("/record/x/stop?appid=a", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Site: none\r\n"), 400},
    };
    for (const auto &c : cases) {
        // The client is kept here, as the closing is part of what is tested.
        auto client = connectClient();
        client->send(c.request);
        const HttpTestClient::Reply reply = client->nextReply();
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.header("Connection"), "close") << c.what;
        EXPECT_EQ(reply.header("Content-Length"), "0") << c.what;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.what;
        EXPECT_TRUE(client->waitForClosed()) << c.what;
    }
    EXPECT_TRUE(log->entries.isEmpty());
}

TEST_F(HttpInterfaceTest, RefusesQueryKeysNestedTooDeep)
{
    // The first name counts as a level: with the limit of 32, "waypoint" and 32 times "[k]" make
    // 33 levels, one too many.
    QByteArray key = "waypoint";
    for (int i = 0; i < QueryNode::maxKeyDepth; ++i)
        key += "[k]";
    const HttpTestClient::Reply reply = exchange(get("/submit?appid=a&" + key + "=1"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.content, "Query key nested deeper than 32 levels\r\n");
    // "/submit" without a usable waypoint would log clientConnected, so an empty log shows that
    // the query is refused before the application is looked up.
    EXPECT_TRUE(log->entries.isEmpty());
}

TEST_F(HttpInterfaceTest, SkipsHeaderLinesThatAreNotNameAndValue)
{
    const QByteArray body = R"({"appid":"a"})";
    const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Each odd line stands between Content-Length and the blank line. Skipping it must neither end
    // the header block early nor disturb the length already read, and the folded line must go
    // together with its blank-led continuation.
    const struct {
        const char *what;
        QByteArray lines;
    } cases[] = {
        {"no colon", "this is not a header\r\n"},
        {"blank before the colon", "X-Thing : 1\r\n"},
        {"folded line", "X-Thing: 1\r\n more of it\r\n"},
        {"empty name", ": value\r\n"},
        {"binary", QByteArray("X-\x01\xff: 1\r\n")},
    };
    for (const auto &c : cases) {
        const HttpTestClient::Reply reply =
            exchange("POST /connect HTTP/1.1\r\nHost: " + host() + "\r\n" + length + c.lines + "\r\n" + body);
        EXPECT_EQ(reply.status, 200) << c.what;
        EXPECT_EQ(reply.content, "{\"message\":\"Connected\"}\r\n") << c.what;
    }
}

TEST_F(HttpInterfaceTest, DoesNotHideWhileAModalDialogIsOpen)
{
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // show() alone does not guarantee that the dialog is active yet, and a request sent too early
    // would hide the window. The dialog is a local, so it is gone before the next test.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    const HttpTestClient::Reply reply = exchange(get("/hide?appid=a"));
    EXPECT_EQ(reply.content, "{\"message\":\"Unable to hide Utility\"}\r\n");
    EXPECT_TRUE(log->entries.isEmpty());
}

TEST_F(HttpInterfaceTest, GivesEachApplicationOfAProcessItsOwnClient)
{
    QList<Client *> clients;
    // Collects the pointers themselves, since the log's text shows the pid alone and could not
    // tell two applications of one process apart.
    QObject::connect(server.get(), &Server::clientConnected, server.get(), [&](Client *client) { clients << client; });
    for (const QByteArray appId : {"first", "second", "first"})
        EXPECT_EQ(exchange(get("/connect?appid=" + appId)).status, 200);
    // Three entries from two applications: connecting again is announced again, but with the same
    // Client.
    ASSERT_EQ(clients.size(), 3);
    EXPECT_EQ(clients[0], clients[2]);
    EXPECT_NE(clients[0], clients[1]);
    EXPECT_EQ(QString::number(clients[0]->productId), productId(0));
    EXPECT_EQ(QString::number(clients[1]->productId), productId(1));
    for (Client *client : clients) {
        EXPECT_TRUE(client->isWebClient());
        EXPECT_EQ(client->socket, nullptr);
        EXPECT_EQ(client->processId, qint64(getpid()));
        EXPECT_TRUE(client->connected);
    }

    // The same application in another process: its own record, the same index.
    Client *elsewhere = server->lookupWebClient(QStringLiteral("second"), 1);
    EXPECT_NE(elsewhere, clients[1]);
    // Index 1 in process 1: (100 + 1) * 1000000 + 1. The index belongs to the application id, so
    // "second" has it in both processes.
    EXPECT_EQ(elsewhere->productId, 101000001);
    // Looking a client up creates its record but does not connect it.
    EXPECT_FALSE(elsewhere->connected);

    // "/disconnect" tells the receivers once.
    exchange(get("/disconnect?appid=first"));
    exchange(get("/disconnect?appid=first"));
    EXPECT_EQ(log->entries.count("clientDisconnected(pid " + ownPid() + ")"), 1);
    EXPECT_FALSE(clients[0]->connected);
    // Disconnecting works on one application, not on the whole process.
    EXPECT_TRUE(clients[1]->connected);
}

TEST_F(HttpInterfaceTest, RefusesClientsBeyondTheLimit)
{
    // Process 1 is always running, so none of these records can be dropped to make room. Each name
    // is new and takes a place of its own.
    for (int i = 0; i < Server::maxWebClients; ++i)
        ASSERT_NE(server->lookupWebClient(QStringLiteral("app%1").arg(i), 1), nullptr);
    EXPECT_EQ(server->lookupWebClient(QStringLiteral("one more"), 1), nullptr);
    // Known clients are still found and served.
    EXPECT_NE(server->lookupWebClient(QStringLiteral("app0"), 1), nullptr);
    // The "+" in a query stands for a blank, so this is the application "one more". Where
    // lookupWebClient returns null, the HTTP reply is 503.
    EXPECT_EQ(exchange(get("/connect?appid=one+more")).status, 503);
}

TEST_F(HttpInterfaceTest, ForgetsClientsOfEndedProcessesWhenFull)
{
    // Programs that each asked once, as a script's curl calls do, and ended.
    QProcess ended;
    // A program that ends at once supplies a pid that really existed and is gone, instead of a
    // made-up number that might belong to something.
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    // Read while the process is known to have started; QProcess reports 0 after the end, which the
    // ASSERT_GT below guards against.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    ASSERT_GT(endedPid, 0);
    ASSERT_NE(server->lookupWebClient(QStringLiteral("connected"), 1), nullptr);
    server->lookupWebClient(QStringLiteral("connected"), 1)->connected = true;
    // Counting starts at 1 because "connected" holds the first place; the table is exactly full
    // after the loop.
    for (int i = 1; i < Server::maxWebClients; ++i)
        ASSERT_NE(server->lookupWebClient(QStringLiteral("app%1").arg(i), endedPid), nullptr);
    // Full: the next one takes the place of those whose process has gone;
    // the connected client stays.
    ASSERT_NE(server->lookupWebClient(QStringLiteral("app1"), 1), nullptr);
    EXPECT_TRUE(server->lookupWebClient(QStringLiteral("connected"), 1)->connected);
    // A living process's clients are kept: the limit still holds for them.
    for (int i = 2; i < Server::maxWebClients; ++i)
        ASSERT_NE(server->lookupWebClient(QStringLiteral("app%1").arg(i), 1), nullptr);
    // By now "connected", "app1" and the maxWebClients - 2 of the loop fill the table again.
    // "app1" in this process would be a new record, as the pid differs, so it is refused.
    EXPECT_EQ(server->lookupWebClient(QStringLiteral("app1"), getpid()), nullptr);
}

// Here the application indexes run out, not just the client records. An index is free again when
// no remaining client uses its id.
TEST_F(HttpInterfaceTest, ForgetsEveryClientOfAnEndedProcessAndFreesItsApplicationIds)
{
    // A program that used every application id, one of them connected, and ended.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    // Comes first and so gets index 0; "gone1" gets index 1, and the loop uses up the rest.
    ASSERT_NE(server->lookupWebClient(QStringLiteral("kept"), getpid()), nullptr);
    for (int i = 1; i < Server::maxApplicationIds; ++i)
        ASSERT_NE(server->lookupWebClient(QStringLiteral("gone%1").arg(i), endedPid), nullptr);
    Client *connected = server->lookupWebClient(QStringLiteral("gone1"), endedPid);
    // Set directly, so no clientConnected is logged; the later drop must still report the
    // disconnect.
    connected->connected = true;
    // Built from the pid beforehand, because the record behind the pointer is dropped by the next
    // request.
    const QString connectedLine = QStringLiteral("clientDisconnected(pid %1)").arg(endedPid);

    // A new application id of a living process finds room: the ended
    // program's ids are free again, the receivers were told that its
    // connected client is gone, and the lowest free index is taken.
    const HttpTestClient::Reply reply = exchange(get("/connect?appid=new"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(log->entries.count(connectedLine), 1) << log->entries.join(QLatin1Char('\n')).toStdString();
    Client *fresh = server->lookupWebClient(QStringLiteral("new"), getpid());
    // Index 0 is still held by "kept", so 1, given up by "gone1", is the lowest one free.
    EXPECT_EQ(QString::number(fresh->productId), productId(1));
    // The id still in use keeps its index.
    EXPECT_EQ(QString::number(server->lookupWebClient(QStringLiteral("kept"), getpid())->productId), productId(0));
    // Starts at 2 since "kept" and "new" hold two ids; after the loop all of them belong to a
    // living process.
    for (int i = 2; i < Server::maxApplicationIds; ++i)
        ASSERT_NE(server->lookupWebClient(QStringLiteral("again%1").arg(i), getpid()), nullptr);
    // A living process's ids stay taken: the limit holds for them.
    EXPECT_EQ(exchange(get("/connect?appid=one+more")).status, 503);
}

TEST_F(HttpInterfaceTest, BoundsTheBodiesAwaitedByAllConnectionsTogether)
{
    // Sending a whole 32 MB body can outlast the request time-out on a busy
    // machine; the time-out is another test's.
    server->setWebRequestTimeout(600000);
    const QByteArray large = QByteArray::number(HttpRequestParser::maxBodyBytes);
    // Sends nine bytes of body but announces the maximum. The budget is charged by the announced
    // length, so a few bytes are enough to hold a full share.
    const auto largePost = [&] {
        return "POST /connect HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: " + large + "\r\n\r\n{\"appid\":";
    };
    // Connections that each hold the start of a large body, as much as the
    // budget allows; they are answered nothing while the body is awaited.
    const int holders = int(Server::maxAwaitedWebBodyBytes / HttpRequestParser::maxBodyBytes);
    std::vector<std::unique_ptr<HttpTestClient>> holding;
    for (int i = 0; i < holders; ++i) {
        holding.push_back(connectClient());
        holding.back()->send(largePost());
        // Silence means the body is being awaited; a refusal would arrive as a reply at once.
        EXPECT_TRUE(holding.back()->staysQuiet()) << i;
    }
    // One more large body is refused at once; small requests are served.
    auto refused = connectClient();
    refused->send(largePost());
    const HttpTestClient::Reply refusal = refused->nextReply();
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(refusal.header("Connection"), "close");
    EXPECT_TRUE(refused->waitForClosed());
    const QByteArray small = R"({"appid":"a","waypoint":{"category":"Tools","timestamp":7}})";
    // Padded with blanks, which JSON ignores, to exactly smallWebBodyBytes: the largest body still
    // served while the budget is used up.
    EXPECT_EQ(exchange(post("/submit", small + QByteArray(Server::smallWebBodyBytes - small.size(), ' '))).status, 200);

    // A holder that goes returns its share: a large body is awaited again
    // (refused until the server has seen the holder go).
    holding.front()->socket.abort();
    holding.erase(holding.begin());
    std::unique_ptr<HttpTestClient> next;
    // The server learns of the abort through its own event loop, so the first tries may still get
    // the 503. A try that stays quiet has taken the share and is moved out of the lambda, since
    // destroying it would give the share back.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto candidate = connectClient();
        candidate->send(largePost());
        if (!candidate->staysQuiet())
            return false;
        next = std::move(candidate);
        return true;
    }));
    // The whole body comes: the request is answered.
    QByteArray rest = "\"a\"}";
    // Nine bytes were sent with the headers and rest holds four, so the padding of maxBodyBytes -
    // 13 makes the body exactly as long as announced. One byte less and the server would go on
    // waiting.
    rest += QByteArray(HttpRequestParser::maxBodyBytes - 9 - rest.size(), ' ');
    next->send(rest);
    const HttpTestClient::Reply answered = next->nextReply(60000);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(answered.content, "{\"message\":\"Connected\"}\r\n");
}

TEST_F(HttpInterfaceTest, ANewConnectionTakesThePlaceOfTheBiggestHoldersLongestWait)
{
    // Every place is held by connections of this process that send nothing,
    // for as long as making them all takes on a busy machine (the time-out
    // is another test's).
    server->setWebRequestTimeout(600000);
    std::vector<std::unique_ptr<HttpTestClient>> idle;
    // The places are counted for all connections, and all of them belong to this process, which
    // makes it the biggest holder.
    for (int i = 0; i < Server::maxWebConnections; ++i)
        idle.push_back(connectClient());
    // Served all the same; the connection that waited longest gave way.
    EXPECT_EQ(exchange(get("/record/state?appid=a")).status, 200);
    // Checked before the others: waiting here runs the event loop, so a second connection closed
    // by mistake would be noticed below.
    EXPECT_TRUE(idle.front()->waitForClosed());
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_EQ(idle[i]->socket.state(), QAbstractSocket::ConnectedState) << i;
}

// curl as a real HTTP client; the server is served while it runs.
class CurlRun
{
public:
    // Returns without waiting for curl. The ten-second limit lies below the 15 seconds output()
    // waits, so a hanging transfer ends as a curl failure first; -S keeps error messages although
    // -s silences the rest.
    explicit CurlRun(const QStringList &arguments)
    {
        process.start(QStringLiteral("curl"), QStringList{"-s", "-S", "--max-time", "10"} + arguments);
    }
    QByteArray output()
    {
        // Must wait with the event loop running, as the server answers on this same thread. A
        // blocking waitForFinished would keep it from replying, and curl would time out.
        EXPECT_TRUE(QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 15000));
        return process.readAllStandardOutput();
    }

private:
    QProcess process;
};

TEST_F(HttpInterfaceTest, ServesCurl)
{
    // A machine without curl skips the test instead of failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Two requests on one connection, each reply framed by its length.
    CurlRun keepAlive({"-w", "|%{http_code}|%{num_connects}\n", base + "/record/state?appid=c",
                       base + "/record/x/start?appid=c"});
    // The last number is how many new connections the transfer needed: 1 for the first request, 0
    // for the second, so the connection was reused.
    EXPECT_EQ(keepAlive.output(), "{\"recordingState\":\"ready\"}\r\n|200|1\n"
                                  "{\"recordingState\":\"started\"}\r\n|200|0\n");

    // With -d curl sends a POST labelled as form data, not as JSON; the body is read as JSON all
    // the same. The category "Products" gets a message of its own.
    CurlRun submit({"-d", R"({"appid":"c","waypoint":{"category":"Products","timestamp":99}})", base + "/submit"});
    EXPECT_EQ(submit.output(), "{\"message\":\"Product waypoint accepted\"}\r\n");

    // The content is thrown away, so the output is the bare status code.
    CurlRun foreign({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Origin: https://evil.example", base + "/show?appid=c"});
    EXPECT_EQ(foreign.output(), "403");
    // This Host replaces the one curl would send, so the request reaches the loopback port under a
    // foreign name, as after a DNS rebinding.
    CurlRun rebound({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Host: evil.example", base + "/show?appid=c"});
    EXPECT_EQ(rebound.output(), "403");
    // Both refused requests asked for "/show", so the window signal must be missing from the log.
    EXPECT_FALSE(log->entries.contains(QStringLiteral("showWindow")));
}

} // namespace
