/*
 * Talks to the control pipe over a local socket, where a NUL byte ends each frame. Incoming bytes
 * collect in pending and takeFrame() cuts whole frames off its front, which the waiting methods
 * call in a loop. The two sentinel methods send a query with a receipt and gather frames until the
 * one answering it, so a test can collect what came before without guessing a delay.
 */
#include "waypoints/tests/support/PipeTestClient.h"

#include "ipc/IpcNames.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <algorithm>

bool PipeTestClient::connectToServer(int timeoutMs)
{
    return connectTo(QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName)), timeoutMs);
}

bool PipeTestClient::connectTo(const QString &socketPath, int timeoutMs)
{
    QSignalSpy connected(&socket, &QLocalSocket::connected);
    socket.connectToServer(socketPath);
    // A local connection can be complete when connectToServer() returns. The signal has then
    // already fired, and waiting for another would time out.
    return socket.state() == QLocalSocket::ConnectedState || connected.wait(timeoutMs);
}

void PipeTestClient::send(const QByteArray &bytes)
{
    socket.write(bytes);
    socket.flush();
}

bool PipeTestClient::takeFrame(QByteArray &frame)
{
    pending += socket.readAll();
    const qsizetype nul = pending.indexOf('\0');
    if (nul < 0)
        return false;
    frame = pending.left(nul);
    pending.remove(0, nul + 1);
    return true;
}

// An empty result means timeout or disconnection. Frames are taken before the state is checked, so
// those received before a close are still delivered.
QByteArray PipeTestClient::nextFrame(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (QByteArray frame; takeFrame(frame))
            return frame;
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return QByteArray();
        QSignalSpy readyRead(&socket, &QLocalSocket::readyRead);
        readyRead.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

// The sentinel's answer is the last frame of the list. A list that does not end with it was cut
// short by the deadline or a lost connection.
QList<QByteArray> PipeTestClient::framesUntilSentinel(int timeoutMs)
{
    send(QByteArrayLiteral("SEND\nreceipt:sentinel\nquery:recording-state\n") + '\0');
    QList<QByteArray> frames;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QByteArray frame = nextFrame(int(qMax<qint64>(1, deadline.remainingTime())));
        if (frame.isEmpty())
            break;
        frames << frame;
        if (frame.contains("receipt-id:sentinel\n"))
            break;
    }
    return frames;
}

// Has no overall time limit: it gives up after stallMs without progress, so a large transfer may
// take as long as it keeps moving.
QList<QByteArray> PipeTestClient::framesUntilSentinelWhileMoving(int stallMs)
{
    send(QByteArrayLiteral("SEND\nreceipt:sentinel\nquery:recording-state\n") + '\0');
    QList<QByteArray> frames;
    QDeadlineTimer stall(stallMs);
    qint64 toWrite = socket.bytesToWrite();
    qsizetype received = pending.size();
    qsizetype framesSeen = 0;
    for (;;) {
        QByteArray frame;
        while (takeFrame(frame)) {
            frames << frame;
            if (frame.contains("receipt-id:sentinel\n"))
                return frames;
        }
        // Progress is bytes written out, bytes received or frames taken. The frame count is needed
        // because pending can return to its old size: 3 bytes held, 10 read, a 10-byte frame
        // removed, and 3 remain.
        if (socket.bytesToWrite() < toWrite || pending.size() != received || frames.size() != framesSeen) {
            stall.setRemainingTime(stallMs);
            toWrite = socket.bytesToWrite();
            received = pending.size();
            framesSeen = frames.size();
        }
        if (stall.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return frames;
        QSignalSpy readyRead(&socket, &QLocalSocket::readyRead);
        // Written bytes raise no readyRead, so the wait is capped at 50 ms to notice a moving send
        // queue.
        readyRead.wait(int(std::clamp<qint64>(stall.remainingTime(), 1, 50)));
    }
}

bool PipeTestClient::waitForClosed(int timeoutMs)
{
    if (socket.state() == QLocalSocket::UnconnectedState)
        return true;
    QSignalSpy disconnected(&socket, &QLocalSocket::disconnected);
    // The state is checked again in case the socket closed without the wait seeing the signal.
    return disconnected.wait(timeoutMs) || socket.state() == QLocalSocket::UnconnectedState;
}
