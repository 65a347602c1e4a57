#pragma once

#include <QString>
#include <QtGlobal>

class QLocalSocket;

// One connected application. The Server owns every Client; the waypoint store
// and the main window receive it by pointer and must not keep a pipe client's
// pointer beyond Server::clientDisconnected(Client*). GUI thread only.
class Client
{
public:
    // A pipe client.
    explicit Client(QLocalSocket *socket);
    // A web client.
    Client(qint64 processId, const QString &appId);

    // The pipe connection; null for a web client.
    QLocalSocket *socket = nullptr;
    // Pipe: the verified "process-id" of the CONNECT that connected it (0
    // before); web: the process owning the HTTP connection, or its parent.
    qint64 processId = 0;
    // Pipe: equal to processId; web: (application index + 100) * 1000000 + process id.
    qint64 productId = 0;
    // Web: the "appid" request parameter; empty for a pipe client.
    QString appId;
    bool connected = false;
    bool subscribed = false;

    // True for a client of the local HTTP interface (made by the web
    // constructor): a web page, whose waypoints must not be trusted to name
    // local files.
    bool isWebClient() const { return webClient; }

private:
    bool webClient = false;
};
