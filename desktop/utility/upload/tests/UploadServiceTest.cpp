// The upload client against the stand-in upload service, over real loopback
// HTTP and HTTPS: a whole upload, the service's refusals, dropped connections,
// malformed replies and certificates.
#include <gtest/gtest.h>

#include "support/StandInUploadService.h"
#include "upload/UploadPackage.h"
#include "upload/UploadService.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int WaitMs = 60000;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Adds the test CA for as long as it lives.
class TestCaInjection
{
public:
    TestCaInjection()
        : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = m_saved;
        configuration.addCaCertificates(StandInUploadService::testCa());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TestCaInjection() { QSslConfiguration::setDefaultConfiguration(m_saved); }

private:
    QSslConfiguration m_saved;
};

// One outcome signal of the service, whichever came.
struct Outcome
{
    QString signal;
    QVariantList arguments;
};

class Client
{
public:
    Client()
    {
        const auto record = [this](const char *name) {
            return [this, name](auto &&...arguments) {
                outcomes.append({QLatin1String(name), QVariantList{QVariant::fromValue(arguments)...}});
            };
        };
        QObject::connect(&service, &UploadService::uploadUrlReceived, &service, record("uploadUrlReceived"));
        QObject::connect(&service, &UploadService::uploadUrlFailed, &service, record("uploadUrlFailed"));
        QObject::connect(&service, &UploadService::uploadTokenReceived, &service, record("uploadTokenReceived"));
        QObject::connect(&service, &UploadService::uploadTokenFailed, &service, record("uploadTokenFailed"));
        QObject::connect(&service, &UploadService::sendChunkSucceeded, &service, record("sendChunkSucceeded"));
        QObject::connect(&service, &UploadService::sendChunkFailed, &service, record("sendChunkFailed"));
        QObject::connect(&service, &UploadService::uploadCompleted, &service, record("uploadCompleted"));
        QObject::connect(&service, &UploadService::uploadStatusReceived, &service, record("uploadStatusReceived"));
        QObject::connect(&service, &UploadService::uploadStatusFailed, &service, record("uploadStatusFailed"));
        QObject::connect(&service, &UploadService::removeUploadSucceeded, &service, record("removeUploadSucceeded"));
        QObject::connect(&service, &UploadService::removeUploadFailed, &service, record("removeUploadFailed"));
    }

    // Waits for the next outcome and takes it.
    Outcome next()
    {
        if (!QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, WaitMs))
            return {QStringLiteral("none"), {}};
        return outcomes.takeFirst();
    }

    // The code of a failure signal (its argument before the message).
    static int failureCode(const Outcome &outcome)
    {
        return outcome.arguments.value(outcome.signal == QLatin1String("uploadUrlFailed") ? 0 : 1).toInt();
    }

    // Address, identity and token: the upload address and token.
    bool begin(const QByteArray &file, qint64 chunkSize, QUrl *uploadUrl, QString *token)
    {
        service.getUploadUrl(&package);
        Outcome address = next();
        if (address.signal != QLatin1String("uploadUrlReceived"))
            return false;
        *uploadUrl = address.arguments[0].toUrl();
        const QString uploadId = address.arguments[1].toString();
        if (!service.getUploadTokenBeforeProcessing(*uploadUrl, uploadId, QStringLiteral("My first / take é"),
                                                    QStringLiteral("unlisted"), &package))
            return false;
        const Outcome identity = next();
        if (identity.signal != QLatin1String("uploadTokenReceived") || !identity.arguments[1].toString().isEmpty()
            || identity.arguments[2].toString().isEmpty())
            return false;
        QFile written(folder.filePath(QStringLiteral("package.zip")));
        if (!written.open(QIODevice::WriteOnly) || written.write(file) != file.size())
            return false;
        written.close();
        if (!service.getUploadToken(*uploadUrl, QStringLiteral("My first / take é"), identity.arguments[2].toString(),
                                    QFileInfo(written.fileName()), chunkSize, &package))
            return false;
        const Outcome tokenReply = next();
        if (tokenReply.signal != QLatin1String("uploadTokenReceived"))
            return false;
        *token = tokenReply.arguments[1].toString();
        return !token->isEmpty();
    }

    QTemporaryDir folder;
    UploadService service;
    QObject package;
    QList<Outcome> outcomes;
};

class UploadServiceTest : public ::testing::Test
{
protected:
    StandInUploadService server;
};

} // namespace

TEST_F(UploadServiceTest, PackageUploadsInChunksAndTheStoredFileIsIdentical)
{
    struct Case
    {
        const char *name;
        bool https;
        QStringList options;
    };
    const Case cases[] = {
        {"http", false, {}},
        // An id with a space, a slash and a non-ASCII letter must stay one path segment.
        {"https, awkward id", true, {QStringLiteral("--id-prefix"), QStringLiteral("a b/é-")}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestCaInjection ca;
        ASSERT_TRUE(server.start(testCase.options, testCase.https));
        Client client;
        client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
        const qint64 chunkSize = 65536;
        const QByteArray file = randomBytes(5 * chunkSize + 1234);
        QUrl uploadUrl;
        QString token;
        ASSERT_TRUE(client.begin(file, chunkSize, &uploadUrl, &token));
        EXPECT_EQ(uploadUrl.scheme(), testCase.https ? QStringLiteral("https") : QStringLiteral("http"));

        QBuffer device;
        device.setData(file);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const qint64 chunks = 6;
        for (qint64 index = 1; index <= chunks; ++index) {
            if (index == 4) { // a status request in between reports what arrived
                client.service.getUploadStatus(uploadUrl, token, &client.package);
                const Outcome status = client.next();
                ASSERT_EQ(status.signal, QStringLiteral("uploadStatusReceived"));
                EXPECT_EQ(status.arguments[1].toLongLong(), 3 * chunkSize - 1);
                EXPECT_EQ(status.arguments[2].toLongLong(), 3);
                EXPECT_EQ(status.arguments[3].toLongLong(), chunkSize);
            }
            ASSERT_TRUE(client.service.sendChunk(uploadUrl, token, index, chunkSize, &device, &client.package));
            const Outcome reply = client.next();
            ASSERT_EQ(reply.signal, QStringLiteral("sendChunkSucceeded")) << reply.arguments.value(2).toString().toStdString();
            EXPECT_EQ(reply.arguments[2].toBool(), index == chunks);
            EXPECT_EQ(reply.arguments[3].value<QObject *>(), &client.package);
        }
        const Outcome completed = client.next();
        ASSERT_EQ(completed.signal, QStringLiteral("uploadCompleted"));
        EXPECT_TRUE(completed.arguments[1].toUrl().isValid());
        EXPECT_FALSE(client.service.sendChunk(uploadUrl, token, chunks + 1, chunkSize, &device, &client.package))
            << "no chunk starts beyond the end of the file";

        QFile stored(server.completedFile());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
        EXPECT_TRUE(stored.readAll() == file);

        client.service.removeUpload(uploadUrl, token, &client.package);
        EXPECT_EQ(client.next().signal, QStringLiteral("removeUploadSucceeded"));
    }
}

TEST_F(UploadServiceTest, RefusalsAndTransportFailuresGiveTheirCodesAndNeverComplete)
{
    struct Case
    {
        const char *name;
        QStringList options;
        const char *failedAt; // address, token, chunk, status or delete
        int code;
    };
    const Case cases[] = {
        {"chunk to be sent again", {QStringLiteral("--refuse"), QStringLiteral("chunk:4001")}, "chunk", 4001},
        {"unknown token", {QStringLiteral("--refuse"), QStringLiteral("chunk:3000")}, "chunk", 3000},
        {"restart", {QStringLiteral("--refuse"), QStringLiteral("status:3001")}, "status", 3001},
        {"delete first", {QStringLiteral("--refuse"), QStringLiteral("token:4000")}, "token", 4000},
        {"gone", {QStringLiteral("--refuse"), QStringLiteral("chunk:9000")}, "chunk", 9000},
        {"gone status", {QStringLiteral("--refuse"), QStringLiteral("status:9000")}, "status", 9000},
        {"refusal without a code", {QStringLiteral("--refuse"), QStringLiteral("chunk:500")}, "chunk", 1001},
        {"code 0", {QStringLiteral("--refuse"), QStringLiteral("chunk:400"), QStringLiteral("--reply-header"),
                    QStringLiteral("chunk:X-Upload-Error-Code=0")}, "chunk", 1001},
        {"not found", {QStringLiteral("--refuse"), QStringLiteral("chunk:404")}, "chunk", 203},
        {"unauthorised", {QStringLiteral("--refuse"), QStringLiteral("status:401")}, "status", 204},
        {"server error", {QStringLiteral("--refuse"), QStringLiteral("chunk:503")}, "chunk", 301},
        {"address 404", {QStringLiteral("--refuse"), QStringLiteral("address:404")}, "address", 203},
        {"address 400 is strict", {QStringLiteral("--refuse"), QStringLiteral("address:400")}, "address", 299},
        {"removal refused", {QStringLiteral("--refuse"), QStringLiteral("delete:4000")}, "delete", 4000},
        {"dropped mid-chunk", {QStringLiteral("--drop"), QStringLiteral("chunk")}, "chunk", -1},
        {"dropped status", {QStringLiteral("--drop"), QStringLiteral("status")}, "status", -1},
        {"status chunk size not a number",
         {QStringLiteral("--reply-header"), QStringLiteral("status:X-Upload-Chunk-Size=abc")}, "status", 3001},
        {"status last chunk negative",
         {QStringLiteral("--reply-header"), QStringLiteral("status:X-Upload-Last-Chunk=-3")}, "status", 3001},
        {"upload address without a scheme",
         {QStringLiteral("--reply-header"), QStringLiteral("address:X-Upload-Url=nowhere")}, "address", 1001},
        {"upload address missing", {QStringLiteral("--reply-header"), QStringLiteral("address:X-Upload-Url=")},
         "address", 1001},
        {"token with a line break",
         {QStringLiteral("--reply-header"), QStringLiteral("token:X-Upload-Token=ab%0D%0AX-Evil: 1")}, "token", 1001},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ASSERT_TRUE(server.start(testCase.options));
        Client client;
        client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
        const QString failedAt = QLatin1String(testCase.failedAt);
        const qint64 chunkSize = 4096;
        const QByteArray file = randomBytes(3 * chunkSize);
        QUrl uploadUrl;
        QString token;
        Outcome failure;
        if (failedAt == QLatin1String("address") || failedAt == QLatin1String("token")) {
            EXPECT_FALSE(client.begin(file, chunkSize, &uploadUrl, &token));
            // begin took the failure; it is the last outcome it saw.
            client.service.getUploadUrl(&client.package);
            failure = client.next();
            if (failedAt == QLatin1String("token")) {
                ASSERT_EQ(failure.signal, QStringLiteral("uploadUrlReceived"));
                ASSERT_TRUE(client.service.getUploadToken(failure.arguments[0].toUrl(), QStringLiteral("t"), QString(),
                                                          QFileInfo(client.folder.filePath(QStringLiteral("package.zip"))),
                                                          chunkSize, &client.package));
                failure = client.next();
                ASSERT_EQ(failure.signal, QStringLiteral("uploadTokenFailed"));
            } else {
                ASSERT_EQ(failure.signal, QStringLiteral("uploadUrlFailed"));
            }
        } else {
            ASSERT_TRUE(client.begin(file, chunkSize, &uploadUrl, &token));
            if (failedAt == QLatin1String("chunk")) {
                QBuffer device;
                device.setData(file);
                ASSERT_TRUE(device.open(QIODevice::ReadOnly));
                ASSERT_TRUE(client.service.sendChunk(uploadUrl, token, 1, chunkSize, &device, &client.package));
                failure = client.next();
                ASSERT_EQ(failure.signal, QStringLiteral("sendChunkFailed"));
            } else if (failedAt == QLatin1String("status")) {
                client.service.getUploadStatus(uploadUrl, token, &client.package);
                failure = client.next();
                ASSERT_EQ(failure.signal, QStringLiteral("uploadStatusFailed"));
            } else {
                client.service.removeUpload(uploadUrl, token, nullptr);
                failure = client.next();
                ASSERT_EQ(failure.signal, QStringLiteral("removeUploadFailed"));
            }
        }
        const int code = Client::failureCode(failure);
        if (testCase.code < 0)
            EXPECT_LT(code, 1000) << "a lost connection is no answer of the service";
        else
            EXPECT_EQ(code, testCase.code);
        QTest::qWait(50);
        for (const Outcome &late : client.outcomes)
            EXPECT_NE(late.signal, QStringLiteral("uploadCompleted"));
        EXPECT_TRUE(server.completedFile().isEmpty());
    }
}

TEST_F(UploadServiceTest, CertificatesOfAnotherCaAndBadSignaturesAreRefused)
{
    TestCaInjection ca;
    ASSERT_TRUE(server.start({}, true, true));
    Client client;
    client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
    client.service.getUploadUrl(&client.package);
    Outcome failure = client.next();
    ASSERT_EQ(failure.signal, QStringLiteral("uploadUrlFailed"));
    EXPECT_LT(Client::failureCode(failure), 1000) << failure.arguments[1].toString().toStdString();

    // Without the test CA even the right certificate is refused.
    ASSERT_TRUE(server.start({}, true, false));
    QSslConfiguration::setDefaultConfiguration(QSslConfiguration());
    client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
    client.service.getUploadUrl(&client.package);
    failure = client.next();
    ASSERT_EQ(failure.signal, QStringLiteral("uploadUrlFailed"));
    EXPECT_LT(Client::failureCode(failure), 1000) << failure.arguments[1].toString().toStdString();
}

TEST_F(UploadServiceTest, SignedRequestsNeedTheInstallationSecretAndAValidLogin)
{
    // A service that knows another secret refuses the signature.
    const QString otherConfig = server.configWithAnotherSecret();
    ASSERT_FALSE(otherConfig.isEmpty());
    ASSERT_TRUE(server.start({QStringLiteral("--config"), otherConfig}));
    Client client;
    client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
    client.service.getUploadUrl(&client.package);
    const Outcome address = client.next();
    ASSERT_EQ(address.signal, QStringLiteral("uploadUrlReceived"));
    ASSERT_TRUE(client.service.getUploadToken(address.arguments[0].toUrl(), QStringLiteral("t"), QString(), 100, 1,
                                              0, &client.package));
    const Outcome refused = client.next();
    ASSERT_EQ(refused.signal, QStringLiteral("uploadTokenFailed"));
    // An answer of the service, not "unreachable": the recorder shows the
    // upload failed instead of staying offline.
    EXPECT_EQ(Client::failureCode(refused), 1001);
    EXPECT_TRUE(server.events().join(QLatin1Char('\n')).contains(QLatin1String("bad signature")));

    // Header values are never built from text with line breaks.
    EXPECT_TRUE(UploadService::signedAuthorization(QUrl(server.baseUrl() + QStringLiteral("/u/x"))).size() > 0);
    EXPECT_FALSE(UploadService::signedAuthorization(QUrl(server.baseUrl() + QStringLiteral("/u/x"))).contains('\n'));
}

// The stand-in is as strict as the service: every request the protocol does
// not allow is refused with the service's code, so that the recorder's
// tests meet the refusals a real service gives.
TEST_F(UploadServiceTest, TheStandInRefusesWhatTheServiceRefuses)
{
    ASSERT_TRUE(server.start());
    const qint64 chunkSize = 4096;
    const QByteArray file = randomBytes(3 * chunkSize - 100);
    const qint64 chunks = 3;
    QNetworkAccessManager network;

    // Sends chunk index of file as the test says; the status and the
    // refusal's code (0 without one).
    struct Answer
    {
        int status = 0;
        int code = 0;
    };
    const auto put = [&](const QUrl &url, const QString &token, qint64 index, const QByteArray &contentType,
                         bool upperCaseDigest) {
        const qint64 first = (index - 1) * chunkSize;
        const QByteArray data = file.mid(first, chunkSize);
        QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
        if (upperCaseDigest)
            digest = digest.toUpper();
        QNetworkRequest request(url);
        request.setRawHeader("X-Upload-Token", token.toUtf8().toPercentEncoding());
        request.setRawHeader("X-Upload-Chunk-Hash", digest);
        request.setRawHeader("Content-Type", contentType);
        request.setRawHeader("X-Upload-Chunk-Index", QByteArray::number(index));
        request.setRawHeader("Content-Range", QByteArray::number(first) + '-'
                                                  + QByteArray::number(first + data.size() - 1) + '/'
                                                  + QByteArray::number(file.size()));
        QNetworkReply *reply = network.sendCustomRequest(request, "PUT", data);
        Answer answer;
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, WaitMs))
            return answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.code = reply->rawHeader("X-Upload-Error-Code").toInt();
        reply->deleteLater();
        return answer;
    };
    const QByteArray octets = "application/octet-stream";

    Client client;
    client.service.setUploadBaseUrl(QUrl(server.baseUrl()));
    QUrl uploadUrl;
    QString token;
    ASSERT_TRUE(client.begin(file, chunkSize, &uploadUrl, &token));

    struct Step
    {
        const char *name;
        qint64 index;
        QByteArray contentType;
        bool upperCaseDigest;
        int status;
        int code;
    };
    const Step steps[] = {
        {"out of order", 2, octets, false, 400, 3001},
        {"a digest in upper case", 1, octets, true, 400, 4001},
        {"a form instead of octets", 1, "application/x-www-form-urlencoded", false, 400, 3001},
        {"the first chunk", 1, octets, false, 206, 0},
        {"the first chunk again", 1, octets, false, 400, 3001},
        {"beyond the next", 3, octets, false, 400, 3001},
        {"the second chunk", 2, octets, false, 206, 0},
        {"the last chunk", 3, octets, false, 201, 0},
        {"after completion", 3, octets, false, 400, 3001},
        {"an earlier chunk after completion", 1, octets, false, 400, 3001},
        {"no such chunk", chunks + 1, octets, false, 400, 3001},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const Answer answer = put(uploadUrl, token, step.index, step.contentType, step.upperCaseDigest);
        EXPECT_EQ(answer.status, step.status);
        EXPECT_EQ(answer.code, step.code);
    }
    QFile stored(server.completedFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == file);
    EXPECT_EQ(server.events().filter(QStringLiteral("accepted chunk ")).size(), 3);

    // A recording id the service did not give, and a form request of another
    // content type, are refused too.
    client.service.getUploadUrl(&client.package);
    const Outcome address = client.next();
    ASSERT_EQ(address.signal, QStringLiteral("uploadUrlReceived"));
    const QUrl otherUpload = address.arguments[0].toUrl();
    ASSERT_TRUE(client.service.getUploadToken(otherUpload, QStringLiteral("t"), QStringLiteral("no-such-recording"),
                                              file.size(), chunks, chunkSize, &client.package));
    const Outcome unknownRecording = client.next();
    ASSERT_EQ(unknownRecording.signal, QStringLiteral("uploadTokenFailed"));
    EXPECT_EQ(Client::failureCode(unknownRecording), 3001);

    QNetworkRequest form(otherUpload);
    form.setRawHeader("X-Upload-Authorization", UploadService::signedAuthorization(otherUpload));
    form.setRawHeader("X-Upload-Size", QByteArray::number(file.size()));
    form.setRawHeader("X-Upload-Chunks", QByteArray::number(chunks));
    form.setRawHeader("X-Upload-Chunk-Size", QByteArray::number(chunkSize));
    form.setRawHeader("Content-Type", "text/plain");
    QNetworkReply *reply = network.post(form, QByteArray());
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, WaitMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_EQ(reply->rawHeader("X-Upload-Error-Code").toInt(), 3001);
    delete reply;

    // A request without a signature is an answer too, not a closed door.
    form.setRawHeader("X-Upload-Authorization", QByteArray());
    form.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    reply = network.post(form, QByteArray());
    ASSERT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, WaitMs));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    EXPECT_EQ(reply->rawHeader("X-Upload-Error-Code").toInt(), 1001);
    delete reply;

    // The identity request's privacy: the name of one of the recorder's
    // sharing options, exactly, or the request is malformed.
    const QString otherId = address.arguments[1].toString();
    const struct {
        QString privacy;
        bool accepted;
    } privacies[] = {
        {UploadPackage::sharingOptionName(UploadPackage::undefined), true},
        {UploadPackage::sharingOptionName(UploadPackage::public_), true},
        {UploadPackage::sharingOptionName(UploadPackage::unlisted), true},
        {UploadPackage::sharingOptionName(UploadPackage::private_), true},
        {QStringLiteral("Public"), false},
        {QStringLiteral("public "), false},
        {QStringLiteral("friends"), false},
        {QString(), false},
    };
    for (const auto &privacy : privacies) {
        SCOPED_TRACE(privacy.privacy.toStdString());
        ASSERT_TRUE(client.service.getUploadTokenBeforeProcessing(otherUpload, otherId, QStringLiteral("t"),
                                                                  privacy.privacy, &client.package));
        const Outcome identity = client.next();
        if (privacy.accepted) {
            EXPECT_EQ(identity.signal, QStringLiteral("uploadTokenReceived"));
        } else {
            ASSERT_EQ(identity.signal, QStringLiteral("uploadTokenFailed"));
            EXPECT_EQ(Client::failureCode(identity), 3001);
        }
    }
}

// Whatever a service or the network layer puts into a reason phrase, an
// error text or the service's own message (percent-encoded in
// X-Upload-Error-Message), the failure message a user sees holds no control
// character: no carriage return that would overwrite the start of the line,
// no escape sequence, no C1 control, no line separator. A message of the
// service that holds one is refused for the status line.
TEST(UploadServiceReplyTextTest, FailureMessagesHoldNoControlCharacters)
{
    const struct {
        const char *name;
        bool answered;
        int status;
        QString reason;
        QString errorString;
        QString visible; // what must still be read in the message
        QByteArray serviceMessage = {};
    } cases[] = {
        {"carriage return in the reason", true, 500, QStringLiteral("Internal\rError"), {},
         QStringLiteral("InternalError")},
        {"terminal escape in the reason", true, 409, QStringLiteral("\x1b[2JConflict"), {},
         QStringLiteral("[2JConflict")},
        {"C1 control and line separator", true, 503, QStringLiteral("Un\u0085avail\u2028able"), {},
         QStringLiteral("Unavailable")},
        {"refusal without a message of its own", true, 400, QStringLiteral("Bad\nRequest\x07"), {},
         QStringLiteral("BadRequest")},
        {"no answer, error text with a line break", false, 0, {}, QStringLiteral("Connection\r\nrefused\t"),
         QStringLiteral("Connectionrefused")},
        {"the service's own message", true, 400, QStringLiteral("Bad Request"), {},
         QStringLiteral("Quota exceeded"), "Quota%20exceeded"},
        {"C1 controls in the service's message", true, 400, QStringLiteral("Bad Request"), {},
         QStringLiteral("server replied: 400 Bad Request"), "Quota%C2%85exceeded%C2%9B2J"},
        {"line and paragraph separators in the service's message", true, 400, QStringLiteral("Bad Request"), {},
         QStringLiteral("server replied: 400 Bad Request"), "Quota%E2%80%A8exceeded%E2%80%A9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UploadAnswer reply;
        reply.url = QUrl(QStringLiteral("https://127.0.0.1/u/x"));
        reply.answered = c.answered;
        reply.status = c.status;
        reply.reason = c.reason;
        reply.error = c.answered ? QNetworkReply::NoError : QNetworkReply::ConnectionRefusedError;
        reply.errorString = c.errorString;
        if (!c.serviceMessage.isEmpty())
            reply.headers = {{"X-Upload-Error-Code", "3001"}, {"X-Upload-Error-Message", c.serviceMessage}};
        const UploadService::Outcome outcome = UploadService::classifyReply(reply, 200);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.message.contains(c.visible)) << outcome.message.toStdString();
        for (const QChar character : outcome.message) {
            const char16_t unit = character.unicode();
            EXPECT_FALSE(unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == 0x2028 || unit == 0x2029)
                << "U+" << std::hex << int(unit) << " in " << outcome.message.toStdString();
        }
    }
}
