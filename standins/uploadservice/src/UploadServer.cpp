/*
 * Runs an HTTP/1.1 upload service, over TLS when given a certificate, that can also misbehave on
 * demand through rules chosen by request kind and number. readFrom collects bytes per connection
 * until a request is whole, dispatch picks the answer from added routes, refusal rules or
 * handleUploadRoutes, and send writes it out. An upload moves through shared state in m_uploads:
 * an address request creates it, a token request fixes its size and file, and numbered chunks then
 * fill that file in order. Raw bodies take a shorter path and stream straight to disk.
 */
#include "UploadServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// Applies while the blank line that ends the headers has not arrived yet; past it the connection
// is aborted.
constexpr qsizetype MaximumHeaderBytes = 64 * 1024;
// Bodies other than raw ones are held in memory until complete, so a larger announced length is
// refused before it is read.
constexpr qint64 MaximumBufferedBody = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 206: return "Partial Content";
    case 401: return "Unauthorized";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// A decimal count without sign, or -1.
qint64 decimal(const QByteArray &text)
{
    // Up to 18 digits fit in a qint64 without overflow. Callers see -1 for missing, signed,
    // malformed or overlong text alike.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    for (const char character : text)
        if (character < '0' || character > '9')
            return -1;
    return text.toLongLong();
}

// Each byte becomes two digits, so randomHex(8) gives 16 characters.
QString randomHex(int bytes)
{
    QByteArray random(bytes, '\0');
    for (char &byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toHex());
}

} // namespace

// What must survive between two readyRead signals, since a request may arrive in pieces and one
// connection may carry several requests in turn.
struct UploadServer::Connection
{
    // Becomes null when the socket is deleted, which is how later steps notice that the client is
    // gone.
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool haveHeaders = false;
    Request request;
    qint64 bodyLength = 0;
    QString kind;
    bool dropMidBody = false;
    std::unique_ptr<QFile> rawFile; // PUT /raw: streamed to disk, not buffered
    qint64 rawWritten = 0;
    bool closeAfterReply = false;
};

// Returns the first match without regard to case. An absent header and an empty one look the same
// to the caller.
QByteArray UploadServer::Request::header(const QByteArray &name) const
{
    for (const auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return QByteArray();
}

// Replaces an existing header of the same name, so a later step such as a reply rule can override
// a value without sending it twice.
void UploadServer::Response::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    headers.append({name, value});
}

UploadServer::UploadServer(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_verifier(options.consumerKey, options.consumerSecret)
    , m_signInPages(options.consumerKey, options.consumerSecret, options.accounts,
                    [this](const QString &line) { event(line); })
{
    // Token requests and raw uploads open files in this folder without creating it themselves.
    if (!m_options.storageFolder.isEmpty())
        QDir().mkpath(m_options.storageFolder);
}

UploadServer::~UploadServer() = default;

bool UploadServer::listen(const QString &address, quint16 port, const QSslConfiguration &tls)
{
    // The certificate alone decides between TLS and plain HTTP, and m_tls must agree with it
    // because the addresses handed to clients take their scheme from it.
    if (!tls.localCertificate().isNull()) {
        auto *server = new QSslServer(this);
        server->setSslConfiguration(tls);
        connect(server, &QSslServer::errorOccurred, this,
                [this](QSslSocket *, QAbstractSocket::SocketError) { event(QStringLiteral("tls-error")); });
        m_server = server;
        m_tls = true;
    } else {
        m_server = new QTcpServer(this);
    }
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &UploadServer::newConnection);
    return m_server->listen(QHostAddress(address), port);
}

QString UploadServer::baseUrl() const
{
    if (!m_server)
        return QString();
    // The port is read from the server and not from the listen call, so it is the real one even
    // when port 0 asked the system to choose.
    return QStringLiteral("%1://%2:%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), m_server->serverAddress().toString())
        .arg(m_server->serverPort());
}

void UploadServer::event(const QString &line)
{
    if (m_events) {
        *m_events << line << '\n';
        // Flushed line by line, so that a process following the output sees an event as soon as it
        // happens.
        m_events->flush();
    }
}

void UploadServer::newConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        event(QStringLiteral("connection %1").arg(++m_connectionCount));
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The connection's state lives as long as this connection to its socket.
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection.get()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Data that came in before readyRead was connected raises no new signal; without this call
        // the request could wait until more bytes arrive.
        if (socket->bytesAvailable() > 0)
            readFrom(connection.get());
    }
}

// Names the request for the rules and the counters. Order matters: fixed paths come before the
// sign-in check, and the plain GET case comes last because it would swallow the others. A method
// not listed under /u/ falls through to the later tests.
QString UploadServer::kindOf(const Request &request) const
{
    const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                 : request.target.indexOf('?'));
    if (path == "/upload")
        return QStringLiteral("address");
    if (path == "/Utility/Update")
        return QStringLiteral("update");
    if (path.startsWith("/GetVidorraId/"))
        return QStringLiteral("identity");
    if (path.startsWith("/u/")) {
        if (request.method == "POST")
            return QStringLiteral("token");
        if (request.method == "PUT")
            return QStringLiteral("chunk");
        if (request.method == "GET")
            return QStringLiteral("status");
        if (request.method == "DELETE")
            return QStringLiteral("delete");
    }
    if (path.startsWith("/raw/"))
        return QStringLiteral("raw");
    if (m_signInPages.isValidation(request.target))
        return QStringLiteral("signin");
    if (request.method == "GET")
        return QStringLiteral("page");
    return QStringLiteral("other");
}

// Advances the connection's state as far as the received bytes allow: headers first, then a body
// that is either streamed to a file or buffered for dispatch. It returns when more bytes are
// needed and is entered again on the next readyRead.
void UploadServer::readFrom(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    // Acknowledge at once: a client that writes a request's head and body
    // separately would otherwise wait for the delayed acknowledgement
    // (about 40 ms) on every request. Linux clears the flag after use.
    const int quickAck = 1;
    if (socket->socketDescriptor() >= 0)
        setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
    // The buffer counts too: it may already hold the next request, for which no further signal
    // would come.
    while (socket->bytesAvailable() > 0 || !connection->buffer.isEmpty()) {
        if (connection->rawFile) {
            // Body bytes that came along with the headers are used up first; after that the socket
            // is read in pieces of at most 1 MiB.
            const QByteArray bytes = connection->buffer.isEmpty() ? socket->read(1 << 20) : connection->buffer;
            connection->buffer.clear();
            // With a length of 10, 8 bytes written and 5 arriving, 2 belong to this body and the
            // other 3 are put back as the start of the next request.
            const qint64 wanted = std::min<qint64>(bytes.size(), connection->bodyLength - connection->rawWritten);
            connection->rawFile->write(bytes.constData(), wanted);
            connection->rawWritten += wanted;
            if (connection->rawWritten < connection->bodyLength)
                continue;
            connection->buffer = bytes.mid(wanted);
            connection->rawFile.reset();
            connection->haveHeaders = false;
            Response response;
            response.status = 201;
            event(QStringLiteral("stored raw %1").arg(connection->rawWritten));
            // Answered here and not through dispatch, so refusal, delay and lost-reply rules do
            // not touch streamed uploads.
            send(connection, response, QStringLiteral("raw"));
            continue;
        }
        connection->buffer += socket->readAll();
        if (!connection->haveHeaders) {
            // The blank line may be split across reads, so the whole buffer is searched again each
            // time.
            const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (connection->buffer.size() > MaximumHeaderBytes)
                    socket->abort();
                return;
            }
            const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
            // Skips the headers and the 4 bytes of the blank line; what remains is the start of
            // the body.
            connection->buffer.remove(0, end + 4);
            // Lines were split at the line feed, so trimming also removes the carriage return left
            // at the end.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3) {
                socket->abort();
                return;
            }
            Request request;
            request.method = requestLine[0];
            request.target = requestLine[1];
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // Split at the first colon, so "Host: a:80" keeps "a:80" as its value. Lines
                // without a name before the colon are ignored.
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            // Chunked transfer is not decoded, so the end of the body and the start of the next
            // request cannot be found; the connection has to close.
            if (!request.header("Transfer-Encoding").isEmpty()) {
                Response response;
                response.status = 411;
                connection->closeAfterReply = true;
                send(connection, response, QStringLiteral("other"));
                return;
            }
            const QByteArray lengthText = request.header("Content-Length");
            // No Content-Length means an empty body. A malformed one gives -1 and is refused below
            // together with bodies that are too large.
            connection->bodyLength = lengthText.isEmpty() ? 0 : decimal(lengthText);
            connection->kind = kindOf(request);
            if (connection->bodyLength < 0
                || (connection->bodyLength > MaximumBufferedBody && connection->kind != QLatin1String("raw"))) {
                Response response;
                response.status = 413;
                connection->closeAfterReply = true;
                send(connection, response, connection->kind);
                return;
            }
            connection->closeAfterReply = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
            connection->haveHeaders = true;
            connection->request = request;

            // Counted once per request, as soon as its headers are complete; dispatch and send
            // read the same counter when they match rules by number.
            const int number = ++m_requestCounts[connection->kind];
            connection->dropMidBody = false;
            for (const Rule &rule : std::as_const(m_options.drops))
                if (rule.kind == connection->kind && rule.matches(number))
                    connection->dropMidBody = true;
            // Without a body there is no middle to cut at, so the connection is dropped right
            // away.
            if (connection->dropMidBody && connection->bodyLength == 0) {
                event(QStringLiteral("dropped %1").arg(connection->kind));
                socket->abort();
                return;
            }
            // Such a client holds its body back until this interim answer, so both sides would
            // otherwise wait.
            if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            if (connection->kind == QLatin1String("raw") && !m_options.storageFolder.isEmpty()) {
                // Drops "/raw/" and keeps the last path segment, so "/raw/a/b.zip" gives "b.zip".
                // Hashing the name yields 40 hexadecimal digits, which cannot contain a path
                // separator.
                const QString name = QUrl::fromPercentEncoding(request.target.mid(5)).section(QLatin1Char('/'), -1);
                connection->rawFile = std::make_unique<QFile>(
                    m_options.storageFolder + QStringLiteral("/raw-")
                    + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex()));
                connection->rawFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
                connection->rawWritten = 0;
                // Back to the top, where the streaming branch takes over the body bytes already in
                // the buffer.
                continue;
            }
        }
        // A drop rule cuts the connection once half the body is here: for 1000 bytes, when at
        // least 500 are buffered.
        if (connection->dropMidBody && connection->buffer.size() >= connection->bodyLength / 2) {
            event(QStringLiteral("dropped %1").arg(connection->kind));
            socket->abort();
            return;
        }
        if (connection->buffer.size() < connection->bodyLength)
            return;
        Request request = connection->request;
        request.body = connection->buffer.left(connection->bodyLength);
        // The body is taken out and the header flag reset before dispatch, so the connection is
        // already set for the next request whatever the answer does.
        connection->buffer.remove(0, connection->bodyLength);
        connection->haveHeaders = false;
        dispatch(connection, request);
        if (!connection->socket)
            return;
    }
}

// Chooses the answer in layers: added routes first, then refusals before the work, the built-in
// routes, refusals after the work, and header changes. Reply drops and the delay come last and
// apply whichever layer answered.
void UploadServer::dispatch(Connection *connection, Request request)
{
    const QString kind = kindOf(request);
    // Read without counting again, because readFrom has already added this request.
    const int number = m_requestCounts.value(kind);
    Response response;
    bool handled = false;
    // Routes are asked in order, and the first to return true ends the search.
    for (const Handler &route : std::as_const(m_routes))
        if (route(request, response)) {
            handled = true;
            break;
        }
    if (handled) {
        // A page of the web site refused for a test keeps its body: a site
        // that answers an error status with a page.
        for (const Rule &rule : std::as_const(m_options.refusals))
            if (rule.kind == kind && rule.matches(number) && rule.code < 1000) {
                response.status = rule.code;
                event(QStringLiteral("refused %1 %2").arg(kind).arg(rule.code));
                break;
            }
    } else {
        bool refused = false;
        for (const Rule &rule : std::as_const(m_options.refusals))
            if (rule.kind == kind && rule.matches(number)) {
                refused = true;
                // Codes below 1000 are sent as the HTTP status itself; higher ones are the
                // service's own error codes and travel in headers through refuse.
                if (rule.code < 1000) {
                    response.status = rule.code;
                } else {
                    refuse(response, rule.code, QStringLiteral("Refused for the test: %1").arg(rule.code));
                }
                event(QStringLiteral("refused %1 %2").arg(kind).arg(rule.code));
                break;
            }
        // The built-in routes are not run for a refused request, so it changes no upload state.
        if (!refused && !handleUploadRoutes(request, response, kind))
            response.status = 404;
        // Records error codes that the routes themselves decided on; refusals forced by a rule
        // have their own event line.
        if (!refused && response.status >= 400)
            for (const auto &header : std::as_const(response.headers))
                if (header.first == "X-Upload-Error-Code")
                    event(QStringLiteral("service refused %1 %2").arg(kind, QString::fromLatin1(header.second)));
        // By now the route has changed its state, for instance stored a chunk, and just the answer
        // is replaced.
        if (!refused)
            for (const Rule &rule : std::as_const(m_options.refusalsAfter))
                if (rule.kind == kind && rule.matches(number)) {
                    // Carried out, then refused: what a second copy of a
                    // request that already arrived is answered.
                    response = Response();
                    refuse(response, rule.code, QStringLiteral("Refused after it was carried out: %1").arg(rule.code));
                    event(QStringLiteral("refused after %1 %2").arg(kind).arg(rule.code));
                    refused = true;
                    break;
                }
        // Adjusts successful replies only, so errors keep the headers they were given.
        if (!refused && response.status < 300)
            for (const auto &header : m_options.replyHeaders.value(kind)) {
                // An empty configured value removes the header instead of sending it empty.
                if (header.second.isEmpty()) {
                    response.headers.removeIf([&header](const QPair<QByteArray, QByteArray> &entry) {
                        return entry.first.compare(header.first, Qt::CaseInsensitive) == 0;
                    });
                } else {
                    response.setHeader(header.first, header.second);
                }
            }
    }
    for (const Rule &rule : std::as_const(m_options.replyDrops))
        if (rule.kind == kind && rule.matches(number)) {
            // The request took effect; only its reply is lost.
            event(QStringLiteral("dropped reply %1").arg(kind));
            connection->socket->abort();
            return;
        }
    if (m_options.delayMs > 0) {
        // The connection's state is freed along with its socket, so the timer must check this
        // guarded pointer before it touches the raw connection pointer.
        QPointer<QTcpSocket> socket = connection->socket;
        QTimer::singleShot(m_options.delayMs, this, [this, socket, response, kind, connection] {
            if (socket)
                send(connection, response, kind);
        });
        return;
    }
    send(connection, response, kind);
}

// Writes the whole reply in one piece. The body length is stated even when it is zero, because on
// a connection that stays open the client has no other sign of the reply's end.
void UploadServer::send(Connection *connection, const Response &response, const QString &kind)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    QByteArray text = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &header : response.headers)
        text += header.first + ": " + header.second + "\r\n";
    text += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (connection->closeAfterReply)
        text += "Connection: close\r\n";
    text += "\r\n" + response.body;
    socket->write(text);
    // Such a rule closes the connection without the "Connection: close" header, so the client
    // learns of it when it tries to go on.
    bool closeUnannounced = false;
    for (const Rule &rule : std::as_const(m_options.closesAfter))
        if (rule.kind == kind && rule.matches(m_requestCounts.value(kind)))
            closeUnannounced = true;
    if (closeUnannounced)
        event(QStringLiteral("closed after %1").arg(kind));
    // disconnectFromHost lets the bytes already written go out first, unlike the abort used for
    // dropped connections.
    if (connection->closeAfterReply || closeUnannounced)
        socket->disconnectFromHost();
}

// Builds a service error: code 9000, an upload that does not exist, becomes status 410 and the
// others 400. The message is percent-encoded so that line breaks or non-ASCII letters cannot upset
// the header.
void UploadServer::refuse(Response &response, int code, const QString &message) const
{
    response.status = code == 9000 ? 410 : 400;
    response.setHeader("X-Upload-Error-Code", QByteArray::number(code));
    response.setHeader("X-Upload-Error-Message", message.toUtf8().toPercentEncoding());
}

// Uses the host name the client itself used, so the returned addresses are reachable from its
// side. A missing name, or one containing a slash or an at sign, gives way to the listening
// address.
QByteArray UploadServer::ownBase(const Request &request) const
{
    QByteArray host = request.header("Host");
    if (host.isEmpty() || host.contains('/') || host.contains('@'))
        host = m_server->serverAddress().toString().toLatin1() + ':' + QByteArray::number(m_server->serverPort());
    return (m_tls ? "https://" : "http://") + host;
}

// Carries out the upload protocol and returns true once the response is filled in, errors
// included; false makes dispatch answer 404. Kinds that need no upload come first, then the lookup
// by id, the signed requests, and last those that need a token.
bool UploadServer::handleUploadRoutes(const Request &request, Response &response, const QString &kind)
{
    const qsizetype question = request.target.indexOf('?');
    const QByteArray path = question < 0 ? request.target : request.target.left(question);
    const QByteArray base = ownBase(request);
    const auto recordingAddresses = [&response, &base](const Upload &upload) {
        const QByteArray id = upload.recordingId.toUtf8().toPercentEncoding();
        response.setHeader("X-Upload-Tessaline-Id", id);
        // The id is encoded once for its place in the address, and the finished address again for
        // the header, so the client decodes once to get a usable address.
        response.setHeader("X-Upload-Tessaline-Short-Url", QByteArray(base + "/s/" + id).toPercentEncoding());
        response.setHeader("X-Upload-Tessaline-Url", QByteArray(base + "/v/" + id).toPercentEncoding());
        response.setHeader("X-Upload-Tessaline-Share-Url", QByteArray(base + "/v/" + id + "?share").toPercentEncoding());
    };
    const auto checkSignature = [&]() {
        QString reason;
        // The signature covers the target with its query, not the shortened path used for routing.
        if (m_verifier.verify(request.header("X-Upload-Authorization"), request.target, &reason))
            return true;
        event(QStringLiteral("signature refused %1: %2").arg(kind, reason));
        // An answer, not a closed door: a 403 would read as "service unreachable".
        refuse(response, 1001, QStringLiteral("The request's signature is not valid."));
        return false;
    };
    // Form requests and chunks each have their one content type.
    const auto checkContentType = [&](const QByteArray &expected) {
        const QByteArray type = request.header("Content-Type");
        if (type.compare(expected, Qt::CaseInsensitive) == 0)
            return true;
        refuse(response, 3001,
               QStringLiteral("The content type must be %1, not %2.")
                   .arg(QString::fromLatin1(expected), QString::fromLatin1(type.left(100))));
        return false;
    };

    if (kind == QLatin1String("address")) {
        if (request.method != "GET") {
            response.status = 405;
            return true;
        }
        // The upload starts with an id and a recording id alone. It has no token, size or file, so
        // chunks are refused until a token request supplies them.
        Upload upload;
        // The running number keeps ids distinct within this server, and 16 random digits keep them
        // from being predicted.
        upload.id = m_options.idPrefix + QString::number(m_nextId++) + QLatin1Char('-') + randomHex(8);
        upload.recordingId = randomHex(8);
        m_uploads.insert(upload.id, upload);
        const QByteArray encodedId = upload.id.toUtf8().toPercentEncoding();
        response.setHeader("X-Upload-Url", QByteArray(base + "/u/" + encodedId).toPercentEncoding());
        response.setHeader("X-Upload-Id", encodedId);
        event(QStringLiteral("address %1").arg(upload.id));
        return true;
    }

    if (kind == QLatin1String("signin") || kind == QLatin1String("page")) {
        if (request.method != "GET") {
            response.status = 405;
            return true;
        }
        // The sign-in pages build the whole reply; just the status and the headers are carried
        // over.
        const WebSignInPages::Reply reply = kind == QLatin1String("signin")
            ? m_signInPages.validate(request.target, request.header("X-Login-Authorization"))
            : m_signInPages.page(request.target);
        response.status = reply.status;
        for (const auto &header : reply.headers)
            response.setHeader(header.first, header.second);
        return true;
    }

    // The id comes from the path, either after "/GetVidorraId/" or after the 3 characters of
    // "/u/". Other paths have no built-in answer.
    QString id;
    if (kind == QLatin1String("identity"))
        id = QUrl::fromPercentEncoding(path.mid(int(strlen("/GetVidorraId/"))));
    else if (path.startsWith("/u/"))
        id = QUrl::fromPercentEncoding(path.mid(3));
    else
        return false;
    if (kind == QLatin1String("identity") && request.method != "POST") {
        response.status = 405;
        return true;
    }
    auto found = m_uploads.find(id);
    if (found == m_uploads.end()) {
        // Deleting an unknown id gives the same 410 as a successful deletion, so a client that
        // lost the first reply can repeat the request.
        if (kind == QLatin1String("delete")) {
            response.status = 410;
            return true;
        }
        refuse(response, 9000, QStringLiteral("This upload does not exist."));
        return true;
    }
    // A reference into the stored entry, so the changes below last beyond this request.
    Upload &upload = *found;
    const QString token = QUrl::fromPercentEncoding(request.header("X-Upload-Token"));

    // Needs a signature but no token, so the title and privacy can be sent before the file is
    // announced.
    if (kind == QLatin1String("identity")) {
        if (!checkSignature() || !checkContentType("application/x-www-form-urlencoded"))
            return true;
        // The names of the recorder's sharing options, exactly; anything
        // else is a malformed request, as the service has it.
        static const QStringList privacyNames = {QStringLiteral("undefined"), QStringLiteral("public"),
                                                 QStringLiteral("unlisted"), QStringLiteral("private")};
        const QString privacy = QUrl::fromPercentEncoding(request.header("X-Upload-Privacy"));
        if (!privacyNames.contains(privacy)) {
            refuse(response, 3001,
                   QStringLiteral("The privacy must be one of %1, not \"%2\".")
                       .arg(privacyNames.join(QStringLiteral(", ")), privacy.left(100)));
            return true;
        }
        upload.title = QUrl::fromPercentEncoding(request.header("X-Upload-Title"));
        upload.privacy = privacy;
        response.status = 202;
        recordingAddresses(upload);
        event(QStringLiteral("identity %1 %2").arg(upload.id, upload.recordingId));
        return true;
    }
    if (kind == QLatin1String("token")) {
        if (!checkSignature() || !checkContentType("application/x-www-form-urlencoded"))
            return true;
        // The recording id is optional here, but if given it must belong to this upload.
        const QByteArray recordingId = request.header("X-Upload-Tessaline-Id");
        if (!recordingId.isEmpty() && QUrl::fromPercentEncoding(recordingId) != upload.recordingId) {
            refuse(response, 3001, QStringLiteral("No such recording for this upload."));
            return true;
        }
        const qint64 size = decimal(request.header("X-Upload-Size"));
        const qint64 chunks = decimal(request.header("X-Upload-Chunks"));
        const qint64 chunkSize = decimal(request.header("X-Upload-Chunk-Size"));
        // The chunk count is rounded up: 10 bytes in chunks of 4 need 3, while 8 bytes need 2.
        // Missing numbers arrive as -1 and fail here as well, and the test for a positive chunk
        // size also guards the division.
        if (size <= 0 || chunkSize <= 0 || chunks != size / chunkSize + (size % chunkSize ? 1 : 0)) {
            refuse(response, 3001, QStringLiteral("The size and the chunks do not agree."));
            return true;
        }
        // Asking again with the same sizes returns the existing token and keeps the received
        // chunks, so an interrupted upload can resume. Different sizes mean another file.
        if (!upload.token.isEmpty() && (upload.size != size || upload.chunkSize != chunkSize)) {
            refuse(response, 4000, QStringLiteral("This upload holds another file; delete it first."));
            return true;
        }
        // First request only: a repeated one must not truncate a file that already holds chunks.
        if (upload.token.isEmpty()) {
            upload.token = randomHex(16);
            upload.size = size;
            upload.chunks = chunks;
            upload.chunkSize = chunkSize;
            upload.title = QUrl::fromPercentEncoding(request.header("X-Upload-Title"));
            // Hashing the id gives a file name of fixed form, whatever characters the id prefix
            // contains.
            upload.filePath = m_options.storageFolder + QLatin1Char('/')
                + QString::fromLatin1(QCryptographicHash::hash(upload.id.toUtf8(), QCryptographicHash::Sha1).toHex())
                + QStringLiteral(".zip");
            QFile file(upload.filePath);
            // The file gets its full size at once, so a lack of room can show up before chunks are
            // sent.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size)) {
                response.status = 500;
                return true;
            }
        }
        response.status = 202;
        response.setHeader("X-Upload-Token", upload.token.toUtf8().toPercentEncoding());
        recordingAddresses(upload);
        event(QStringLiteral("token %1 %2 %3 %4").arg(upload.id).arg(size).arg(chunks).arg(chunkSize));
        return true;
    }
    // The kinds below are authorised by the token instead of a signature. The test for an empty
    // stored token matters: without it, a request with no token header would match an upload that
    // has none yet.
    if (upload.token.isEmpty() || token != upload.token) {
        refuse(response, 3000, QStringLiteral("Unknown upload token."));
        return true;
    }
    if (kind == QLatin1String("chunk")) {
        if (!checkContentType("application/octet-stream"))
            return true;
        const qint64 index = decimal(request.header("X-Upload-Chunk-Index"));
        if (upload.complete) {
            refuse(response, 3001, QStringLiteral("The upload is already complete."));
            return true;
        }
        // Indexes start at 1; a missing or malformed one is -1 and is refused here.
        if (index < 1 || index > upload.chunks) {
            refuse(response, 3001, QStringLiteral("No such chunk."));
            return true;
        }
        // One chunk after another, each once: the next is the one after
        // those received.
        if (upload.received.contains(index)) {
            refuse(response, 3001, QStringLiteral("Chunk %1 was already received.").arg(index));
            return true;
        }
        // After two chunks only index 3 is accepted. Since this holds from the first chunk on, the
        // received indexes have no gaps.
        if (index != upload.received.size() + 1) {
            refuse(response, 3001,
                   QStringLiteral("Chunk %1 is out of order; chunk %2 is next.").arg(index).arg(upload.received.size() + 1));
            return true;
        }
        // For 10 bytes in chunks of 4, chunk 3 starts at byte 8 and would end at 11, but is cut to
        // 9, so the range must read "8-9/10".
        const qint64 first = (index - 1) * upload.chunkSize;
        const qint64 last = std::min(first + upload.chunkSize - 1, upload.size - 1);
        const QByteArray expectedRange =
            QByteArray::number(first) + '-' + QByteArray::number(last) + '/' + QByteArray::number(upload.size);
        // Compared as exact text, so a range with a unit such as "bytes " in front is refused.
        if (request.header("Content-Range") != expectedRange) {
            refuse(response, 3001, QStringLiteral("The range does not belong to this chunk."));
            return true;
        }
        // Length and digest must both fit. A mismatch records nothing, so the same index can be
        // sent again.
        const QByteArray digest = QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex();
        // The digest is 40 lower-case hexadecimal digits, nothing else.
        if (request.body.size() != last - first + 1 || request.header("X-Upload-Chunk-Hash") != digest) {
            refuse(response, 4001, QStringLiteral("The chunk arrived damaged; send it again."));
            return true;
        }
        QFile file(upload.filePath);
        // Opened for reading and writing because write-only mode would truncate the file and lose
        // the earlier chunks.
        if (!file.open(QIODevice::ReadWrite) || !file.seek(first) || file.write(request.body) != request.body.size()) {
            response.status = 500;
            return true;
        }
        file.close();
        // Marked as received after the write succeeded, so a chunk that failed with status 500 is
        // still the next one expected.
        upload.received.insert(index);
        event(QStringLiteral("accepted chunk %1 %2").arg(upload.id).arg(index));
        // The last chunk answers 201 with the recording's addresses, the earlier ones 206. Once
        // complete, the upload takes no further chunks.
        if (upload.received.size() == upload.chunks) {
            upload.complete = true;
            response.status = 201;
            recordingAddresses(upload);
            event(QStringLiteral("complete %1 %2").arg(upload.id, upload.filePath));
        } else {
            response.status = 206;
        }
        return true;
    }
    if (kind == QLatin1String("status")) {
        // Counts upwards from chunk 1 to the last one received without a gap; 0 means that none
        // has arrived.
        qint64 lastChunk = 0;
        while (upload.received.contains(lastChunk + 1))
            ++lastChunk;
        // The position is zero-based: for 10 bytes in chunks of 4, two chunks end at byte 7 and
        // three at byte 9. With no chunks it is 0 as well, so the client must look at the last
        // chunk number to tell.
        const qint64 lastByte = lastChunk == 0 ? 0 : std::min(lastChunk * upload.chunkSize, upload.size) - 1;
        response.status = 200;
        response.setHeader("X-Upload-Last-Byte", QByteArray::number(lastByte));
        response.setHeader("X-Upload-Last-Chunk", QByteArray::number(lastChunk));
        response.setHeader("X-Upload-Chunk-Size", QByteArray::number(upload.chunkSize));
        event(QStringLiteral("status %1 %2").arg(upload.id).arg(lastChunk));
        return true;
    }
    if (kind == QLatin1String("delete")) {
        // A finished file stays on disk when its upload is deleted; a partial one is removed.
        if (!upload.filePath.isEmpty() && !upload.complete)
            QFile::remove(upload.filePath);
        // This ends the life of the upload reference, so the event below uses the id taken from
        // the path.
        m_uploads.erase(found);
        response.status = 410;
        event(QStringLiteral("deleted %1").arg(id));
        return true;
    }
    // Reached with a valid token but a method that has no meaning for an upload.
    return false;
}
