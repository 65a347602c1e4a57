/*
 * Serves local programs over a local socket carrying NUL-terminated text frames and over a
 * loopback HTTP port, and turns their messages into signals for the rest of the program. Pipe
 * bytes go from readClientData() to handleClientMessage(); web bytes go through a parser to
 * handleWebRequest() and handleWebPath(). Both kinds of client are Client objects and share the
 * recording state. The tables keyed by socket decide what is still served, and signal receivers
 * may close a connection, so the tables are looked at again after a message was handed on. The web
 * port opens in the constructor, the pipe with listen().
 */
#include "waypoints/Server.h"

#include "core/ErrorLog.h"
#include "core/Json.h"
#include "core/TimeUtils.h"
#include "ipc/IpcNames.h"
#include "ipc/PeerCredentials.h"
#include "waypoints/Client.h"
#include "waypoints/NativeIpcHelper.h"
#include "waypoints/HttpReply.h"
#include "waypoints/PipeFrame.h"
#include "waypoints/QueryNode.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include <unistd.h>

namespace {

// The gap that readyEventChanged() keeps between two settings of the ready event, and the timer's
// period where the event cannot be watched.
constexpr int readyIntervalMs = 1000;
// The probe blocks the calling thread, at most for this long.
constexpr int liveServerProbeMs = 1000;
// A connection closed after its reply is dropped when the peer does not take
// the bytes within this time.
constexpr int closingTimeoutMs = 30000;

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
    // Other errors, a timeout among them, count as "not stale": in doubt the file stays, since
    // removing it would cut off a recorder that is merely slow to answer.
    return probe.error() == QLocalSocket::ConnectionRefusedError
           || probe.error() == QLocalSocket::ServerNotFoundError;
}

// A signed 64-bit integer from a JSON number or a query text; 0 when the
// value is absent or no whole number.
qint64 toInt64(const QVariant &value)
{
    bool ok = false;
    qint64 result = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        result = value.toLongLong(&ok);
        break;
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const qulonglong unsignedValue = value.toULongLong(&ok);
        // Values above the signed maximum become 0; the bare cast would turn 2^63 into a negative
        // number.
        ok = ok && unsignedValue <= qulonglong(std::numeric_limits<qint64>::max());
        result = qint64(unsignedValue);
        break;
    }
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Checked before the cast, because converting a double outside the 64-bit range is
        // undefined. The bounds lie slightly inside that range, whose end is near 9.22e18; NaN and
        // infinity give 0.
        ok = std::isfinite(d) && d >= -9.2e18 && d <= 9.2e18;
        result = ok ? qint64(d) : 0;
        break;
    }
    case QMetaType::QString:
        // Decimal digits with an optional sign: "1500" gives 1500, while "0x10" and "1e3" give 0.
        result = value.toString().toLongLong(&ok, 10);
        break;
    default:
        break;
    }
    // Callers cannot tell a real 0 from a failure. handleWebWaypoint() relies on that: a timestamp
    // of 0 is refused, a duration of 0 is accepted.
    return ok ? result : 0;
}

// A test of the whole program that is not about the wait for a web request
// lengthens it as setWebRequestTimeout does in-process: through
// VIDORRA_WEB_REQUEST_TIMEOUT_MS in the recorder's environment.
int initialWebRequestTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VIDORRA_WEB_REQUEST_TIMEOUT_MS", &ok);
    // Zero, negative or unreadable settings fall back to the built-in time.
    return ok && ms > 0 ? ms : Server::webRequestTimeoutMs;
}

} // namespace

Server::Server(QObject *parent)
    : QObject(parent)
    , requestTimeoutMs(initialWebRequestTimeoutMs())
    , state(QStringLiteral("ready"))
{
    publisher = NativeIpcHelper::create();
    // Must come before readyWatchDescriptor() below, which gives -1 as long as the event is not
    // open.
    publisher->publish();
    pipeName = NativeIpcHelper::pipeName();

    // Created here but not yet open: pipe clients can connect after listen() has succeeded.
    localListener = new QLocalServer(this);
    connect(localListener, &QLocalServer::newConnection, this, &Server::acceptConnection);

    readyTimer = new QTimer(this);
    connect(readyTimer, &QTimer::timeout, this, &Server::update);
    // A client resets the ready event when its connection attempt fails;
    // the event is set again when that is seen, at most once a second as the
    // client expects. Without a watch the timer sets it every second.
    if (const int watch = publisher->readyWatchDescriptor(); watch >= 0) {
        readyWatch = new QSocketNotifier(watch, QSocketNotifier::Read, this);
        // Stays off until listen() turns it on; while the pipe is closed, a reset event is the
        // right state and needs no answer.
        readyWatch->setEnabled(false);
        connect(readyWatch, &QSocketNotifier::activated, this, &Server::readyEventChanged);
        // With a watch the timer merely waits out the rest of the gap between two settings, so it
        // must not repeat.
        readyTimer->setSingleShot(true);
    }

    // Two clocks, because handleWebWaypoint() converts wall-clock times to tick times; setClocks()
    // can replace both.
    wallClockMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    tickClockMs = [] { return qint64(TimeUtils::tickCount64()); };
    originPolicy = WebOriginPolicy::fromSettings();
    const quint16 port = quint16(QSettings().value(QStringLiteral("IPC/Port"), defaultWebPort).toUInt());
    webListener = new QTcpServer(this);
    webListener->setMaxPendingConnections(maxWebConnections);
    connect(webListener, &QTcpServer::newConnection, this, &Server::acceptWebConnection);
    // Bound to the loopback address, so other machines cannot connect. A failure, such as a port
    // already in use, is logged and the pipe interface still works.
    if (!webListener->listen(QHostAddress::LocalHost, port))
        writeToLog(QStringLiteral("unable to listen for web clients on port %1: %2")
                       .arg(port)
                       .arg(webListener->errorString()));
}

Server::~Server()
{
    // Closed before the publisher that holds it is destroyed.
    publisher->closeReadyEvent();
    NativeIpcHelper::destroy(publisher);
    // Clients are not told; their connections close with the listener.
    for (auto it = pipeClients.cbegin(); it != pipeClients.cend(); ++it) {
        // The sockets belong to the listener and outlive this loop. Were they still connected to
        // this object, their closing would call clientDisconnected() on a server already being
        // torn down.
        it.key()->disconnect(this);
        delete it.value();
    }
    for (QIODevice *socket : webConnections.keys())
        socket->disconnect(this);
    // The web clients are held in a table of their own and do not depend on open connections, so
    // they are deleted separately.
    qDeleteAll(webClients);
}

quint16 Server::webPort() const
{
    // Asks the listener rather than the settings: with a configured port of 0 the system picks
    // one, and this returns the port picked.
    return webListener->isListening() ? webListener->serverPort() : 0;
}

void Server::setClocks(ClockMs wallClock, ClockMs tickClock)
{
    wallClockMs = std::move(wallClock);
    tickClockMs = std::move(tickClock);
}

bool Server::isListening() const
{
    return localListener->isListening();
}

bool Server::listen()
{
    // A second call while the pipe is open changes nothing and counts as success.
    if (localListener->isListening())
        return true;

    std::string error;
    // An empty path means that no socket can be opened; the reason, if given, is logged below.
    const QString path = QString::fromStdString(IpcNames::pipeSocketPath(pipeName.toStdString(), &error));
    bool listening = !path.isEmpty() && localListener->listen(path);
    // The file is probed after a failed attempt and removed just when nobody serves it, so a
    // second recorder does not take the pipe from a running one. A directory at that path is left
    // alone.
    if (!listening && !path.isEmpty() && QFileInfo(path).exists() && !QFileInfo(path).isDir()
        && socketFileIsStale(path)) {
        // Left behind by a recorder that did not close; nobody serves it.
        QLocalServer::removeServer(path);
        listening = localListener->listen(path);
    }
    if (!listening) {
        writeToLog(QStringLiteral("unable to open listener on %1").arg(pipeName));
        if (!error.empty())
            writeToLog(QString::fromStdString(error));
        return false;
    }
    writeToLog(QStringLiteral("listening on %1").arg(pipeName));
    // One of two ways keeps the event set: the watch reacts to a reset, or the repeating timer
    // sets the event every readyIntervalMs.
    if (readyWatch)
        readyWatch->setEnabled(true);
    else
        readyTimer->start(readyIntervalMs);
    // Set after the listener is open, because a client woken by the event connects at once.
    setReadyEvent();
    return true;
}

void Server::close()
{
    readyTimer->stop();
    // Off before the reset below, which would otherwise count as a reset by a client and wake
    // readyEventChanged().
    if (readyWatch)
        readyWatch->setEnabled(false);
    // Reset before the listener closes, so that clients stop being invited while connections are
    // still accepted. Connections already open are not ended here.
    publisher->resetReadyEvent();
    localListener->close();
}

void Server::setReadyEvent()
{
    publisher->setReadyEvent();
    // Remembered for readyEventChanged(), which measures the gap from this moment.
    sinceReadySet.start();
}

void Server::update()
{
    // The timer may fire in either mode; a closed pipe must not be announced as ready.
    if (localListener->isListening())
        setReadyEvent();
}

void Server::readyEventChanged()
{
    publisher->drainReadyWatch();
    // Nothing to do when the pipe is closed, the event is set after all, or the timer is already
    // due to set it.
    if (!localListener->isListening() || publisher->isReadyEventSet() || readyTimer->isActive())
        return;
    // A client that failed to connect waits for the event again: setting it
    // at once after the last time would let it retry in a tight loop.
    const qint64 wait = readyIntervalMs - sinceReadySet.elapsed();
    // With the interval of 1000 ms, a reset seen 300 ms after the last setting starts the timer
    // for 700 ms; one seen after 1200 ms is answered at once.
    if (wait <= 0)
        setReadyEvent();
    else
        readyTimer->start(int(wait));
}

void Server::acceptConnection()
{
    // One signal may find several connections waiting, so the loop runs until none is left.
    while (QLocalSocket *socket = localListener->nextPendingConnection()) {
        // Only processes of this user may talk to the recorder.
        const auto peer = PeerCredentials::of(int(socket->socketDescriptor()));
        // Credentials that cannot be read refuse the connection just as a different user does.
        if (!peer || peer->userId != geteuid()) {
            writeToLog(peer ? QStringLiteral("client connection refused: user %1").arg(peer->userId)
                            : QStringLiteral("client connection refused: unknown peer"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        writeToLog(QStringLiteral("client connection accepted"));
        // The table owns the Client until removeClient() takes it out and deletes it.
        pipeClients.insert(socket, new Client(socket));
        // Kept for verifiedProcessId(), which compares the process ids that frames claim with this
        // one.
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
    // If "CONN" was stored and "ECT" with a NUL arrives, the search starts at 4 and finds the NUL
    // at 7, while frameStart is still 0: the frame is "CONNECT".
    qsizetype searchFrom = data.size();
    data += incoming;
    qsizetype frameStart = 0;
    // Guards against a socket deleted while a message is handled; the table lookup below covers
    // one that was removed but still exists.
    const QPointer<QLocalSocket> alive(socket);
    for (qsizetype end; (end = data.indexOf('\0', searchFrom)) >= 0; searchFrom = frameStart = end + 1) {
        // Two NULs in a row enclose an empty frame, which is skipped.
        if (end > frameStart)
            handleClientMessage(pipeClients.value(socket), QString::fromUtf8(data.constData() + frameStart, end - frameStart));
        // A receiver may have closed the connection meanwhile.
        if (!alive || !pipeClients.contains(socket))
            return;
    }
    // What is left is the start of an unfinished frame. The size limit applies to this rest, not
    // to the whole frames handled above, and stops a client that never sends a NUL from filling
    // memory.
    data.remove(0, frameStart);
    if (data.size() > maxPartialFrameBytes) {
        writeToLog(QStringLiteral("client dropped: frame larger than %1 bytes").arg(maxPartialFrameBytes));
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
    // Does the work for a socket that closed by itself; one dropped by the server gets there
    // without passing through this slot.
    removeClient(socket);
    writeToLog(QStringLiteral("client disconnected"));
}

void Server::removeClient(QLocalSocket *socket)
{
    // Comes first, because abort() below may emit disconnected() and would otherwise lead back
    // here through clientDisconnected().
    socket->disconnect(this);
    partialFrames.remove(socket);
    peerProcessIds.remove(socket);
    // Taken out of the table before the signal, so a receiver that causes a lookup no longer finds
    // it. Receivers must let go of the pointer during the signal: the client is deleted right
    // after it.
    if (Client *client = pipeClients.take(socket)) {
        emit clientDisconnected(client);
        delete client;
    }
    socket->abort();
    // Deleted later, since this can run inside a signal of this very socket.
    socket->deleteLater();
}

// Accepts a claimed process id just when it equals the one noted at connection time. With peer
// 4321, "4321" gives 4321, while "99", text or a missing header give 0. A 0 does not refuse the
// frame; it goes on without a process.
WindowSystemResources::PID Server::verifiedProcessId(const Client *client, const QString &value) const
{
    bool ok = false;
    const qulonglong claimed = value.toULongLong(&ok, 10);
    if (!ok || !client->socket)
        return 0;
    const qint64 peer = peerProcessIds.value(client->socket, 0);
    return peer > 0 && claimed == qulonglong(peer) ? WindowSystemResources::PID(peer) : 0;
}

// Carries out one frame. Reply lines are collected as it goes, but they are sent just when the
// frame has a "receipt" header; without one, an error goes unanswered. False means the frame was
// dropped unread.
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
    // The first line is the kind of reply; CONNECTED or ERROR may replace it below.
    QStringList lines{QStringLiteral("RECEIPT")};
    bool error = false;

    const QString &command = frame->command;
    if (command == QLatin1String("CONNECT")) {
        // A repeated CONNECT is answered again, but neither reported again nor able to change the
        // ids taken the first time.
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
            // The application is selected before the window is asked to show, so the window can
            // appear with the choice already made. Without a verified process the selection is
            // left as it is.
            if (processId != 0)
                emit selectApplication(processId);
            // Stays 0 without a main window, and the reply then says 0x0.
            windowHandle = mainWindow ? WindowSystemResources::windowHandle(mainWindow) : 0;
            reportWindow = true;
            emit showWindow();
        } else if (action == QLatin1String("hide-window")) {
            emit hideWindow();
        } else if (action == QLatin1String("open-website")) {
            emit openWebsite();
        } else if (action == QLatin1String("open-FAQ")) {
            emit openFAQ();
        } else if (!action.isEmpty()) {
            // An unknown action does not end the frame: its query and report headers are still
            // handled, and the error shows in the reply's first line.
            lines << QStringLiteral("message: unsupported action");
            error = true;
        }

        const QString query = frame->headers.value(QStringLiteral("query"));
        if (query == QLatin1String("recording-state")) {
            // Read after the action above, so a frame that both acts and asks gets a state change
            // made during the signal.
            lines << QStringLiteral("recording-state:%1").arg(state);
        } else if (!query.isEmpty()) {
            lines << QStringLiteral("message: unsupported query");
            error = true;
        }

        // The body is passed on unparsed and independently of the action; a waypoint alone needs
        // no "action" header.
        if (frame->headers.value(QStringLiteral("report")) == QLatin1String("waypoint"))
            emit clientReportedWaypoint(client, frame->body);

        // Written in hexadecimal: a handle of 255 gives "window-handle:0xff".
        if (reportWindow)
            lines << QStringLiteral("window-handle:0x%1").arg(quint64(windowHandle), 0, 16);
    } else if (command == QLatin1String("SUBSCRIBE")) {
        client->subscribed = true;
    } else if (command == QLatin1String("UNSUBSCRIBE")) {
        client->subscribed = false;
    } else if (command == QLatin1String("DISCONNECT")) {
        // Just the flag changes. The Client lives until its socket closes, and a later CONNECT is
        // reported as new.
        client->connected = false;
    } else {
        lines << QStringLiteral("message: invalid command");
        error = true;
    }

    if (!receipt.isEmpty()) {
        if (error)
            lines[0] = QStringLiteral("ERROR");
        // Put right after the first line, ahead of states and messages collected earlier. A
        // CONNECT with receipt 7 is answered by "CONNECTED\nreceipt-id:7\n"; the empty last
        // element gives the final line feed.
        lines.insert(1, QStringLiteral("receipt-id:%1").arg(receipt));
        lines << QString();
        writeToClient(client, lines.join(QLatin1Char('\n')));
    }
    return true;
}

void Server::writeToClient(Client *client, const QString &text)
{
    // A web client has no socket, so a push to it does nothing.
    if (!client || !client->socket)
        return;
    QByteArray bytes = text.toUtf8();
    // The same terminator that ends incoming frames; without it the client could not tell where
    // one message stops.
    bytes.append('\0');
    client->socket->write(bytes);
}

void Server::writeToSubscribedClients(const QString &text)
{
    // Walks the pipe clients alone; web clients learn the state by asking for a "/record/" path.
    for (Client *client : std::as_const(pipeClients)) {
        if (client->socket && client->subscribed)
            writeToClient(client, text);
    }
}

void Server::setRecordingState(const QString &newState)
{
    // Stored before it is sent, because later queries from pipe and web clients are answered from
    // this field.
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
    // The state stays "resumed" until the next change; it does not return to "started".
    setRecordingState(QStringLiteral("resumed"));
}

void Server::recordingStopped()
{
    epochOffsetMs = 0;
    setRecordingState(QStringLiteral("stopped"));
}

void Server::acceptWebConnection()
{
    while (QTcpSocket *socket = webListener->nextPendingConnection()) {
        // The browser's end of the loopback connection: its port is the
        // peer port here, and its remote port is ours.
        const qint64 owner = WindowSystemResources::processIdForLocalPort(socket->peerPort(), socket->localPort());
        // A connection without a known owner cannot be tied to a client. handleWebRequest() also
        // reads an owner of 0 as "no such connection", so 0 must not enter the table.
        if (owner == 0) {
            writeToLog(QStringLiteral("web connection refused: no process of this user owns it"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serveWebConnection(socket, owner);
    }
}

void Server::serveWebConnection(QIODevice *socket, qint64 owner)
{
    // Makes room before the new entry goes in, so the table does not grow past its limit.
    if (webConnections.size() >= maxWebConnections)
        dropWebConnection(webConnectionToGiveUp(owner));
    WebConnection connection;
    connection.owner = owner;
    // A child of the socket, so it goes when the socket goes; the table holds a plain pointer and
    // does not delete it.
    connection.deadline = new QTimer(socket);
    connection.deadline->setSingleShot(true);
    connect(connection.deadline, &QTimer::timeout, this, [this, socket] { webRequestTimedOut(socket); });
    webConnections.insert(socket, connection);
    webRequests.insert(socket, HttpRequestParser());
    // The time runs from the first moment, so a connection that sends nothing is ended too.
    awaitWebRequest(socket);
    connect(socket, &QIODevice::readyRead, this, &Server::readWebClientData);
    // A TCP socket tells its end by disconnected(); another device, which has no such signal, by
    // aboutToClose().
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        connect(tcp, &QTcpSocket::disconnected, this, &Server::webConnectionClosed);
    else
        connect(socket, &QIODevice::aboutToClose, this, &Server::webConnectionClosed);
}

QIODevice *Server::webConnectionToGiveUp(qint64 owner) const
{
    // A connection already closing goes first; then the process holding the
    // most connections (counting the new one) gives up the one that has
    // waited longest. A process can thus take places only from processes
    // holding as many as it does, never from one that holds fewer.
    QHash<qint64, int> held;
    for (const WebConnection &connection : webConnections)
        ++held[connection.owner];
    // Counting the newcomer settles ties: if A and B hold three each and A opens another, A counts
    // four and gives up one of its own.
    ++held[owner];
    QIODevice *chosen = nullptr;
    // Tuples compare from left to right: closing or not decides first, then the number held, then
    // the wait.
    std::tuple<bool, int, quint64> chosenRank;
    for (auto it = webConnections.cbegin(); it != webConnections.cend(); ++it) {
        // The longest wait has the lowest number: inverted to rank highest.
        const std::tuple<bool, int, quint64> rank{!webRequests.contains(it.key()), held.value(it->owner),
                                                  ~it->waitingSince};
        // The highest rank wins. Of waiting numbers 3 and 7 from one process, 3 is the older and
        // its inverted value the larger, so it is chosen. An empty table leaves null.
        if (!chosen || rank > chosenRank) {
            chosen = it.key();
            chosenRank = rank;
        }
    }
    return chosen;
}

void Server::awaitWebRequest(QIODevice *socket)
{
    const auto it = webConnections.find(socket);
    if (it == webConnections.end())
        return;
    // A growing number rather than a time: it gives a strict order even for connections that start
    // waiting in the same millisecond.
    it->waitingSince = nextWaitingSince++;
    it->deadline->start(requestTimeoutMs);
}

void Server::webRequestTimedOut(QIODevice *socket)
{
    // The connection may have begun to close or gone; a closing one has no parser left and gets no
    // second reply.
    if (!webConnections.contains(socket) || !webRequests.contains(socket))
        return;
    const HttpRequestParser &parser = webRequests[socket];
    // The body length is tested as well, because once the headers are read pending may be empty
    // although a body is still due. That is a request cut short and gets 408.
    if (parser.pendingBytes() == 0 && parser.awaitedBodyBytes() == 0) {
        // Idle between requests (or never sent one): closed without a word.
        endWebConnection(socket);
        return;
    }
    HttpReply reply;
    reply.status = 408;
    reply.close = true;
    writeWebReply(socket, reply);
}

bool Server::reserveWebBody(QIODevice *socket, qsizetype bytes)
{
    WebConnection &connection = webConnections[socket];
    // Called again for each arriving piece of a body; an amount already held must not be counted
    // twice. Small bodies need no share of the budget.
    if (bytes <= smallWebBodyBytes || connection.reservedBodyBytes == bytes)
        return true;
    // The connection's former share goes back before the sum is tested, so it does not count
    // against its own new request. After a refusal the connection therefore holds nothing.
    releaseWebBody(socket);
    if (reservedWebBodyBytes + bytes > maxAwaitedWebBodyBytes)
        return false;
    connection.reservedBodyBytes = bytes;
    reservedWebBodyBytes += bytes;
    return true;
}

void Server::releaseWebBody(QIODevice *socket)
{
    const auto it = webConnections.find(socket);
    if (it == webConnections.end())
        return;
    // Zeroing the share along with the total makes a repeated call harmless, which counts because
    // several ways of closing come through here.
    reservedWebBodyBytes -= it->reservedBodyBytes;
    it->reservedBodyBytes = 0;
}

void Server::readWebClientData()
{
    auto *socket = qobject_cast<QIODevice *>(sender());
    if (!socket || !webConnections.contains(socket))
        return;
    if (!webRequests.contains(socket)) {
        // Closing after its last reply: what still comes is dropped.
        socket->readAll();
        return;
    }
    // Reads everything at hand; the parser keeps what does not yet make a whole request.
    webRequests[socket].append(socket->readAll());

    // Several requests may wait in the bytes (pipelining); each is answered
    // in turn until one is incomplete or the connection is closing.
    const QPointer<QIODevice> alive(socket);
    while (alive && webRequests.contains(socket)) {
        // Looked up anew in each round: handling a request may remove the entry, and a reference
        // kept from before would then dangle.
        HttpRequestParser &parser = webRequests[socket];
        HttpRequest request;
        const HttpRequestParser::Result result = parser.next(request);
        if (result == HttpRequestParser::Result::Incomplete) {
            // Each connection may always buffer a small request; a large
            // body is awaited only while the budget of all of them allows.
            const qsizetype awaited = parser.awaitedBodyBytes();
            if (!reserveWebBody(socket, awaited)) {
                writeToLog(
                    QStringLiteral("web request refused: a body of %1 bytes while %2 bytes of bodies are awaited")
                        .arg(awaited)
                        .arg(reservedWebBodyBytes));
                HttpReply reply;
                reply.status = 503;
                reply.close = true;
                writeWebReply(socket, reply);
            }
            // The deadline is not restarted for a piece of a request: the whole request must
            // arrive within the time, however slowly its bytes trickle in.
            return;
        }
        if (result == HttpRequestParser::Result::Failed) {
            // The bytes cannot be framed any further: answer and close.
            if (!parser.failureReason().isEmpty())
                writeToLog(QStringLiteral("web request refused: %1").arg(parser.failureReason()));
            HttpReply reply;
            reply.status = parser.failureStatus();
            reply.close = true;
            writeWebReply(socket, reply);
            return;
        }
        // The body has left the parser, so its share of the budget is free before the request is
        // handled.
        releaseWebBody(socket);
        handleWebRequest(socket, request);
        // A new wait begins once the answer is written, unless handling it closed the connection.
        if (alive && webRequests.contains(socket))
            awaitWebRequest(socket);
    }
}

void Server::webConnectionClosed()
{
    auto *socket = qobject_cast<QIODevice *>(sender());
    if (!socket)
        return;
    // Cut first, so that no further signal of this socket reaches the server while its entries are
    // removed.
    socket->disconnect(this);
    forgetWebConnection(socket);
    socket->deleteLater();
}

void Server::forgetWebConnection(QIODevice *socket)
{
    // Must come before the entry is removed: the share is noted in it, and the common total would
    // otherwise stay too high for good.
    releaseWebBody(socket);
    // The timer lives as long as the socket, which is deleted later; stopped here, it does not
    // fire for a connection that is no longer listed.
    if (const auto it = webConnections.constFind(socket); it != webConnections.cend())
        it->deadline->stop();
    webConnections.remove(socket);
    webRequests.remove(socket);
}

void Server::dropWebConnection(QIODevice *socket)
{
    // webConnectionToGiveUp() gives null when there is nothing to give up.
    if (!socket)
        return;
    // Without this, the abort or close below would call webConnectionClosed() for the same socket.
    socket->disconnect(this);
    forgetWebConnection(socket);
    // Ends at once and discards unsent bytes, unlike endWebConnection(), which lets a reply go out
    // first.
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket))
        tcp->abort();
    else
        socket->close();
    socket->deleteLater();
}

void Server::writeWebReply(QIODevice *socket, const HttpReply &reply)
{
    // Written without waiting: the socket sends in the background.
    socket->write(reply.toBytes());
    if (reply.close)
        endWebConnection(socket);
}

void Server::endWebConnection(QIODevice *socket)
{
    // Nothing more is read; the connection closes once the reply is out.
    webRequests.remove(socket);
    // The entry itself stays until the socket reports its end, so a closing connection still
    // counts towards the limit but is the first to be given up.
    releaseWebBody(socket);
    if (const auto it = webConnections.constFind(socket); it != webConnections.cend())
        it->deadline->stop();
    // disconnectFromHost() waits until the written bytes are sent. The timer covers a peer that
    // does not take them, and being bound to the socket it lapses when the socket is deleted.
    if (auto *tcp = qobject_cast<QTcpSocket *>(socket)) {
        QTimer::singleShot(closingTimeoutMs, tcp, [tcp] { tcp->abort(); });
        tcp->disconnectFromHost();
    } else {
        // Whatever was written has gone: closed now.
        socket->close();
    }
}

QString Server::refusedSource(const HttpRequest &request)
{
    // Names the page for the log: Origin is preferred, Referer is the substitute. Values are cut
    // to 200 characters so that a long header does not flood the log.
    for (const char *name : {"Origin", "Referer"}) {
        if (request.hasHeader(QLatin1String(name)))
            return QStringLiteral("%1 %2").arg(QLatin1String(name), request.header(QLatin1String(name)).left(200));
    }
    return QStringLiteral("a page that named no origin");
}

bool Server::isValidCallback(const QString &name)
{
    // Anchored as a whole: "$" alone would let a trailing newline through.
    static const QRegularExpression identifierPath(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*")));
    // "app.onReply" and "$" pass; "1x", "a..b" and "f()" do not. The name is written into a script
    // as it stands, so nothing but dotted identifiers may get through.
    return !name.isEmpty() && name.size() <= maxCallbackLength && identifierPath.match(name).hasMatch();
}

// Checks in a fixed order: host, origin, preflight, method and parameters, app id. Just a request
// that passes them all gets a client and can cause signals, so this order must hold. Answers go
// through send(), after which the socket may already be closing.
void Server::handleWebRequest(QIODevice *socket, const HttpRequest &request)
{
    const qint64 owner = webConnections.value(socket).owner;
    // value() gives a default entry for an unknown socket, whose owner is then 0.
    if (owner == 0)
        return;

    HttpReply reply;
    reply.close = request.wantsClose();
    // Every answer depends on the Origin, so caches must keep them apart.
    reply.addHeader("Vary", "Origin");

    const auto send = [&](int status) {
        reply.status = status;
        writeWebReply(socket, reply);
    };
    // A request without a Host header is answered; one naming another host
    // (a rebound DNS name) is not.
    if (request.hasHeader(QStringLiteral("Host"))
        && !WebOriginPolicy::isLoopbackHost(request.header(QStringLiteral("Host")), webListener->serverPort())) {
        writeToLog(QStringLiteral("web request refused: the host %1 is not this recorder")
                       .arg(request.header(QStringLiteral("Host"))));
        return send(403);
    }
    // Judged before the preflight answer, which repeats the judged origin back to the browser.
    const WebOriginPolicy::Verdict verdict = originPolicy.judge(request);
    if (!verdict.allowed) {
        writeToLog(QStringLiteral("web request refused: %1 %2 from %3 is not an allowed origin")
                       .arg(request.method, QUrl(request.target).path(), refusedSource(request)));
        return send(403);
    }
    // A preflight is the browser asking in advance; it is answered here completely and reaches
    // neither the client table nor the signals.
    if (WebOriginPolicy::isPreflight(request)) {
        if (!WebOriginPolicy::preflightAsksForAcceptedRequest(request)) {
            writeToLog(QStringLiteral("web preflight refused: %1 with headers \"%2\" from %3")
                           .arg(request.header(QStringLiteral("Access-Control-Request-Method")),
                                request.header(QStringLiteral("Access-Control-Request-Headers")), verdict.corsOrigin));
            return send(403);
        }
        reply.addHeader("Access-Control-Allow-Origin", verdict.corsOrigin.toUtf8());
        reply.addHeader("Access-Control-Allow-Methods", WebOriginPolicy::allowedMethods);
        reply.addHeader("Access-Control-Allow-Headers", WebOriginPolicy::allowedRequestHeaders);
        // Asked by browsers before a public page may reach this machine.
        if (request.header(QStringLiteral("Access-Control-Request-Private-Network")).trimmed() == QLatin1String("true"))
            reply.addHeader("Access-Control-Allow-Private-Network", "true");
        // Browsers may reuse this answer for 600 seconds, ten minutes, before asking again.
        reply.addHeader("Access-Control-Max-Age", "600");
        return send(204);
    }

    const QStringList parts = request.requestLine.split(QLatin1Char(' '));
    // "GET" alone splits into one part and is refused; the HTTP version is not looked at here.
    if (parts.size() < 2)
        return send(400);
    const QString &method = request.method;
    const QString &target = request.target;
    const QUrl url(target);
    const QString path = url.path(QUrl::FullyEncoded);

    QVariantMap parameters;
    QString callback;
    bool valid = false;
    if (method == QLatin1String("GET")) {
        QString queryError;
        const QVariant query = QueryNode::parseQuery(url, &queryError);
        // The reason goes back as plain text. Content-Type is prepended because Vary is already in
        // the list, and it should stand first.
        if (!queryError.isEmpty()) {
            reply.headers.prepend({"Content-Type", "text/plain; charset=UTF-8"});
            reply.content = queryError.toUtf8() + "\r\n";
            return send(400);
        }
        parameters = query.toMap();
        // A GET without parameters leaves valid false and ends in 400.
        if (!parameters.isEmpty()) {
            // The callback counts when it is the first parameter. In "?appid=x&callback=f" it is
            // an ordinary parameter, and the answer is plain JSON.
            if (target.contains(QLatin1String("?callback="))) {
                callback = parameters.value(QStringLiteral("callback")).toString();
                valid = isValidCallback(callback);
            } else {
                valid = true;
            }
        }
    } else if (method == QLatin1String("POST")) {
        QByteArray body = request.body;
        // The text ends at the first NUL, so bytes after it do not reach the JSON parser.
        if (const qsizetype nul = body.indexOf('\0'); nul >= 0)
            body.truncate(nul);
        bool parsed = false;
        const QVariant json = Json::parse(QString::fromUtf8(body), parsed);
        // Valid JSON that is not an object, such as a list or a number, gives an empty map and so
        // 400.
        parameters = json.typeId() == QMetaType::QVariantMap ? json.toMap() : QVariantMap();
        valid = parsed && !parameters.isEmpty();
    } else {
        reply.addHeader("Allow", "GET, POST");
        return send(405);
    }
    if (!valid)
        return send(400);

    // A JSON number is taken as its text, so 12 and "12" name the same application; an object
    // gives an empty id and 400.
    const QVariant appIdValue = parameters.value(QStringLiteral("appid"));
    const QString appId = appIdValue.canConvert<QString>() ? appIdValue.toString() : QString();
    if (appId.isEmpty() || appId.size() > maxAppIdLength)
        return send(400);
    // Null means that the client tables are full even after ended processes were forgotten.
    Client *client = lookupWebClient(appId, owner);
    if (!client)
        return send(503);

    QVariantMap replyObject;
    const QPointer<QIODevice> alive(socket);
    // false means an unknown path. void() gives both branches the same type, so that nothing is
    // sent when the connection has gone.
    if (!handleWebPath(client, path, parameters, replyObject))
        return alive ? send(404) : void();
    // A receiver of the signals may have ended the connection.
    if (!alive)
        return;
    // The path was known but left nothing to say, as with "/submit" without a waypoint.
    if (replyObject.isEmpty())
        return send(400);

    const QByteArray json = Json::serialize(replyObject);
    if (callback.isEmpty()) {
        reply.headers.prepend({"Content-Type", "application/json; charset=UTF-8"});
        // A browser withholds the reply from a page of another origin unless this header names
        // that origin.
        if (!verdict.corsOrigin.isEmpty())
            reply.addHeader("Access-Control-Allow-Origin", verdict.corsOrigin.toUtf8());
        reply.content = json + "\r\n";
    } else {
        reply.headers.prepend({"Content-Type", "text/javascript; charset=UTF-8"});
        const QByteArray name = callback.toUtf8();
        // For the callback f this gives "f && f({...});", which calls f just when it has a value.
        reply.content = name + " && " + name + '(' + json + ");\r\n";
    }
    send(200);
}

// The result and the reply object together choose the status: false gives 404, true with an empty
// object 400, true with a filled one 200. Signals are emitted directly, so receivers may change
// the state or the connection before this returns.
bool Server::handleWebPath(Client *client, const QString &path, const QVariantMap &parameters, QVariantMap &reply)
{
    const QString message = QStringLiteral("message");
    const QString recordingStateKey = QStringLiteral("recordingState");
    if (path == QLatin1String("/connect")) {
        // Each "/connect" is reported, also for a client already connected, while "/submit"
        // reports it just when it was not connected.
        client->connected = true;
        emit clientConnected(client);
        reply.insert(message, QStringLiteral("Connected"));
    } else if (path == QLatin1String("/disconnect")) {
        // The Client stays in the table, so the same application finds it again with its product
        // id unchanged.
        if (client->connected) {
            client->connected = false;
            emit clientDisconnected(client);
        }
        reply.insert(message, QStringLiteral("Disconnected"));
    } else if (path == QLatin1String("/submit")) {
        if (!client->connected) {
            client->connected = true;
            emit clientConnected(client);
        }
        const QVariant waypoint = parameters.value(QStringLiteral("waypoint"));
        // A missing, empty or non-object waypoint leaves the reply empty, which gives 400,
        // although the client is connected by then.
        if (waypoint.typeId() == QMetaType::QVariantMap && !waypoint.toMap().isEmpty())
            handleWebWaypoint(client, waypoint.toMap(), reply);
    } else if (path.startsWith(QLatin1String("/record/"))) {
        if (path.endsWith(QLatin1String("/start"))) {
            // Cleared first, so that a text found after the signal belongs to this attempt.
            startRefusal.clear();
            emit startRecording(0);
            if (!startRefusal.isEmpty())
                reply.insert(message, startRefusal);
        } else if (path.endsWith(QLatin1String("/pause")))
            emit pauseRecording();
        else if (path.endsWith(QLatin1String("/resume")))
            emit resumeRecording();
        else if (path.endsWith(QLatin1String("/stop")))
            emit stopRecording();
        else if (!path.endsWith(QLatin1String("/state")))
            return true; // no reply object: 400
        // Read after the signal, so the answer shows a state that receivers changed meanwhile.
        reply.insert(recordingStateKey, state);
    } else if (path == QLatin1String("/show")) {
        // This can be the parent process, which lookupWebClient() chose because it owns the
        // window.
        emit selectApplication(WindowSystemResources::PID(client->processId));
        emit showWindow();
        reply.insert(message, QStringLiteral("Utility visible"));
    } else if (path == QLatin1String("/hide")) {
        // An open modal dialog keeps the window in place, and the page is told so instead of
        // getting an error.
        if (QApplication::activeModalWidget()) {
            reply.insert(message, QStringLiteral("Unable to hide Utility"));
        } else {
            emit hideWindow();
            reply.insert(message, QStringLiteral("Utility hidden"));
        }
    } else {
        return false;
    }
    return true;
}

Client *Server::lookupWebClient(const QString &appId, qint64 processId)
{
    // One process may use several app ids; their clients lie next to each other under the same
    // key.
    for (auto it = webClients.constFind(processId); it != webClients.cend() && it.key() == processId; ++it) {
        if ((*it)->appId == appId)
            return *it;
    }
    // Two limits apply: the number of clients and the number of distinct app ids. An app id
    // already known needs no new index, so the second limit does not stop it.
    const auto full = [this, &appId] {
        return webClients.size() >= maxWebClients
            || (!applicationIndexes.contains(appId) && applicationIndexes.size() >= maxApplicationIds);
    };
    // Ended processes are searched for just when space is short; the test is then repeated, and
    // the client is refused if nothing was freed.
    if (full())
        forgetEndedWebClients();
    if (full()) {
        writeToLog(QStringLiteral("web client refused: too many web clients"));
        return nullptr;
    }
    // The index belongs to the app id, not to the process, so clients of different processes with
    // the same app id share it.
    int index = applicationIndexes.value(appId, -1);
    if (index < 0) {
        // The lowest index no application id holds.
        QList<bool> taken(maxApplicationIds, false);
        for (const int held : std::as_const(applicationIndexes))
            taken[held] = true;
        // full() has made sure that an index is free here. With 0 and 2 taken, 1 is chosen.
        index = int(taken.indexOf(false));
        applicationIndexes.insert(appId, index);
    }

    auto *client = new Client(processId, appId);
    // A browser page often talks from a child process while the window
    // belongs to its parent.
    QList<WindowSystemResources::ApplicationWindowInfo> windows;
    WindowSystemResources::listApplicationWindows(windows);
    const auto ownsWindow = [&windows](qint64 pid) {
        return std::any_of(windows.cbegin(), windows.cend(),
                           [pid](const auto &info) { return qint64(info.pid) == pid; });
    };
    // Taken when the process has no window but its parent has one. The table key stays the
    // connecting process, so later requests and the check for ended processes still work with the
    // real id.
    if (!ownsWindow(processId)) {
        const qint64 parent = WindowSystemResources::parentProcessId(WindowSystemResources::PID(processId));
        if (parent != 0 && ownsWindow(parent))
            client->processId = parent;
    }
    // Index 2 and process 4321 give 102 * 1000000 + 4321 = 102004321, so two app ids in one
    // process are two products.
    client->productId = (qint64(index) + 100) * 1000000 + client->processId;
    webClients.insert(processId, client);
    return client;
}

void Server::forgetEndedWebClients()
{
    // Every program that asks once (a curl in a script) leaves a client
    // behind; without this the tables fill and every later web client is
    // refused until a restart.
    QList<Client *> ended;
    // The clients are taken out first and reported after the loop, so a receiver that calls back
    // in does not disturb the iteration.
    for (auto it = webClients.begin(); it != webClients.end();) {
        // On Linux a process has a folder under /proc while it exists. The key is the process that
        // made the connection, not the parent that may stand in client->processId.
        if (!QFileInfo::exists(QStringLiteral("/proc/%1").arg(it.key()))) {
            ended << *it;
            it = webClients.erase(it);
        } else {
            ++it;
        }
    }
    for (Client *client : std::as_const(ended)) {
        // The receivers drop a client they know when it disconnects.
        if (client->connected) {
            client->connected = false;
            emit clientDisconnected(client);
        }
        delete client;
    }
    // An app id keeps its index as long as one client of any process uses it; after that the index
    // may go to another app id.
    QSet<QString> inUse;
    for (const Client *client : std::as_const(webClients))
        inUse.insert(client->appId);
    for (auto it = applicationIndexes.begin(); it != applicationIndexes.end();)
        it = inUse.contains(it.key()) ? std::next(it) : applicationIndexes.erase(it);
}

// Checks one waypoint from a web page and passes it on as XML. The reply gets a message in every
// case, so a refused waypoint is still answered with 200 and the message tells the page why.
// Nothing is emitted for a refused one.
bool Server::handleWebWaypoint(Client *client, const QVariantMap &waypoint, QVariantMap &reply)
{
    const QVariant attributesValue = waypoint.value(QStringLiteral("attributes"));
    // Attributes that are not an object count as none, and the waypoint itself is still accepted.
    QVariantMap attributes =
        attributesValue.typeId() == QMetaType::QVariantMap ? attributesValue.toMap() : QVariantMap();
    const QVariant categoryValue = waypoint.value(QStringLiteral("category"));
    const QString category = categoryValue.canConvert<QString>() ? categoryValue.toString() : QString();
    const qint64 durationMs = toInt64(waypoint.value(QStringLiteral("duration")));
    qint64 timestampMs = toInt64(waypoint.value(QStringLiteral("timestamp")));

    const QString message = QStringLiteral("message");
    if (category.isEmpty()) {
        reply.insert(message, QStringLiteral("No waypoint category defined"));
        return false;
    }
    // toInt64() gives 0 for a missing or unreadable time, so one test covers missing, invalid and
    // negative values.
    if (timestampMs <= 0) {
        reply.insert(message, QStringLiteral("Missing or invalid waypoint timestamp"));
        return false;
    }
    if (durationMs < 0 || durationMs > TimeUtils::TimeCode::MaxMilliseconds) {
        reply.insert(message, QStringLiteral("Invalid waypoint duration"));
        return false;
    }

    if (category == QLatin1String("Products")) {
        reply.insert(message, QStringLiteral("Product waypoint accepted"));
        // A product description lacking one of these gets it as an empty attribute, so both appear
        // in the XML.
        for (const QString &key : {QStringLiteral("ProductName"), QStringLiteral("ProductURL")}) {
            if (!attributes.contains(key))
                attributes.insert(key, QString());
        }
    } else {
        reply.insert(message, QStringLiteral("Waypoint accepted"));
    }

    // The page's wall-clock time onto the tick clock, with the offset of this
    // moment: the waypoint store takes client times on the tick clock, also
    // for a waypoint arriving after the recording has stopped.
    const qint64 tickMs = tickClockMs();
    const qint64 offsetMs = wallClockMs() - tickMs;
    // With the wall clock at 1700000000000 and the tick clock at 5000000, the offset is
    // 1699995000000; a page time of 1699999999000, one second ago, becomes 4999000.
    timestampMs -= offsetMs;

    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("waypoint"));
    writer.writeAttribute(QStringLiteral("category"), category);
    writer.writeAttribute(QStringLiteral("timestamp"), QString::number(timestampMs));
    writer.writeAttribute(QStringLiteral("duration"), QString::number(durationMs));
    // Taken from the client, not from the request, so a page cannot report under another product.
    writer.writeAttribute(QStringLiteral("productid"), QString::number(client->productId));
    if (!attributes.isEmpty()) {
        writer.writeStartElement(QStringLiteral("attributes"));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            writeWaypointAttribute(writer, it.key(), it.value());
        writer.writeEndElement();
    }
    writer.writeEndElement();
    // The writer starts an element that follows nothing on a new line.
    if (xml.startsWith(QLatin1Char('\n')))
        xml.remove(0, 1);

    // The same signal that carries the body of a pipe client's waypoint, so receivers have one way
    // in for both kinds.
    emit clientReportedWaypoint(client, xml);
    return true;
}

void Server::writeWaypointAttribute(QXmlStreamWriter &writer, const QString &key, const QVariant &value)
{
    static const QString pngDataPrefix = QStringLiteral("data:image/png;base64,");
    writer.writeStartElement(QStringLiteral("attribute"));
    // The part after "~" is a type: "Icon~image" gives the name "Icon" and the type "image". A key
    // without "~" has no type.
    const qsizetype tilde = key.indexOf(QLatin1Char('~'));
    writer.writeAttribute(QStringLiteral("name"), tilde < 0 ? key : key.left(tilde));
    const QString type = tilde < 0 ? QString() : key.mid(tilde + 1);

    // A nested object becomes nested attributes by recursion, and the type part of its key is then
    // not used.
    if (value.typeId() == QMetaType::QVariantMap) {
        writer.writeStartElement(QStringLiteral("subattributes"));
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            writeWaypointAttribute(writer, it.key(), it.value());
        writer.writeEndElement();
    } else {
        const bool isList = value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
        // A list has no single text and is written as an empty value.
        const QString text = isList ? QString() : value.toString();
        if (type == QLatin1String("image")) {
            writer.writeAttribute(QStringLiteral("type"), QStringLiteral("image"));
            writer.writeStartElement(QStringLiteral("image"));
            if (text.startsWith(pngDataPrefix)) {
                writer.writeAttribute(QStringLiteral("content-encoding"), QStringLiteral("base64"));
                writer.writeAttribute(QStringLiteral("content-type"), QStringLiteral("image/png"));
                // The data is already base64, so what follows the prefix is written through
                // without decoding.
                writer.writeCharacters(text.mid(pngDataPrefix.size()));
            } else {
                writer.writeAttribute(QStringLiteral("src"), text);
            }
            writer.writeEndElement();
        } else {
            // Types other than "image" are dropped, and the value is written as plain text.
            writer.writeAttribute(QStringLiteral("value"), text);
        }
    }
    writer.writeEndElement();
}
