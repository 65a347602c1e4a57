#pragma once

#include "RequestSignatureVerifier.h"
#include "WebSignInPages.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QTextStream>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// The stand-in of the product's upload service: a small HTTP/1.1 server
// (plain or TLS) that speaks the upload protocol from the service's side.
//
//   GET    /upload                 200, X-Upload-Url and X-Upload-Id
//   POST   /GetVidorraId/<id>      signed; 202 with the recording's id and addresses
//   POST   /u/<id>                 signed, X-Upload-Size/-Chunks/-Chunk-Size; 202 with the token
//   PUT    /u/<id>                 one chunk; SHA-1 and Content-Range checked; 206, or 201 when complete
//   GET    /u/<id>                 200 with X-Upload-Last-Byte, -Last-Chunk, -Chunk-Size
//   DELETE /u/<id>                 410
//   PUT    /raw/<name>             stores the body as it is (a reference for measurements)
//   GET    /Tessaline/ValidateAuthorizationHeader, other pages: the sign-in
//          hand-off of the web site (WebSignInPages.h)
// Refusals: status 400 (410 for 9000) with X-Upload-Error-Code and a
// percent-encoded X-Upload-Error-Message: 4001 send the chunk again (damaged,
// or a digest not in lower-case hexadecimal), 3000 unknown token, 3001
// inconsistent request (a wrong content type, an unknown recording id, a
// chunk out of order, already received or after completion), 4000 delete the
// upload first, 9000 the upload is gone, 1001 a bad or missing signature.
//
// Further pages join through addRoute. For tests it can be told to refuse,
// drop or delay requests of a kind (address, identity, token, chunk, status,
// delete, signin, page, update), to lose the reply of a request that took
// effect, to close the connection after a reply as an idle time-out would,
// and to replace headers of its replies; it writes one line per event to its
// event stream ("connection <n>", "accepted chunk <id> <index>", ...).
//
// Lives on the thread that runs its event loop.
class UploadServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    struct Response
    {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        void setHeader(const QByteArray &name, const QByteArray &value);
    };
    // A rule that picks requests of one kind by their running number
    // (1-based): those after skip, at most times of them (0: all).
    struct Rule
    {
        QString kind;
        int code = 0;
        int skip = 0;
        int times = 0;
        bool matches(int number) const { return number > skip && (times == 0 || number <= skip + times); }
    };

    struct Options
    {
        QByteArray consumerKey;
        QByteArray consumerSecret;
        QString storageFolder;
        QString idPrefix;
        QSet<QString> accounts; // the installation's accounts (web sign-in)
        int delayMs = 0;
        QList<Rule> refusals;
        QList<Rule> drops;
        QList<Rule> replyDrops; // handled, then the connection closes without the reply
        QList<Rule> refusalsAfter; // handled, then answered with the refusal
        QList<Rule> closesAfter; // answered, then the connection closes without having said so
        QMap<QString, QList<QPair<QByteArray, QByteArray>>> replyHeaders; // kind → header overrides
    };

    // Handles a request; returns false when the route does not match.
    using Handler = std::function<bool(const Request &request, Response &response)>;

    explicit UploadServer(const Options &options, QObject *parent = nullptr);
    ~UploadServer() override;

    // Listens on address:port (0: a free port); TLS when a configuration with
    // a certificate is given.
    bool listen(const QString &address, quint16 port, const QSslConfiguration &tls = QSslConfiguration());
    QString baseUrl() const;

    // Further pages of the web site: tried before the upload routes.
    void addRoute(const Handler &handler) { m_routes.append(handler); }

    void setEventStream(QTextStream *stream) { m_events = stream; }

private:
    struct Upload
    {
        QString id;
        QString recordingId;
        QString title;
        QString privacy;
        QString token;
        qint64 size = 0;
        qint64 chunks = 0;
        qint64 chunkSize = 0;
        QSet<qint64> received;
        QString filePath;
        bool complete = false;
    };
    struct Connection;

    void newConnection();
    void readFrom(Connection *connection);
    void dispatch(Connection *connection, Request request);
    void send(Connection *connection, const Response &response, const QString &kind);
    QString kindOf(const Request &request) const;
    bool handleUploadRoutes(const Request &request, Response &response, const QString &kind);
    void refuse(Response &response, int code, const QString &message) const;
    QByteArray ownBase(const Request &request) const;
    void event(const QString &line);

    Options m_options;
    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    RequestSignatureVerifier m_verifier;
    WebSignInPages m_signInPages;
    QList<Handler> m_routes;
    QHash<QString, Upload> m_uploads;
    QHash<QString, int> m_requestCounts;
    int m_nextId = 1;
    int m_connectionCount = 0;
    QTextStream *m_events = nullptr;
};
