#pragma once

#include <QByteArray>
#include <QList>
#include <QLocalSocket>
#include <QString>

// A pipe client for tests: a real local socket to the server, in the test's
// own thread, so every wait spins the event loop that serves the server too.
class PipeTestClient
{
public:
    // Connects to the socket of the recorder's pipe in the current runtime folder.
    bool connectToServer(int timeoutMs = 5000);
    bool connectTo(const QString &socketPath, int timeoutMs = 5000);

    void send(const QByteArray &bytes);
    // Sends "SEND" with a query under the receipt "sentinel" and returns every
    // frame received up to and including its reply (without the NULs).
    QList<QByteArray> framesUntilSentinel(int timeoutMs = 5000);
    // The same for a large exchange, waited for as long as it goes forward:
    // it gives up only when the server has taken none of the bytes still to
    // send, and sent none, for stallMs.
    QList<QByteArray> framesUntilSentinelWhileMoving(int stallMs);
    // Waits for the next complete frame; empty on time-out.
    QByteArray nextFrame(int timeoutMs = 5000);
    // True when the server closes the connection within the time.
    bool waitForClosed(int timeoutMs = 5000);

    QLocalSocket socket;

private:
    // The next whole frame among the bytes received so far, if one is there.
    bool takeFrame(QByteArray &frame);

    QByteArray pending;
};
