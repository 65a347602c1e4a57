/*
 * Feeds bytes to one long-lived Server by three routes: its local socket, an in-memory web
 * connection and its TCP port. The first use builds the shared Endpoint, which passes the server's
 * client and report signals to a recording store. Each send function plays the client on the
 * server's own thread, so the socket routes must run the event loop themselves before the server
 * can read anything. State in the server and the store carries over from one input to the next.
 */
#include "FuzzServer.h"
#include "FuzzSupport.h"

#include "ipc/IpcNames.h"
#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

namespace FuzzServer {

namespace {

struct Endpoint
{
    QTemporaryDir home;
    Server *server = nullptr;
    Waypoints *store = nullptr;
    int reports = 0;

    Endpoint()
    {
        // The settings, the endpoint files and the recording stay in a folder
        // of this process.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        // The application must exist before events are processed, and its names must be set before
        // QSettings is made, because QSettings derives its file from them.
        FuzzSupport::ensureApplication();
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("VidorraFuzz"));
        // Stored before the server is created and listens. sendOverWebPort takes the port from
        // webPort(), not from this setting.
        QSettings().setValue(QStringLiteral("IPC/Port"), 0);
        server = new Server;
        server->listen();
        store = new Waypoints;
        QObject::connect(server, &Server::clientConnected, store, &Waypoints::clientConnected);
        QObject::connect(server, qOverload<Client *>(&Server::clientDisconnected), store, &Waypoints::clientDisconnected);
        QObject::connect(server, &Server::clientReportedWaypoint, store, [this](Client *client, const QString &text) {
            store->clientReportedWaypoint(client, text);
            // A fresh recording now and then keeps its files small.
            if (++reports % 500 == 0)
                restartRecording();
        });
        restartRecording();
    }

    // Ends the recording before its folder is deleted, and hands over the new, empty folder before
    // the next one starts. The constructor's call does so with no recording begun yet; later calls
    // come from inside the report handler, at reports 500, 1000 and so on.
    void restartRecording()
    {
        store->recordingStopped();
        store->recordingCompleted();
        const QString folder = home.filePath(QStringLiteral("session"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        store->setDirectoryPath(folder);
        store->recordingStarted();
    }
};

Endpoint &endpoint()
{
    static Endpoint *instance = new Endpoint; // lives until the process ends
    return *instance;
}

// Runs the event loop until the condition holds or a second passed.
template<typename Condition>
void processUntil(Condition done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool isConnected(const QLocalSocket &socket)
{
    return socket.state() == QLocalSocket::ConnectedState;
}

// write() may take fewer bytes than offered, so the rest is offered again until all are taken or
// the connection is lost. Each round waits for Qt's buffer to empty, for a second at most.
template<typename Socket>
void sendAll(Socket &socket, const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size() && isConnected(socket)) {
        const qint64 n = socket.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
        processUntil([&] { return socket.bytesToWrite() == 0 || !isConnected(socket); });
    }
    // The server's turn with what arrived, then the client goes away.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // abort() closes at once without waiting for unsent bytes; the pass of events after it lets
    // the server notice.
    socket.abort();
    QCoreApplication::processEvents();
}

// The two directions of a web connection: the bytes a client sent, to be
// read as they arrive, and the replies, written into nothing.
class WebConnection : public QIODevice
{
public:
    // Unbuffered, so QIODevice does not read ahead into a buffer of its own and readAt tells
    // exactly what the server has consumed.
    WebConnection() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }

    // Directly connected slots run before this returns, so the server may have closed the
    // connection by then.
    void arrive(const QByteArray &bytes)
    {
        incoming += bytes;
        emit readyRead();
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return incoming.size() - readAt + QIODevice::bytesAvailable(); }

protected:
    // Moves readAt forward instead of cutting the array: with 10 bytes arrived and readAt at 4, at
    // most 6 are copied. With nothing left it returns 0, which for a sequential device means no
    // data for now, not the end.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, incoming.size() - readAt);
        std::memcpy(data, incoming.constData() + readAt, size_t(n));
        readAt += n;
        return n;
    }
    qint64 writeData(const char *, qint64 size) override { return size; }

private:
    QByteArray incoming;
    qint64 readAt = 0;
};

} // namespace

Server &server()
{
    return *endpoint().server;
}

void sendOverPipe(const QByteArray &bytes)
{
    // Called for its side effect: the first call sets the runtime folder and starts the server,
    // before the socket path is worked out.
    endpoint();
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName)));
    processUntil([&] { return isConnected(socket) || socket.state() == QLocalSocket::UnconnectedState; });
    if (!isConnected(socket))
        return;
    sendAll(socket, bytes);
}

void sendOverWeb(const QByteArray &bytes, qsizetype pieceBytes)
{
    Endpoint &e = endpoint();
    // A connection of this process, as the listener would hand it over,
    // without a socket: the replies are dropped.
    QPointer<WebConnection> connection = new WebConnection;
    e.server->serveWebConnection(connection, QCoreApplication::applicationPid());
    // The QPointer becomes null if the connection is deleted while a piece is handled, so it is
    // tested before each one. Ten bytes with pieceBytes 4 arrive as 4, 4 and 2; pieceBytes must be
    // above zero for the loop to advance.
    for (qsizetype at = 0; at < bytes.size() && connection && connection->isOpen(); at += pieceBytes)
        connection->arrive(bytes.mid(at, pieceBytes));
    if (connection)
        connection->close();
    // Deletes objects waiting on deleteLater() now, so they do not pile up from input to input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void sendOverWebPort(const QByteArray &bytes, qsizetype pieceBytes)
{
    Endpoint &e = endpoint();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, e.server->webPort());
    // The state leaves UnconnectedState as soon as connecting begins, so finding it there again
    // means the attempt failed, and the wait need not use up its second.
    processUntil([&] { return socket.state() == QAbstractSocket::ConnectedState
                              || socket.state() == QAbstractSocket::UnconnectedState; });
    const auto connected = [&socket] { return socket.state() == QAbstractSocket::ConnectedState; };
    for (qsizetype at = 0; at < bytes.size() && connected(); at += pieceBytes) {
        socket.write(bytes.mid(at, pieceBytes));
        processUntil([&] { return socket.bytesToWrite() == 0 || !connected(); });
        // The server's turn with the piece before the next one comes.
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        (void)socket.readAll();
    }
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    socket.abort();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace FuzzServer
