/*
 * Sends raw bytes over a loopback TCP connection and cuts the incoming stream into HTTP replies.
 * Received bytes collect in pending; takeReply() removes a reply from its front once headers and
 * content are complete, and nextReply() alternates between that and waitForBytes() until its
 * deadline. Bytes beyond one reply stay in pending for the next call.
 */
#include "waypoints/tests/support/HttpTestClient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

QByteArray HttpTestClient::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool HttpTestClient::Reply::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool HttpTestClient::connectTo(quint16 port, int timeoutMs)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

void HttpTestClient::send(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

bool HttpTestClient::waitForBytes(int timeoutMs)
{
    // Bytes that have already arrived cause no new readyRead, so waiting for the signal first
    // could time out with data at hand.
    if (socket.bytesAvailable() > 0)
        return true;
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    QSignalSpy readyRead(&socket, &QTcpSocket::readyRead);
    return readyRead.wait(timeoutMs) || socket.bytesAvailable() > 0;
}

std::optional<HttpTestClient::Reply> HttpTestClient::takeReply()
{
    pending += socket.readAll();
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    Reply reply;
    // Splitting at the line feed leaves a carriage return on the lines; trimmed() removes it.
    const QList<QByteArray> lines = pending.left(end).split('\n');
    reply.statusLine = lines.first().trimmed();
    reply.status = reply.statusLine.split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        reply.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without the header this is 0, and the reply ends at the blank line.
    const qsizetype length = reply.header("Content-Length").toLongLong();
    // The 4 is the length of the blank-line separator: with end at 100 and a length of 20, 124
    // bytes are needed. Nothing has been removed yet, so an incomplete reply is parsed afresh next
    // time.
    if (pending.size() < end + 4 + length)
        return std::nullopt;
    reply.content = pending.mid(end + 4, length);
    pending.remove(0, end + 4 + length);
    return reply;
}

HttpTestClient::Reply HttpTestClient::nextReply(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (std::optional<Reply> reply = takeReply())
            return *reply;
        if (deadline.hasExpired() || !waitForBytes(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // A last try for bytes that came in as the wait ended; otherwise the default Reply
            // with status 0 tells the caller it failed.
            std::optional<Reply> last = takeReply();
            return last ? *last : Reply();
        }
    }
}

bool HttpTestClient::staysQuiet(int timeoutMs)
{
    QTest::qWait(timeoutMs);
    // Leftovers in pending from an earlier read count as noise too.
    return socket.bytesAvailable() == 0 && pending.isEmpty();
}

bool HttpTestClient::waitForClosed(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] {
            // Keeps what arrived before the close, so nextReply() can still return it.
            pending += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
}
