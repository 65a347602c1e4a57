#include "waypoints/Server.h"

#include "core/ErrorLog.h"
#include "core/TimeUtils.h"
#include "ipc/IpcNames.h"
#include "ipc/PeerCredentials.h"
#include "waypoints/Client.h"
#include "waypoints/NativeIpcHelper.h"
#include "waypoints/PipeFrame.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

constexpr int readyIntervalMs = 1000;
constexpr int liveServerProbeMs = 1000;

void log(const QString &message)
{
    if (ErrorLog *errorLog = ErrorLog::instance())
        errorLog->write(message);
}

// Another process still serving on the socket file answers a connection;
// a file nobody serves refuses it.
bool socketFileIsStale(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(liveServerProbeMs)) {
        probe.abort();
        return false;
    }
    return probe.error() == QLocalSocket::ConnectionRefusedError
           || probe.error() == QLocalSocket::ServerNotFoundError;
}

} // namespace

Server::Server(QObject *parent)
    : QObject(parent)
    , state(QStringLiteral("ready"))
{
    publisher = NativeIpcHelper::create();
    publisher->publish();
    pipeName = NativeIpcHelper::pipeName();

    localListener = new QLocalServer(this);
    connect(localListener, &QLocalServer::newConnection, this, &Server::acceptConnection);

    readyTimer = new QTimer(this);
    connect(readyTimer, &QTimer::timeout, this, &Server::update);
}

Server::~Server()
{
    publisher->closeReadyEvent();
    NativeIpcHelper::destroy(publisher);
    // Clients are not told; their connections close with the listener.
    for (auto it = pipeClients.cbegin(); it != pipeClients.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.value();
    }
}

bool Server::isListening() const
{
    return localListener->isListening();
}

bool Server::listen()
{
    if (localListener->isListening())
        return true;

    std::string error;
    const QString path = QString::fromStdString(IpcNames::pipeSocketPath(pipeName.toStdString(), &error));
    bool listening = !path.isEmpty() && localListener->listen(path);
    if (!listening && !path.isEmpty() && QFileInfo(path).exists() && !QFileInfo(path).isDir()
        && socketFileIsStale(path)) {
        // Left behind by a recorder that did not close; nobody serves it.
        QLocalServer::removeServer(path);
        listening = localListener->listen(path);
    }
    if (!listening) {
        log(QStringLiteral("unable to open listener on %1").arg(pipeName));
        if (!error.empty())
            log(QString::fromStdString(error));
        return false;
    }
    log(QStringLiteral("listening on %1").arg(pipeName));
    readyTimer->start(readyIntervalMs);
    publisher->setReadyEvent();
    return true;
}

void Server::close()
{
    readyTimer->stop();
    publisher->resetReadyEvent();
    localListener->close();
}

void Server::update()
{
    if (localListener->isListening())
        publisher->setReadyEvent();
}

void Server::acceptConnection()
{
    while (QLocalSocket *socket = localListener->nextPendingConnection()) {
        // Only processes of this user may talk to the recorder.
        const auto peer = PeerCredentials::of(int(socket->socketDescriptor()));
        if (!peer || peer->userId != geteuid()) {
            log(peer ? QStringLiteral("client connection refused: user %1").arg(peer->userId)
                     : QStringLiteral("client connection refused: unknown peer"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        log(QStringLiteral("client connection accepted"));
        pipeClients.insert(socket, new Client(socket));
        peerProcessIds.insert(socket, peer->processId);
        connect(socket, &QLocalSocket::readyRead, this, &Server::readClientData);
        connect(socket, &QLocalSocket::disconnected, this, qOverload<>(&Server::clientDisconnected));
    }
}

void Server::readClientData()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket || !pipeClients.contains(socket))
        return;
    const QByteArray incoming = socket->readAll();
    if (incoming.isEmpty())
        return;

    // New bytes go after the stored ones; only they need a search for NUL.
    QByteArray data = partialFrames.take(socket);
    qsizetype searchFrom = data.size();
    data += incoming;
    qsizetype frameStart = 0;
    const QPointer<QLocalSocket> alive(socket);
    for (qsizetype end; (end = data.indexOf('\0', searchFrom)) >= 0; searchFrom = frameStart = end + 1) {
        if (end > frameStart)
            handleClientMessage(pipeClients.value(socket), QString::fromUtf8(data.constData() + frameStart, end - frameStart));
        // A receiver may have closed the connection meanwhile.
        if (!alive || !pipeClients.contains(socket))
            return;
    }
    data.remove(0, frameStart);
    if (data.size() > maxPartialFrameBytes) {
        log(QStringLiteral("client dropped: frame larger than %1 bytes").arg(maxPartialFrameBytes));
        removeClient(socket);
        return;
    }
    if (!data.isEmpty())
        partialFrames.insert(socket, data);
}

void Server::clientDisconnected()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    if (!socket)
        return;
    removeClient(socket);
    log(QStringLiteral("client disconnected"));
}

void Server::removeClient(QLocalSocket *socket)
{
    socket->disconnect(this);
    partialFrames.remove(socket);
    peerProcessIds.remove(socket);
    if (Client *client = pipeClients.take(socket)) {
        emit clientDisconnected(client);
        delete client;
    }
    socket->abort();
    socket->deleteLater();
}

WindowSystemResources::PID Server::verifiedProcessId(const Client *client, const QString &value) const
{
    bool ok = false;
    const qulonglong claimed = value.toULongLong(&ok, 10);
    if (!ok || !client->socket)
        return 0;
    const qint64 peer = peerProcessIds.value(client->socket, 0);
    return peer > 0 && claimed == qulonglong(peer) ? WindowSystemResources::PID(peer) : 0;
}

bool Server::handleClientMessage(Client *client, const QString &text)
{
    if (!client)
        return false;
    const std::optional<PipeFrame> frame = PipeFrame::parse(text);
    if (!frame)
        return false;

    const QString receipt = frame->headers.value(QStringLiteral("receipt"));
    const WindowSystemResources::PID processId =
        verifiedProcessId(client, frame->headers.value(QStringLiteral("process-id")));
    QStringList lines{QStringLiteral("RECEIPT")};
    bool error = false;

    const QString &command = frame->command;
    if (command == QLatin1String("CONNECT")) {
        if (!client->connected) {
            client->connected = true;
            client->processId = processId;
            client->productId = processId;
            emit clientConnected(client);
        }
        lines[0] = QStringLiteral("CONNECTED");
    } else if (command == QLatin1String("SEND")) {
        const QString action = frame->headers.value(QStringLiteral("action"));
        bool reportWindow = false;
        qint64 windowHandle = 0;
        if (action == QLatin1String("start-recording")) {
            emit startRecording(processId);
        } else if (action == QLatin1String("pause-recording")) {
            emit pauseRecording();
        } else if (action == QLatin1String("resume-recording")) {
            emit resumeRecording();
        } else if (action == QLatin1String("stop-recording")) {
            emit stopRecording();
        } else if (action == QLatin1String("show-window")) {
            if (processId != 0)
                emit selectApplication(processId);
            windowHandle = mainWindow ? qint64(mainWindow->winId()) : 0;
            reportWindow = true;
            emit showWindow();
        } else if (action == QLatin1String("hide-window")) {
            emit hideWindow();
        } else if (action == QLatin1String("open-website")) {
            emit openWebsite();
        } else if (action == QLatin1String("open-FAQ")) {
            emit openFAQ();
        } else if (!action.isEmpty()) {
            lines << QStringLiteral("message: unsupported action");
            error = true;
        }

        const QString query = frame->headers.value(QStringLiteral("query"));
        if (query == QLatin1String("recording-state")) {
            lines << QStringLiteral("recording-state:%1").arg(state);
        } else if (!query.isEmpty()) {
            lines << QStringLiteral("message: unsupported query");
            error = true;
        }

        if (frame->headers.value(QStringLiteral("report")) == QLatin1String("waypoint"))
            emit clientReportedWaypoint(client, frame->body);

        if (reportWindow)
            lines << QStringLiteral("window-handle:0x%1").arg(quint64(windowHandle), 0, 16);
    } else if (command == QLatin1String("SUBSCRIBE")) {
        client->subscribed = true;
    } else if (command == QLatin1String("UNSUBSCRIBE")) {
        client->subscribed = false;
    } else if (command == QLatin1String("DISCONNECT")) {
        client->connected = false;
    } else {
        lines << QStringLiteral("message: invalid command");
        error = true;
    }

    if (!receipt.isEmpty()) {
        if (error)
            lines[0] = QStringLiteral("ERROR");
        lines.insert(1, QStringLiteral("receipt-id:%1").arg(receipt));
        lines << QString();
        writeToClient(client, lines.join(QLatin1Char('\n')));
    }
    return true;
}

void Server::writeToClient(Client *client, const QString &text)
{
    if (!client || !client->socket)
        return;
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    client->socket->write(bytes);
}

void Server::writeToSubscribedClients(const QString &text)
{
    for (Client *client : std::as_const(pipeClients)) {
        if (client->socket && client->subscribed)
            writeToClient(client, text);
    }
}

void Server::setRecordingState(const QString &newState)
{
    state = newState;
    writeToSubscribedClients(QStringLiteral("MESSAGE\nrecording-state:%1\n").arg(state));
}

void Server::readyToRecord()
{
    setRecordingState(QStringLiteral("ready"));
}

void Server::recordingStarted()
{
    const qint64 tickMs = qint64(TimeUtils::tickCount64());
    epochOffsetMs = QDateTime::currentMSecsSinceEpoch() - tickMs;
    setRecordingState(QStringLiteral("started"));
}

void Server::recordingPaused()
{
    setRecordingState(QStringLiteral("paused"));
}

void Server::recordingResumed()
{
    setRecordingState(QStringLiteral("resumed"));
}

void Server::recordingStopped()
{
    epochOffsetMs = 0;
    setRecordingState(QStringLiteral("stopped"));
}
