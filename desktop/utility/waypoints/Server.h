#pragma once

#include "core/WindowSystemResources.h"
#include "waypoints/HttpRequestParser.h"
#include "waypoints/WebOriginPolicy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class Client;
class NativeIpcHelper;
class QIODevice;
class QLocalServer;
class QLocalSocket;
class QTcpServer;
class QSocketNotifier;
class QTimer;
class QWidget;
class QXmlStreamWriter;
struct HttpReply;

// The recorder's endpoint for applications. Pipe clients (the library) send
// NUL-terminated text frames over the local socket; every request becomes one
// of the signals below, which the main window and the waypoint store receive
// directly, and every recording-state change goes back to the subscribed pipe
// clients. Only processes of this user may connect; a client's "process-id"
// counts only when it is the process at the other end of its connection.
//
// Web pages reach the same signals over HTTP on 127.0.0.1, port "IPC/Port":
// GET with query parameters (optionally answered as JSONP) or POST with a
// JSON object, every request naming its "appid". A connection belongs to the
// process of this user at its other end (both ports matched); a request is
// served only when WebOriginPolicy lets it through. Web clients are Client
// records with a null socket and Client::isWebClient() true; their waypoints
// come through clientReportedWaypoint like the pipe clients' ones, as the
// same XML, so receivers that must not trust a web page (a waypoint's image
// "src" naming a local file) tell them apart by Client::isWebClient().
//
// Lives on the GUI thread: socket notifications, the ready timer and the
// state slots all run there.
class Server : public QObject
{
    Q_OBJECT

public:
    // A pipe connection that sends more than this without ending a frame is
    // dropped; it leaves room for waypoints with embedded images.
    static constexpr qsizetype maxPartialFrameBytes = 32 * 1024 * 1024;
    // The web port when "IPC/Port" is not set.
    static constexpr quint16 defaultWebPort = 43481;
    // Web connections open at once. One more makes room for itself: the
    // process that holds the most connections gives up the one that has
    // waited longest for a request, so that a few processes holding every
    // place cannot lock the others out.
    static constexpr int maxWebConnections = 64;
    // A web connection must bring each whole request within this time of its
    // acceptance or of its previous reply; an idle or slow one is closed then
    // (with 408 when part of a request had come).
    static constexpr int webRequestTimeoutMs = 10000;
    // Request bodies up to this size are covered by the per-connection
    // limits; larger ones draw on a budget shared by every connection.
    static constexpr qsizetype smallWebBodyBytes = 64 * 1024;
    // What the larger bodies awaited at once may add up to; a request whose
    // body would pass it gets 503 and its connection is closed.
    static constexpr qsizetype maxAwaitedWebBodyBytes = 64 * 1024 * 1024;
    // Web clients (process and application id) and application ids kept at
    // once. When a new one has no room, the clients of ended processes are
    // forgotten and their application ids freed; a request that still finds
    // no room gets 503.
    static constexpr int maxWebClients = 256;
    static constexpr int maxApplicationIds = 256;
    // Longer "appid" values are refused (400).
    static constexpr int maxAppIdLength = 256;
    // Longer JSONP callback names are refused (400).
    static constexpr int maxCallbackLength = 64;

    explicit Server(QObject *parent = nullptr);
    ~Server() override;

    // Opens the pipe for connections; true when it listens.
    bool listen();
    // Stops listening and resets the ready event; connected clients stay.
    void close();

    void writeToClient(Client *client, const QString &text);
    void writeToSubscribedClients(const QString &text);

    // Handles one frame text of a client; false when the frame was dropped.
    bool handleClientMessage(Client *client, const QString &text);

    const QString &recordingState() const { return state; }
    // Wall-clock milliseconds minus the tick clock while a recording runs, else 0.
    qint64 epochOffset() const { return epochOffsetMs; }
    bool isListening() const;
    // The port the web listener listens on; 0 when it does not listen.
    quint16 webPort() const;

    // Converts a submitted web waypoint into waypoint XML with the page's
    // wall-clock time moved onto the tick clock, reports it through
    // clientReportedWaypoint and sets reply["message"]. False when the
    // waypoint was refused (the message says why).
    bool handleWebWaypoint(Client *client, const QVariantMap &waypoint, QVariantMap &reply);
    // Writes one "attribute" element; a map value becomes "subattributes".
    static void writeWaypointAttribute(QXmlStreamWriter &writer, const QString &key, const QVariant &value);
    // Serves a web connection of the process owner as an accepted one is
    // served: each request read from the device is answered on it, and the
    // server owns the device until it closes. The listener hands over every
    // connection it accepts; any other device (fuzzing) ends by its close().
    void serveWebConnection(QIODevice *socket, qint64 owner);
    // Finds or makes the web client of an application id in a process.
    Client *lookupWebClient(const QString &appId, qint64 processId);
    // Forgets the clients of ended processes (a connected one is first
    // disconnected, telling the receivers) and frees the application ids that
    // no remaining client uses.
    void forgetEndedWebClients();
    // Whether a JSONP callback is a plain identifier path ("a.b_c$1").
    static bool isValidCallback(const QString &name);
    // Where a refused web request came from, for the log.
    static QString refusedSource(const HttpRequest &request);

    using ClockMs = std::function<qint64()>;
    // The wall clock (ms since 1970 UTC) and the tick clock (ms) that place a
    // web waypoint on the tick clock; tests replace them.
    void setClocks(ClockMs wallClockMs, ClockMs tickClockMs);
    // The wait for a web request, webRequestTimeoutMs unless a test that is
    // not about it needs connections to outlast a slow machine (the whole
    // program takes it from VIDORRA_WEB_REQUEST_TIMEOUT_MS).
    void setWebRequestTimeout(int ms) { requestTimeoutMs = ms; }

    // The recorder's main window; its handle is reported to "show-window".
    QWidget *mainWindow = nullptr;

    // Why the start asked for by a web client could not be made, said by
    // the receiver of startRecording while it handles the request: the
    // reply carries it as its "message".
    void refuseStart(const QString &reason) { startRefusal = reason; }

public slots:
    void readyToRecord();
    void recordingStarted();
    void recordingPaused();
    void recordingResumed();
    void recordingStopped();

signals:
    void showWindow();
    void hideWindow();
    void openWebsite();
    void openFAQ();
    void selectApplication(WindowSystemResources::PID pid);
    void startRecording(WindowSystemResources::PID pid);
    void pauseRecording();
    void resumeRecording();
    void stopRecording();
    void clientConnected(Client *client);
    void clientDisconnected(Client *client);
    void clientReportedWaypoint(Client *client, QString xml);

private slots:
    void acceptConnection();
    void readClientData();
    void clientDisconnected();
    void update();
    void readyEventChanged();
    void acceptWebConnection();
    void readWebClientData();
    void webConnectionClosed();

private:
    // Answers one whole request of a web connection.
    void handleWebRequest(QIODevice *socket, const HttpRequest &request);
    // Carries out the path of a web client's request; false for an unknown path.
    bool handleWebPath(Client *client, const QString &path, const QVariantMap &parameters, QVariantMap &reply);
    void writeWebReply(QIODevice *socket, const HttpReply &reply);
    // Reads nothing more from the connection and closes it once what was
    // written has gone out.
    void endWebConnection(QIODevice *socket);
    // Forgets a web connection and drops it at once.
    void dropWebConnection(QIODevice *socket);
    // Removes a web connection's entries and returns its body budget.
    void forgetWebConnection(QIODevice *socket);
    // The connection that gives up its place for a new one of owner.
    QIODevice *webConnectionToGiveUp(qint64 owner) const;
    // Starts the wait for the connection's next whole request.
    void awaitWebRequest(QIODevice *socket);
    void webRequestTimedOut(QIODevice *socket);
    // Takes the budget for the body the connection's current request
    // declares; false when it would pass maxAwaitedWebBodyBytes.
    bool reserveWebBody(QIODevice *socket, qsizetype bytes);
    void releaseWebBody(QIODevice *socket);

    void setRecordingState(const QString &newState);
    void setReadyEvent();
    // The "process-id" value when it names the process at the other end of
    // the client's connection, else 0.
    WindowSystemResources::PID verifiedProcessId(const Client *client, const QString &value) const;
    // Forgets a pipe connection (telling the receivers) and frees its socket.
    void removeClient(QLocalSocket *socket);

    QLocalServer *localListener = nullptr;
    QTimer *readyTimer = nullptr;
    // Wakes the server when the ready event may have been reset, so that it
    // is set again without a timer waking the recorder every second.
    QSocketNotifier *readyWatch = nullptr;
    QElapsedTimer sinceReadySet;
    QString pipeName;
    NativeIpcHelper *publisher = nullptr;
    QHash<QLocalSocket *, Client *> pipeClients;
    QHash<QLocalSocket *, QByteArray> partialFrames;
    // The process at the other end of each pipe connection, from the kernel.
    QHash<QLocalSocket *, qint64> peerProcessIds;
    QTcpServer *webListener = nullptr;
    // Every web client ever made, under the process id it was looked up with.
    QMultiMap<qint64, Client *> webClients;
    struct WebConnection
    {
        // The process of this user at the other end.
        qint64 owner = 0;
        // Orders the connections by when the wait for their next whole
        // request began: a lower number waited longer.
        quint64 waitingSince = 0;
        // Fires when that wait has lasted requestTimeoutMs; a child of the socket.
        QTimer *deadline = nullptr;
        // The share of the body budget its current request holds.
        qsizetype reservedBodyBytes = 0;
    };
    // Every accepted web connection until it is closed.
    QHash<QIODevice *, WebConnection> webConnections;
    // The request reader of each web connection still being read.
    QHash<QIODevice *, HttpRequestParser> webRequests;
    // The body budget held by all web connections together.
    qsizetype reservedWebBodyBytes = 0;
    // The next WebConnection::waitingSince.
    quint64 nextWaitingSince = 0;
    int requestTimeoutMs;
    // The index of every "appid" a client uses: the lowest index free when
    // it was first seen (its position in the order first seen, as long as
    // none was freed).
    QHash<QString, int> applicationIndexes;
    WebOriginPolicy originPolicy;
    ClockMs wallClockMs;
    ClockMs tickClockMs;
    qint64 epochOffsetMs = 0;
    QString state;
    QString startRefusal;
};
