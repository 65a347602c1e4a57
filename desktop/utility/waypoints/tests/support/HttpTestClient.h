#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <optional>

// A raw HTTP/1.1 client for tests: a real TCP connection to the server in
// the test's own thread, so every wait spins the event loop that serves the
// server too. Requests are sent as the bytes given.
class HttpTestClient
{
public:
    struct Reply
    {
        int status = 0; // 0 when no whole reply arrived
        QByteArray statusLine;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray content;

        // The value of the first header of that name (any case); empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    bool connectTo(quint16 port, int timeoutMs = 5000);
    void send(const QByteArray &bytes);
    // The next whole reply, framed by its Content-Length.
    Reply nextReply(int timeoutMs = 5000);
    // True when nothing arrives within the time.
    bool staysQuiet(int timeoutMs = 200);
    // True when the server closes the connection within the time.
    bool waitForClosed(int timeoutMs = 5000);

    QTcpSocket socket;

private:
    bool waitForBytes(int timeoutMs);
    std::optional<Reply> takeReply();

    QByteArray pending;
};
