#pragma once

#include "upload/UploadAnswer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>

class QTcpSocket;
class QTimer;

// One chunk request on its way: the transport's progress and end.
class ChunkExchange : public QObject
{
    Q_OBJECT

public:
    explicit ChunkExchange(const QUrl &url, QObject *parent = nullptr);

    const UploadAnswer &answer() const { return m_answer; }
    // The object the request is for (as a network request's originating
    // object): null once it is gone.
    void setOriginatingObject(QObject *object) { m_originatingObject = object; }
    QObject *originatingObject() const { return m_originatingObject; }
    bool isFinished() const { return m_finished; }

signals:
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void finished();

private:
    friend class ChunkTransport;
    void finish();

    UploadAnswer m_answer;
    QPointer<QObject> m_originatingObject;
    bool m_finished = false;
};

// The chunk PUTs' own HTTP/1.1 client. Qt's network client hands a request
// body from this thread to its network thread piece by piece, each piece a
// round through both event loops, which for chunks of a quarter megabyte
// costs more than the transfer itself; here the body goes from this thread
// into the socket at once.
//
// A connection carries one request at a time and stays open for the next
// (one chunk is in flight per upload); a second request while one is in
// flight opens another. Nothing is ever sent twice: a request whose
// connection fails ends with the transport's error, and the caller decides.
// TLS verifies the peer with the default configuration's authorities and the
// URL's host name; certificate errors are never ignored. A time-out ends a
// request when no byte moved for the given time. Addresses that reach the
// network only through an HTTP proxy are not carried (put returns null):
// those stay with Qt's client, which speaks to such proxies.
//
// GUI thread only.
class ChunkTransport : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit ChunkTransport(QObject *parent = nullptr);
    ~ChunkTransport() override;

    // Sends a PUT of body to url with headers in their order (a Host header
    // leads, Content-Length is the caller's). Null when this transport does
    // not carry the address; the exchange otherwise, handed to attach before
    // any byte is written, which ends with one finished signal from the
    // event loop, never during this call. The exchange belongs to the caller
    // (deleting it abandons the request).
    ChunkExchange *put(const QUrl &url, const Headers &headers, const QByteArray &body, int transferTimeoutMs,
                       const std::function<void(ChunkExchange *)> &attach = {});

    // Closes the connections kept for later requests; busy ones close when
    // their request ends (a proxy change must reach the next connection).
    void closeIdleConnections();

    // Connections open now (for tests: kept alive, closed when they should).
    int openConnections() const { return int(m_connections.size()); }

private:
    class Connection;
    Connection *idleConnection(const QString &origin);
    void release(Connection *connection);
    void deliver(ChunkExchange *exchange);

    QList<Connection *> m_connections;
    bool m_putting = false;
};
