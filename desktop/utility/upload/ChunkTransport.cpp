/*
 * Sends chunks as HTTP/1.1 PUT requests over kept-alive sockets and reads each reply just far
 * enough to learn its status, its headers and where it ends. put() takes an idle connection to the
 * same origin or makes a new one, starts the request there and returns an exchange, whose
 * finished() signal announces the answer or the error. A connection carries one request at a time
 * and stays in the transport's list until release() takes it out. Signal handlers can call back
 * into this code, so complete() and fail() settle the connection's state before they deliver.
 */
#include "upload/ChunkTransport.h"

#include "core/ErrorLog.h"
#include "core/TextHelpers.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

namespace {

// Limits what is buffered while the end of a head, or of a line in a chunked body, has not come; a
// service that never sends one would otherwise fill the memory.
constexpr qsizetype MaximumHeadBytes = 64 * 1024;

QString translated(const char *text)
{
    return QCoreApplication::translate("ChunkTransport", text);
}

QString originOf(const QUrl &url)
{
    const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return QStringLiteral("%1://%2:%3")
        .arg(https ? QStringLiteral("https") : QStringLiteral("http"), url.host().toLower())
        .arg(url.port(https ? 443 : 80));
}

// Puts socket errors into the codes that UploadAnswer holds. The three TLS errors fold into one,
// and what is not listed becomes UnknownNetworkError.
QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyProtocolError: return QNetworkReply::UnknownProxyError;
    case QAbstractSocket::NetworkError: return QNetworkReply::TemporaryNetworkFailureError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// How a connection to url reaches the service: directly or through a SOCKS
// proxy. False when only an HTTP proxy leads there.
bool routeOf(const QUrl &url, QNetworkProxy *proxy)
{
    // Only the first entry, the preferred one, decides; the later ones are not tried as a
    // fallback.
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    *proxy = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
    switch (proxy->type()) {
    // Left as it is, DefaultProxy would make the socket follow the application-wide proxy setting,
    // so it becomes an explicit direct connection.
    case QNetworkProxy::DefaultProxy:
        *proxy = QNetworkProxy(QNetworkProxy::NoProxy);
        return true;
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::Socks5Proxy: return true;
    default: return false;
    }
}

} // namespace

ChunkExchange::ChunkExchange(const QUrl &url, QObject *parent)
    : QObject(parent)
{
    m_answer.url = url;
}

// Emits finished() at most once. The flag is set before the signal, so a handler that leads back
// here finds the work done.
void ChunkExchange::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

// One kept-alive connection: the request, then its response read as it comes.
class ChunkTransport::Connection : public QObject
{
public:
    // Chooses the socket and wires its signals but does not connect; the first start() does. The
    // scheme fixes the socket's type here, and the cast in start() relies on it.
    Connection(ChunkTransport *transport, const QUrl &url, const QNetworkProxy &proxy)
        : QObject(transport)
        , m_transport(transport)
        , m_origin(originOf(url))
        , m_timer(new QTimer(this))
    {
        const bool https = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        if (https) {
            auto *tls = new QSslSocket(this);
            // The request waits for encrypted(), since the socket's plain connected() comes before
            // the TLS handshake.
            connect(tls, &QSslSocket::encrypted, this, [this] { connected(); });
            connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                // Never ignored: the handshake then fails with its own error.
                for (const QSslError &error : errors)
                    writeToLog(QStringLiteral("Upload: certificate refused for %1: %2")
                                   .arg(m_host, error.errorString()));
            });
            m_socket = tls;
        } else {
            m_socket = new QTcpSocket(this);
            connect(m_socket, &QTcpSocket::connected, this, [this] { connected(); });
        }
        m_socket->setProxy(proxy);
        m_host = url.host();
        m_port = quint16(url.port(https ? 443 : 80));
        m_https = https;
        m_timer->setSingleShot(true);
        // The timer measures silence, not the whole transfer: bytes written or read start it anew.
        // With 30000 ms, an upload that moves something every 20 seconds goes on however long it
        // takes.
        connect(m_timer, &QTimer::timeout, this, [this] {
            fail(QNetworkReply::TimeoutError,
                 translated("No data moved for %1 ms; the request was given up.").arg(m_timer->interval()));
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::written);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readResponse);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &Connection::socketError);
        // A disconnect may come without an error, so both signals lead to the same place; the
        // second of a pair finds the state already settled and changes nothing.
        connect(m_socket, &QTcpSocket::disconnected, this, &Connection::socketError);
    }

    const QString &origin() const { return m_origin; }
    // Both parts are needed: when the caller deletes its exchange the pointer turns null, yet the
    // reply is still due on this connection.
    bool busy() const { return !m_exchange.isNull() || m_expectingResponse; }

    // Whether an idle connection can take a request: still open, and the
    // service has neither closed it nor sent anything unasked in the meantime
    // (a close that the event loop has not yet delivered shows here).
    bool reusable() const
    {
        if (m_closing || busy() || m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
            return false;
        const qintptr descriptor = m_socket->socketDescriptor();
        if (descriptor < 0)
            return false;
        char byte;
        // Looks at one byte without taking it or waiting. 0 means the service has closed and 1
        // that it sent something; only "nothing there yet" leaves the connection fit for a
        // request.
        const ssize_t peeked = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    // Expects a connection that is not busy. Head and body are kept because the connection may
    // still have to be made, and because written() measures progress against their sizes.
    void start(ChunkExchange *exchange, const QByteArray &head, const QByteArray &body, int timeoutMs)
    {
        m_exchange = exchange;
        m_head = head;
        m_body = body;
        m_written = 0;
        m_reported = 0;
        m_expectingResponse = true;
        resetResponse();
        m_timer->setInterval(timeoutMs);
        // Started before connecting, so that a connection that never stands runs into the time-out
        // too.
        m_timer->start();
        if (m_socket->state() == QAbstractSocket::UnconnectedState) {
            if (m_https)
                static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(m_host, m_port);
            else
                m_socket->connectToHost(m_host, m_port);
            return; // the request goes once the connection stands
        }
        send();
    }

    // Ends the connection; a request on it ends with the error.
    void fail(QNetworkReply::NetworkError error, const QString &message)
    {
        // Settled before the abort, whose signals come back here.
        m_closing = true;
        m_timer->stop();
        m_expectingResponse = false;
        ChunkExchange *exchange = m_exchange;
        m_exchange.clear();
        m_socket->abort();
        // The deletion is deferred, so this object can still be used in the lines below.
        m_transport->release(this);
        if (exchange) {
            exchange->m_answer.error = error;
            exchange->m_answer.errorString = message;
            // A failure before the head was accepted counts as unanswered, and headers already
            // stored from a half-read head are dropped. After that, status and headers stay in the
            // answer beside the error.
            if (!m_haveHead) {
                exchange->m_answer.answered = false;
                exchange->m_answer.headers.clear();
            }
            m_transport->deliver(exchange);
        }
    }

    // A busy connection is only marked, and complete() closes it after its reply. An idle one ends
    // at once; it has no exchange, so the error reaches nobody.
    void closeWhenDone()
    {
        m_closing = true;
        if (!busy())
            fail(QNetworkReply::OperationCanceledError, QString());
    }

private:
    void connected()
    {
        // Sends nothing when the request has ended while the connection was being made.
        if (m_expectingResponse && m_written == 0)
            send();
    }

    void send()
    {
        m_timer->start();
        m_socket->write(m_head);
        m_socket->write(m_body);
        // Into the socket now, not at the event loop's next turn: the caller
        // may go on to other work before returning to the loop.
        m_socket->flush();
    }

    void written(qint64 bytes)
    {
        if (!m_expectingResponse && !m_exchange)
            return;
        m_timer->start();
        m_written += bytes;
        // m_written counts head and body together. With a head of 200 bytes and a body of 1000,
        // 150 written bytes report nothing, 700 give 500, and 1200 give the full 1000.
        const qint64 bodySent = std::clamp<qint64>(m_written - m_head.size(), 0, m_body.size());
        if (bodySent > m_reported && m_exchange) {
            m_reported = bodySent;
            emit m_exchange->uploadProgress(bodySent, m_body.size());
        }
        // Emptied buffers are what requestWritten() goes by, so this must not happen before the
        // last byte is written.
        if (m_written >= m_head.size() + m_body.size()) {
            m_head.clear();
            m_body.clear();
        }
    }

    bool requestWritten() const { return m_head.isEmpty() && m_body.isEmpty(); }

    void resetResponse()
    {
        m_in.clear();
        m_haveHead = false;
        m_bodyLeft = 0;
        m_chunked = false;
        m_chunkPhase = ChunkSize;
        m_untilClose = false;
        m_closeAfter = false;
    }

    void socketError()
    {
        // Only a reply with neither a length nor chunks may end by closing. In the other forms an
        // early close has cut the body short and is a failure.
        if (m_expectingResponse && m_haveHead && m_untilClose
            && m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
            m_closeAfter = true;
            complete(); // the body ended with the connection
            return;
        }
        if (!m_expectingResponse) {
            // Idle, or a request that has just ended: the connection is gone.
            if (!m_closing) {
                m_closing = true;
                m_transport->release(this);
            }
            return;
        }
        // A bare disconnect leaves the socket's error at UnknownSocketError; on an unconnected
        // socket that is taken as a close by the service.
        const QAbstractSocket::SocketError error = m_socket->state() == QAbstractSocket::UnconnectedState
                && m_socket->error() == QAbstractSocket::UnknownSocketError
            ? QAbstractSocket::RemoteHostClosedError
            : m_socket->error();
        QString message = m_socket->errorString();
        if (error == QAbstractSocket::RemoteHostClosedError)
            message = translated("The connection was closed before the service's reply.");
        fail(networkErrorOf(error), message);
    }

    void readResponse()
    {
        m_timer->start();
        m_in += m_socket->readAll();
        if (!m_expectingResponse) {
            // Nothing is asked: whatever comes makes the connection unusable.
            m_in.clear();
            closeWhenDone();
            return;
        }
        while (m_expectingResponse) {
            if (!m_haveHead) {
                // A head can arrive in pieces; they gather in m_in over several calls until the
                // blank line is there.
                const qsizetype end = m_in.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_in.size() > MaximumHeadBytes)
                        fail(QNetworkReply::ProtocolFailure, translated("The service's reply head is too long."));
                    return;
                }
                if (!parseHead(m_in.left(end))) {
                    fail(QNetworkReply::ProtocolFailure, translated("The service's reply is not HTTP."));
                    return;
                }
                // The four bytes are the blank line's "\r\n\r\n". What remains begins with the
                // body or, after an interim reply, with the next head.
                m_in.remove(0, end + 4);
                if (!m_haveHead)
                    continue; // an interim reply (1xx): the real one follows
            }
            // False means either that more bytes are needed or that fail() has already ended the
            // request; in both cases there is nothing left to do here.
            if (!consumeBody())
                return;
            complete();
            return;
        }
    }

    bool parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        if (!statusLine.startsWith("HTTP/1."))
            return false;
        // In "HTTP/1.1 200 OK" the spaces are at 8 and 12, so the code is the three characters
        // from 9 on. Without a reason phrase there is no second space, and the code runs to the
        // end of the line.
        const qsizetype firstSpace = statusLine.indexOf(' ');
        const qsizetype secondSpace = statusLine.indexOf(' ', firstSpace + 1);
        const QByteArray code = statusLine.mid(firstSpace + 1, secondSpace < 0 ? -1 : secondSpace - firstSpace - 1);
        bool ok = false;
        const int status = code.toInt(&ok);
        if (firstSpace < 0 || code.size() != 3 || !ok || status < 100)
            return false;
        // 101 would switch the connection to another protocol, with no further HTTP reply to wait
        // for, so it counts as final.
        if (status < 200 && status != 101)
            return true; // interim; m_haveHead stays false
        // When the caller has deleted its exchange the reply is still parsed, because its end must
        // be found before the connection can take another request.
        UploadAnswer &answer = m_exchange ? m_exchange->m_answer : m_discarded;
        answer.answered = true;
        answer.status = status;
        answer.reason = secondSpace < 0
            ? QString()
            : withoutControlCharacters(QString::fromLatin1(statusLine.mid(secondSpace + 1)));
        answer.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a colon, or with nothing before it, rejects the whole reply.
            if (colon <= 0)
                return false;
            answer.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const QByteArray connection = answer.header("Connection").toLower();
        // HTTP/1.1 keeps the connection unless the service says close; HTTP/1.0 closes it unless
        // the service says keep-alive.
        m_closeAfter = connection.contains("close")
            || (statusLine.startsWith("HTTP/1.0") && !connection.contains("keep-alive"));
        const QByteArray length = answer.header("Content-Length");
        // Chunking takes precedence over a Content-Length. A 204 or 304 without a length leaves
        // m_bodyLeft at 0 and is complete at once; any other reply without either lasts until the
        // service closes.
        if (answer.header("Transfer-Encoding").toLower().contains("chunked")) {
            m_chunked = true;
        } else if (!length.isEmpty()) {
            m_bodyLeft = length.toLongLong(&ok);
            if (!ok || m_bodyLeft < 0)
                return false;
        } else if (status != 204 && status != 304) {
            m_untilClose = true;
            m_closeAfter = true;
        }
        m_haveHead = true;
        return true;
    }

    // Reads past the reply's body (chunk replies carry nothing we use); true
    // once it is complete.
    bool consumeBody()
    {
        // Such a body never completes here: socketError() ends it when the connection closes.
        if (m_untilClose) {
            m_in.clear();
            return false;
        }
        if (!m_chunked) {
            // With 10 bytes due and 4 received, 6 stay due for the next call. Bytes beyond the
            // body remain in m_in, where complete() notices them.
            const qint64 taken = std::min<qint64>(m_bodyLeft, m_in.size());
            m_in.remove(0, taken);
            m_bodyLeft -= taken;
            return m_bodyLeft == 0;
        }
        // The phase and m_bodyLeft keep the place between calls. "5\r\nhello\r\n0\r\n\r\n" passes
        // through size, data, data end, size and trailer, and the empty line then completes the
        // body.
        for (;;) {
            if (m_chunkPhase == ChunkData) {
                const qint64 taken = std::min<qint64>(m_bodyLeft, m_in.size());
                m_in.remove(0, taken);
                m_bodyLeft -= taken;
                if (m_bodyLeft > 0)
                    return false;
                m_chunkPhase = ChunkDataEnd;
            }
            const qsizetype lineEnd = m_in.indexOf("\r\n");
            if (lineEnd < 0) {
                if (m_in.size() > MaximumHeadBytes)
                    fail(QNetworkReply::ProtocolFailure, translated("The service's reply is malformed."));
                return false;
            }
            const QByteArray line = m_in.left(lineEnd);
            m_in.remove(0, lineEnd + 2);
            switch (m_chunkPhase) {
            case ChunkDataEnd:
                m_chunkPhase = ChunkSize;
                break;
            case ChunkSize: {
                bool ok = false;
                // Sizes are hexadecimal, and an extension may follow a semicolon: "1a;x=1" gives
                // 26.
                const qsizetype extension = line.indexOf(';');
                m_bodyLeft = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
                if (!ok || m_bodyLeft < 0) {
                    fail(QNetworkReply::ProtocolFailure, translated("The service's reply is malformed."));
                    return false;
                }
                m_chunkPhase = m_bodyLeft == 0 ? Trailer : ChunkData;
                break;
            }
            // Trailer lines are skipped until the empty line that ends the reply.
            case Trailer:
                if (line.isEmpty())
                    return true;
                break;
            case ChunkData: break;
            }
        }
    }

    void complete()
    {
        m_timer->stop();
        m_expectingResponse = false;
        // A reply before the whole request was written, or bytes beyond the
        // reply, leave the connection in no known state.
        const bool keep = !m_closeAfter && !m_closing && requestWritten() && m_in.isEmpty();
        // Cleared only after keep is worked out, since requestWritten() looks at these buffers.
        m_head.clear();
        m_body.clear();
        ChunkExchange *exchange = m_exchange;
        m_exchange.clear();
        if (!keep) {
            m_closing = true;
            m_socket->abort();
            m_transport->release(this);
        }
        // Free before the signal: its handler may send the next chunk here.
        if (exchange)
            m_transport->deliver(exchange);
    }

    enum ChunkPhase { ChunkSize, ChunkData, ChunkDataEnd, Trailer };

    ChunkTransport *m_transport;
    QString m_origin;
    QString m_host;
    quint16 m_port = 0;
    bool m_https = false;
    QTcpSocket *m_socket = nullptr;
    QTimer *m_timer;
    // Not owned. It turns null when the caller deletes the exchange, and the reply is then read to
    // its end for nobody.
    QPointer<ChunkExchange> m_exchange;
    UploadAnswer m_discarded; // the answer of an abandoned request
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_written = 0;
    qint64 m_reported = 0;
    bool m_expectingResponse = false;
    // Once set it stays set: the connection takes no further request.
    bool m_closing = false;
    QByteArray m_in;
    bool m_haveHead = false;
    // Bytes still due in the body or, with chunking, in the current chunk.
    qint64 m_bodyLeft = 0;
    bool m_chunked = false;
    ChunkPhase m_chunkPhase = ChunkSize;
    bool m_untilClose = false;
    // Set for each reply anew, unlike m_closing.
    bool m_closeAfter = false;
};

ChunkTransport::ChunkTransport(QObject *parent)
    : QObject(parent)
{
}

// The connections are children of the transport and go with it, so the list needs no clearing
// here.
ChunkTransport::~ChunkTransport() = default;

ChunkTransport::Connection *ChunkTransport::idleConnection(const QString &origin)
{
    // A copy, because closeWhenDone() takes connections out of m_connections during the loop.
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections) {
        if (connection->origin() != origin || connection->busy())
            continue;
        if (connection->reusable())
            return connection;
        connection->closeWhenDone(); // closed by the service, or in no known state
    }
    return nullptr;
}

// May be called twice for one connection: only the call that still finds it in the list schedules
// the deletion. That is deferred because the caller is often a method of the connection itself.
void ChunkTransport::release(Connection *connection)
{
    if (m_connections.removeOne(connection))
        connection->deleteLater();
}

void ChunkTransport::deliver(ChunkExchange *exchange)
{
    // Never while put runs: its caller learns of the request only on return.
    if (m_putting)
        QMetaObject::invokeMethod(exchange, [exchange] { exchange->finish(); }, Qt::QueuedConnection);
    else
        exchange->finish();
}

// Returns null, with no exchange made, for a scheme other than http or https, an empty host, or a
// route that routeOf() refuses. The returned exchange is not deleted here; that is up to the
// caller.
ChunkExchange *ChunkTransport::put(const QUrl &url, const Headers &headers, const QByteArray &body,
                                   int transferTimeoutMs, const std::function<void(ChunkExchange *)> &attach)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return nullptr;
    Connection *connection = idleConnection(originOf(url));
    if (!connection) {
        QNetworkProxy proxy;
        if (!routeOf(url, &proxy))
            return nullptr;
        connection = new Connection(this, url, proxy);
        m_connections.append(connection);
    }
    const bool https = scheme == QLatin1String("https");
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl gives an IPv6 host without brackets, but the Host header needs them: "::1" with port
    // 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() >= 0 && url.port() != (https ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    // Path and query stay percent-encoded, since a raw space would split the request line.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head;
    head.reserve(512);
    head += "PUT " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // Headers go out as given and no Content-Length is added, so the caller has to supply it for
    // the service to know where the body ends.
    for (const auto &header : headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    auto *exchange = new ChunkExchange(url);
    // Runs before the request starts, so that handlers connected here also catch progress reported
    // during start().
    if (attach)
        attach(exchange);
    m_putting = true;
    connection->start(exchange, head, body, transferTimeoutMs);
    m_putting = false;
    return exchange;
}

// Busy connections are marked too and close after their reply, so a later put() opens a new one.
void ChunkTransport::closeIdleConnections()
{
    const QList<Connection *> connections = m_connections;
    for (Connection *connection : connections)
        connection->closeWhenDone();
}
