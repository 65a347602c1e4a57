#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

namespace WindowSystemResources {
// A process id; 0 means none. The window-system helpers use the same type.
typedef quint32 PID;
}

class Client;
class NativeIpcHelper;
class QLocalServer;
class QLocalSocket;
class QTimer;
class QWidget;

// The recorder's endpoint for applications. Pipe clients (the library) send
// NUL-terminated text frames over the local socket; every request becomes one
// of the signals below, which the main window and the waypoint store receive
// directly, and every recording-state change goes back to the subscribed pipe
// clients. Only processes of this user may connect; a client's "process-id"
// counts only when it is the process at the other end of its connection.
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

    // The recorder's main window; its handle is reported to "show-window".
    QWidget *mainWindow = nullptr;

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

private:
    void setRecordingState(const QString &newState);
    // The "process-id" value when it names the process at the other end of
    // the client's connection, else 0.
    WindowSystemResources::PID verifiedProcessId(const Client *client, const QString &value) const;
    // Forgets a pipe connection (telling the receivers) and frees its socket.
    void removeClient(QLocalSocket *socket);

    QLocalServer *localListener = nullptr;
    QTimer *readyTimer = nullptr;
    QString pipeName;
    NativeIpcHelper *publisher = nullptr;
    QHash<QLocalSocket *, Client *> pipeClients;
    QHash<QLocalSocket *, QByteArray> partialFrames;
    // The process at the other end of each pipe connection, from the kernel.
    QHash<QLocalSocket *, qint64> peerProcessIds;
    qint64 epochOffsetMs = 0;
    QString state;
};
