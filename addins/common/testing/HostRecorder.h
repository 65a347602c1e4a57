#pragma once

#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The recorder's real server and waypoint store, wired as the main window
// wires them, and a stand-in host started as a separate process with its
// add-in and a script. The host's library reaches the
// server over the recorder's real socket (both use the private runtime
// folder of the test program). Test thread.
class HostRecorder
{
public:
    // The host program and the options that load its add-in; the folders
    // "session", "documents" and "install" of the scratch folder exist.
    explicit HostRecorder(const QString &hostProgram);
    ~HostRecorder();

    // Options given to every start of the host (after --script and --documents).
    void setHostOptions(const QStringList &options) { hostOptions = options; }

    bool listen() { return server.listen(); }
    QString folder(const QString &name) const { return scratch.filePath(name); }

    // The recording's state changes, as the main window drives them. Each
    // recording writes into its own folder.
    void startRecording(const QString &sessionName = QStringLiteral("session"));
    void pauseRecording();
    void resumeRecording();
    // A stopped recording takes what clients report about its last span
    // until it is completed (at once unless complete is false).
    void stopRecording(bool complete = true);
    void completeRecording();

    // Starts the host with the script's text; extra options after the usual ones.
    bool startHost(const QString &script, const QStringList &options = {});
    // Waits for the host to end; its exit code, or -1 when it crashed or hung.
    int waitForHost(int timeoutMs = 120000);
    // What the host wrote on standard error (complete once it ended).
    QString hostErrors();
    // Creates a file the script waits for.
    bool release(const QString &name);

    int reportedWaypoints() const { return reported; }
    int showRequests() const { return shown; }
    QString captureFile(const QString &sessionName = QStringLiteral("session")) const
    {
        return folder(sessionName + QStringLiteral("/waypoints_capture.xml"));
    }

    // Lets the host's library take in a state change the recorder just
    // sent; what follows in the script is the user's next action.
    static void settle();
    // The files of that prefix in the folders where thumbnails are made.
    static QStringList thumbnailFilesLeft(const QString &prefix);

    // Spins the event loop until the condition holds.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000);

    Server server;
    Waypoints waypoints;

private:
    QTemporaryDir scratch;
    QString program;
    QStringList hostOptions;
    QProcess host;
    int reported = 0;
    int shown = 0;
    QByteArray errors;
};
