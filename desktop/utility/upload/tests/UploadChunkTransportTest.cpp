// The chunk requests' own HTTP/1.1 client: kept-alive connections, faults of
// the stand-in upload service (dropped requests and replies, refusals, slow
// replies, connections closed without notice), certificates, time-outs, the
// replies' framings and the proxies it leaves to Qt's client.
#include <gtest/gtest.h>

#include "support/StandInUploadService.h"
#include "upload/ChunkTransport.h"
#include "upload/UploadService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// Limits how long a test hangs when an outcome never comes; in a passing run the waits end much
// earlier.
constexpr int TransportWaitMs = 60000;

// The size is the seed, so a failing run can be repeated with the same bytes, and two files of
// equal size are identical. Varied content makes a chunk stored at the wrong place visible when
// the file is compared.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator{quint32(size)};
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

class TestCaInjection
{
public:
    explicit TestCaInjection(bool add = true)
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = m_saved;
        if (add)
            configuration.addCaCertificates(StandInUploadService::testCa());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TestCaInjection() { QSslConfiguration::setDefaultConfiguration(m_saved); }

private:
    QSslConfiguration m_saved;
};

// The end of one chunk request through the upload client.
struct ChunkOutcome
{
    bool succeeded = false;
    bool complete = false;
    // Stays 0 on success. The fixture's sendChunk() uses -1 when the client did not take the
    // request and -2 when no outcome came in time, so neither can be mistaken for a code of the
    // client, which the tests expect to be positive.
    int code = 0;
    QString message;
    // Remains -1 if no progress was reported at all.
    qint64 lastProgress = -1;
};

// Turns the upload client's signals into values a test can wait for. begin() fetches the upload
// address and token that sendChunk() then uses, so it has to run first, unless a test sets both
// itself. Outcomes are collected in a list and not overwritten, because a second outcome for one
// request is an error the tests look for.
class UploadChunkTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&service, &UploadService::sendChunkSucceeded, &service,
                         [this](const QUrl &, int, bool complete, QObject *) { finish({true, complete, 0, {}}); });
        QObject::connect(&service, &UploadService::sendChunkFailed, &service,
                         [this](const QUrl &, int code, const QString &message, QObject *) {
                             finish({false, false, code, message});
                         });
        QObject::connect(&service, &UploadService::sendChunkProgress, &service,
                         [this](const QUrl &, int, qint64 bytesSent, QObject *) { progress = bytesSent; });
        QObject::connect(&service, &UploadService::uploadUrlReceived, &service,
                         [this](const QUrl &url, const QString &, QObject *) { uploadUrl = url; });
        QObject::connect(&service, &UploadService::uploadTokenReceived, &service,
                         [this](const QUrl &, const QString &received, const QString &, const QUrl &, const QUrl &,
                                const QUrl &, QObject *) { token = received; });
    }

    // An upload address and token at the service for a file of size bytes.
    bool begin(qint64 size, qint64 chunkSize)
    {
        service.setUploadBaseUrl(QUrl(server.baseUrl()));
        // Emptied first, or the waits below would end at once with the address and token of the
        // previous round.
        uploadUrl.clear();
        token.clear();
        service.getUploadUrl(&package);
        if (!QTest::qWaitFor([this] { return !uploadUrl.isEmpty(); }, TransportWaitMs))
            return false;
        // Rounds up so that a shorter last chunk counts: 328457 bytes in chunks of 65536 give 5 +
        // 1 = 6.
        const qint64 chunks = size / chunkSize + (size % chunkSize ? 1 : 0);
        if (!service.getUploadToken(uploadUrl, QStringLiteral("t"), QString(), size, chunks, chunkSize, &package))
            return false;
        return QTest::qWaitFor([this] { return !token.isEmpty(); }, TransportWaitMs);
    }

    ChunkOutcome sendChunk(const QByteArray &file, qint64 index, qint64 chunkSize)
    {
        // Cleared only here, so a late second outcome of a request stays visible until the next
        // chunk is sent.
        outcomes.clear();
        progress = -1;
        // The index starts at 1, and mid() shortens the last piece: chunk 6 of a file of 328457
        // bytes starts at 327680 and has 777 bytes.
        const QByteArray data = file.mid((index - 1) * chunkSize, chunkSize);
        if (!service.sendChunk(uploadUrl, token, file.size(), index, chunkSize, data, &package))
            return {false, false, -1, QStringLiteral("not sent")};
        if (!QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, TransportWaitMs))
            return {false, false, -2, QStringLiteral("no outcome")};
        ChunkOutcome outcome = outcomes.first();
        // The progress comes by its own signal, so the last value seen is added once the outcome
        // is there.
        outcome.lastProgress = progress;
        return outcome;
    }

    void finish(const ChunkOutcome &outcome) { outcomes.append(outcome); }

    int eventCount(const QString &prefix) { return int(server.events().filter(QRegularExpression(QLatin1Char('^') + prefix)).size()); }

    StandInUploadService server;
    UploadService service;
    QObject package;
    QUrl uploadUrl;
    QString token;
    QList<ChunkOutcome> outcomes;
    qint64 progress = -1;
};

} // namespace

TEST_F(UploadChunkTransportTest, ChunksGoOneAfterAnotherOverOneKeptConnection)
{
    // The same expectations hold for both schemes: encryption must not cost further connections.
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        TestCaInjection ca;
        ASSERT_TRUE(server.start({}, https));
        const qint64 chunkSize = 65536;
        // Five full chunks and a rest of 777 bytes, so the short last chunk is covered too.
        const QByteArray file = randomBytes(5 * chunkSize + 777);
        ASSERT_TRUE(begin(file.size(), chunkSize));
        // Taken after begin(), whose requests for the address and the token open connections that
        // must not be counted.
        const int connectionsBefore = eventCount(QStringLiteral("connection "));
        for (qint64 index = 1; index <= 6; ++index) {
            SCOPED_TRACE(index);
            const ChunkOutcome outcome = sendChunk(file, index, chunkSize);
            ASSERT_TRUE(outcome.succeeded) << outcome.code << " " << outcome.message.toStdString();
            // Only the reply to the last chunk may report the file as complete.
            EXPECT_EQ(outcome.complete, index == 6);
            // The progress counts the bytes of the current chunk and not of the file, so it ends
            // at 65536 five times and then at 777.
            EXPECT_EQ(outcome.lastProgress, index == 6 ? 777 : chunkSize) << "progress reaches the chunk's end";
        }
        EXPECT_EQ(eventCount(QStringLiteral("connection ")) - connectionsBefore, 1)
            << server.events().join(QLatin1Char('\n')).toStdString();
        // Comparing the whole stored file also finds chunks that were accepted but put together
        // wrongly.
        QFile stored(server.completedFile());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll() == file);
    }
}

// Each case spoils the first chunk in one way and then sends the chunk the service expects next.
// Repeating a chunk is left to the caller: the client itself must neither send it twice nor report
// it twice.
TEST_F(UploadChunkTransportTest, AFaultEndsTheChunkOnceAndNothingIsSentTwice)
{
    struct Case
    {
        const char *name;
        QStringList options;
        bool firstSucceeds;
        int firstCode; // -1: any code below 1000 (no answer)
        int acceptedAfterFirst;
        qint64 next; // the chunk the service waits for then
        int connections; // for both chunks
    };
    // When only the reply is lost the chunk is already stored, so chunk 2 is next; when the
    // connection drops midway, chunk 1 has to come again. A refusal is a complete reply and leaves
    // the connection usable, hence 1 connection, while a closed one needs a second. The 503 is
    // expected as code 301, not as the HTTP status.
    const Case cases[] = {
        {"reply lost after the chunk was stored", {QStringLiteral("--drop-reply"), QStringLiteral("chunk:0:1")}, false,
         -1, 1, 2, 2},
        {"dropped in the middle of the chunk", {QStringLiteral("--drop"), QStringLiteral("chunk:0:1")}, false, -1, 0, 1,
         2},
        {"refused: send it again", {QStringLiteral("--refuse"), QStringLiteral("chunk:4001:0:1")}, false, 4001, 0, 1,
         1},
        {"refused: server error", {QStringLiteral("--refuse"), QStringLiteral("chunk:503:0:1")}, false, 301, 0, 1, 1},
        {"slow reply", {QStringLiteral("--slow"), QStringLiteral("1500")}, true, 0, 1, 2, 1},
        {"closed after the reply without notice", {QStringLiteral("--close-after"), QStringLiteral("chunk:0:1")},
         true, 0, 1, 2, 2},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(server.start(testCase.options));
        const qint64 chunkSize = 32768;
        // Three chunks, of which at most two are stored, so the file is never completed and each
        // success is an ordinary one.
        const QByteArray file = randomBytes(3 * chunkSize);
        ASSERT_TRUE(begin(file.size(), chunkSize));
        const int connectionsBefore = eventCount(QStringLiteral("connection "));

        const ChunkOutcome first = sendChunk(file, 1, chunkSize);
        EXPECT_EQ(first.succeeded, testCase.firstSucceeds) << first.message.toStdString();
        // The exact network error may differ, so only its range is checked; the lower limit also
        // rules out the helper's own -1 and -2.
        if (testCase.firstCode < 0) {
            EXPECT_GT(first.code, 0);
            EXPECT_LT(first.code, 1000) << "a lost connection is no answer of the service";
        } else {
            EXPECT_EQ(first.code, testCase.firstCode);
        }
        // Idle for a moment, as between a failure and the manager's next step.
        QTest::qWait(300);
        EXPECT_EQ(outcomes.size(), 1) << "one outcome a request";
        EXPECT_EQ(eventCount(QStringLiteral("accepted chunk ")), testCase.acceptedAfterFirst);
        // The refusals a case orders by its options are not logged under this prefix, so 0 holds
        // for those cases too.
        EXPECT_EQ(eventCount(QStringLiteral("service refused chunk")), 0) << "no copy of the chunk came again";

        // For a connection closed without notice this is the real test: the client must notice
        // that the kept connection is dead and deliver the chunk over a new one.
        const ChunkOutcome next = sendChunk(file, testCase.next, chunkSize);
        EXPECT_TRUE(next.succeeded) << next.code << " " << next.message.toStdString();
        // Exactly one more than before, so the second chunk was stored once as well.
        EXPECT_EQ(eventCount(QStringLiteral("accepted chunk ")), testCase.acceptedAfterFirst + 1);
        EXPECT_EQ(eventCount(QStringLiteral("connection ")) - connectionsBefore, testCase.connections)
            << server.events().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(UploadChunkTransportTest, TheChunksConnectionChecksTheServiceAndReportsNoAnswerWhenItCannot)
{
    struct Case
    {
        const char *name;
        bool running;
        bool https;
        bool foreignCa;
        bool otherHostName;
        bool testCaTrusted;
        bool answered; // the service's refusal of an unknown upload (9000)
    };
    // The first case is the counterpart to the rest: it reaches the service and gets its refusal
    // 9000, which shows that the later cases fail because of the connection and not because of the
    // made-up address.
    const Case cases[] = {
        {"the test CA's certificate for this host", true, true, false, false, true, true},
        {"a certificate of another CA", true, true, true, false, true, false},
        {"a certificate for another host", true, true, false, true, true, false},
        {"the test CA not trusted", true, true, false, false, false, false},
        {"nothing listening", false, false, false, false, true, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestCaInjection ca(testCase.testCaTrusted);
        // Started even for the case where nothing listens, because that case needs an address that
        // was valid a moment ago.
        ASSERT_TRUE(server.start({}, testCase.https, testCase.foreignCa, testCase.otherHostName));
        // begin() is left out on purpose. With an address and token set by hand, the chunk's own
        // connection is the one that meets the certificate.
        uploadUrl = QUrl(server.baseUrl() + QStringLiteral("/u/no-such-upload"));
        token = QStringLiteral("t");
        if (!testCase.running)
            server.stop();
        // 1000 bytes with a chunk size of 4096 make a single short chunk.
        const ChunkOutcome outcome = sendChunk(randomBytes(1000), 1, 4096);
        EXPECT_FALSE(outcome.succeeded);
        if (testCase.answered) {
            EXPECT_EQ(outcome.code, 9000) << outcome.message.toStdString();
        } else {
            // A failed connection has to look like a network error. A code of 1000 or more would
            // pass for an answer of the service.
            EXPECT_GT(outcome.code, 0);
            EXPECT_LT(outcome.code, 1000) << outcome.message.toStdString();
        }
        if (testCase.running) {
            // Nothing of the chunk may be stored when the certificate was rejected.
            EXPECT_EQ(eventCount(QStringLiteral("accepted chunk ")), 0);
        }
    }
}

TEST_F(UploadChunkTransportTest, ARequestWithoutMovingBytesTimesOutAndIsNotSentAgain)
{
    // The reply comes after 4 seconds, far later than the 500 ms the request below allows.
    ASSERT_TRUE(server.start({QStringLiteral("--slow"), QStringLiteral("4000")}));
    const qint64 chunkSize = 4096;
    const QByteArray file = randomBytes(2 * chunkSize);
    ASSERT_TRUE(begin(file.size(), chunkSize));
    // The transport is used directly because put() takes the time-out as an argument, while the
    // fixture's sendChunk() has no way to set one.
    ChunkTransport transport;
    const QByteArray data = file.left(chunkSize);
    // The values have to describe the chunk truly, since the test expects the service to store it:
    // bytes 0 to 4095 of 2 * 4096 = 8192.
    const ChunkTransport::Headers headers = {
        {"X-Upload-Token", token.toUtf8().toPercentEncoding()},
        {"X-Upload-Chunk-Hash", QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex()},
        {"Content-Type", "application/octet-stream"},
        {"Content-Length", QByteArray::number(data.size())},
        {"X-Upload-Chunk-Index", "1"},
        {"Content-Range", "0-4095/8192"},
    };
    // The caller owns the returned exchange, which is why it goes straight into a smart pointer.
    std::unique_ptr<ChunkExchange> exchange(transport.put(uploadUrl, headers, data, 500));
    ASSERT_TRUE(exchange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exchange->isFinished(); }, TransportWaitMs));
    EXPECT_FALSE(exchange->answer().answered);
    EXPECT_EQ(exchange->answer().error, QNetworkReply::TimeoutError);
    // The connection must not be kept: the late reply could otherwise be read as the answer to the
    // next request.
    EXPECT_EQ(transport.openConnections(), 0);
    QTest::qWait(4500); // the service's late reply finds the connection gone
    // The chunk did arrive and only its reply was late. A second sending would show up as another
    // accepted or a refused chunk.
    EXPECT_EQ(eventCount(QStringLiteral("accepted chunk ")), 1);
    EXPECT_EQ(eventCount(QStringLiteral("service refused chunk")), 0);
}

// Replies the stand-in never gives, from a canned server: an interim reply
// first, a chunked body, a body that ends with the connection, no HTTP.
TEST(UploadChunkTransportReplyTest, EveryFramingOfAReplyIsReadToItsEnd)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        // The server closes the connection after the reply, which is what marks the end of a body
        // without a length.
        bool closeAfter;
        bool answered;
        int status;
        QByteArray errorCode;
        int openAfter; // connections kept
        const char *reason = nullptr; // the reason phrase as the answer holds it
    };
    // Bytes left unread would be taken for the start of the second reply. The chunked body
    // therefore has to be read past its extension "x=y", its 5 + 3 bytes and its trailer up to the
    // last empty line. An interim 100 is skipped and the 206 after it counts. "Connection: close"
    // forbids keeping the connection even though the server leaves it open. The reason phrase
    // loses its control characters, so "Bad\rRe" becomes "BadRe".
    const Case cases[] = {
        {"interim reply, then the answer",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\n\r\n", false, true, 206,
         "", 1},
        {"chunked body",
         "HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\nX-Upload-Error-Code: 4001\r\n\r\n"
         "5;x=y\r\nhello\r\n3\r\nabc\r\n0\r\nTrailer: 1\r\n\r\n",
         false, true, 400, "4001", 1},
        {"body until the close", "HTTP/1.0 400 Bad Request\r\nX-Upload-Error-Code: 3001\r\n\r\nsome text", true, true,
         400, "3001", 0},
        {"announced close", "HTTP/1.1 206 Partial Content\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false,
         true, 206, "", 0},
        {"no HTTP", "SSH-2.0-something\r\n\r\n", false, false, 0, "", 0},
        {"control characters in the reason phrase",
         "HTTP/1.1 500 Bad\rRe\x1b[2Jqu\x85" "est\x7f\r\nContent-Length: 0\r\n\r\n", false, true, 500, "", 1,
         "BadRe[2Jquest"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
        int accepted = 0;
        QByteArray received;
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket *socket = listener.nextPendingConnection();
            ++accepted;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                // A request may arrive in several pieces, so they are collected until it is
                // complete.
                received += socket->readAll();
                const qsizetype end = received.indexOf("\r\n\r\n");
                // Complete means the end of the headers, the 4 bytes of the empty line and the 10
                // bytes of the body. Replying earlier could let the close cut off the rest of the
                // request.
                if (end < 0 || received.size() < end + 4 + 10)
                    return; // every request here has a body of 10 bytes
                // Makes room for the second request, which comes over the same connection when it
                // was kept.
                received.clear();
                socket->write(testCase.reply);
                // disconnectFromHost() sends what is still waiting to be written before it closes.
                if (testCase.closeAfter)
                    socket->disconnectFromHost();
            });
        });
        // Lives through both rounds, since it holds the kept connection that the second one is to
        // use.
        ChunkTransport transport;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/u/x").arg(listener.serverPort()));
        const ChunkTransport::Headers headers = {{"Content-Length", "10"}};
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            std::unique_ptr<ChunkExchange> exchange(transport.put(url, headers, "0123456789", 10000));
            ASSERT_TRUE(exchange);
            ASSERT_TRUE(QTest::qWaitFor([&] { return exchange->isFinished(); }, TransportWaitMs));
            const UploadAnswer &answer = exchange->answer();
            EXPECT_EQ(answer.answered, testCase.answered) << answer.errorString.toStdString();
            EXPECT_EQ(answer.status, testCase.status);
            EXPECT_EQ(answer.header("X-Upload-Error-Code"), testCase.errorCode);
            if (testCase.reason) {
                EXPECT_EQ(answer.reason, QString::fromLatin1(testCase.reason));
            }
            // Bytes that are no HTTP reply count as no answer at all and are reported as a
            // protocol failure.
            if (!testCase.answered) {
                EXPECT_EQ(answer.error, QNetworkReply::ProtocolFailure);
            }
            // Lets the event loop deliver a close that arrives just after the reply, before the
            // open connections are counted.
            QTest::qWait(50);
            EXPECT_EQ(transport.openConnections(), testCase.openAfter);
        }
        // A kept connection serves both rounds, so the server accepts 1; otherwise each round
        // opens its own and it accepts 2.
        EXPECT_EQ(accepted, testCase.openAfter == 1 ? 1 : 2) << "a kept connection carries the second request";
    }
}

// put() returns null when it does not carry a request itself, which is expected for an HTTP proxy
// only. The second half of each case sends a chunk through the upload client to show that such a
// request still ends with an outcome.
TEST(UploadChunkTransportProxyTest, AnHttpProxyLeavesTheChunksToQtsClient)
{
    // Qt takes no proxy to this machine itself: the proxied cases name
    // another host, whose name only the proxy (here none listening) would
    // resolve.
    struct Case
    {
        const char *name;
        QNetworkProxy proxy;
        QUrl url;
        bool carried;
    };
    const Case cases[] = {
        {"no proxy", QNetworkProxy(QNetworkProxy::NoProxy), QUrl(QStringLiteral("http://127.0.0.1:9/u/x")), true},
        {"SOCKS", QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9),
         QUrl(QStringLiteral("http://upload.example/u/x")), true},
        {"HTTP", QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9),
         QUrl(QStringLiteral("http://upload.example/u/x")), false},
    };
    // The application proxy applies to the whole process, so it is put back at the end for the
    // tests that follow.
    const QNetworkProxy saved = QNetworkProxy::applicationProxy();
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Set before the transport and the client are created, so that both work under the proxy
        // of this case.
        QNetworkProxy::setApplicationProxy(testCase.proxy);
        ChunkTransport transport;
        std::unique_ptr<ChunkExchange> exchange(
            transport.put(testCase.url, {{"Content-Length", "1"}}, "x", 10000));
        EXPECT_EQ(bool(exchange), testCase.carried);

        // Either way the upload client ends the request with its outcome.
        UploadService service;
        QObject package;
        int code = 0;
        QObject::connect(&service, &UploadService::sendChunkFailed, &service,
                         [&code](const QUrl &, int failed, const QString &, QObject *) { code = failed; });
        // The smallest possible upload: a file of one byte, sent as chunk 1 with a chunk size of
        // 1.
        ASSERT_TRUE(service.sendChunk(testCase.url, QStringLiteral("t"), 1, 1, 1, "x", &package));
        // 0 stands for no outcome yet. Every case is expected to fail, because nothing listens at
        // the addresses used, so waiting for the failure signal is enough.
        ASSERT_TRUE(QTest::qWaitFor([&code] { return code != 0; }, TransportWaitMs));
        // A network error in all three cases, never an answer of the service.
        EXPECT_LT(code, 1000);
        if (!testCase.carried) {
            // Refused by the proxy's address, never looked up by name here.
            EXPECT_TRUE(code == int(QNetworkReply::ProxyConnectionRefusedError)
                        || code == int(QNetworkReply::ConnectionRefusedError))
                << "Qt's client went to the proxy: " << code;
        }
    }
    QNetworkProxy::setApplicationProxy(saved);
}
