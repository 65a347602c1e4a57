#pragma once

#include "waypoints/Client.h"
#include "waypoints/Server.h"
#include "waypoints/Waypoints.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// The recorder's real server and waypoint store, wired as the main window
// wires them, and the building host stand-in started as a separate
// process with the add-in and a script. The host's library reaches the
// server over the recorder's real socket (both use the private runtime
// folder of the test program). Test thread.
class BuildingHostRecorder
{
public:
    BuildingHostRecorder();
    ~BuildingHostRecorder();

    bool listen() { return server.listen(); }
    QString folder(const QString &name) const { return scratch.filePath(name); }

    // The recording's state changes, as the main window drives them. Each
    // recording writes into its own folder.
    void startRecording(const QString &sessionName = QStringLiteral("session"));
    void pauseRecording();
    void resumeRecording();
    // Stopping leaves the store open for what clients report about the
    // recording's last span; completing closes it.
    void stopRecording();
    void completeRecording();

    // Starts the host with the script's text; extra options after the usual ones.
    bool startHost(const QString &script, const QStringList &options = {});
    // Waits for the host to end; its exit code, or -1 when it crashed or hung.
    int waitForHost(int timeoutMs = 120000);
    // What the host wrote on standard error (complete once it ended).
    QString hostErrors();
    // Creates a file the script waits for.
    bool release(const QString &name);

    // The host's journal file.
    QString journalPath() const { return folder(QStringLiteral("documents/journal.txt")); }

    int reportedWaypoints() const { return reported; }
    int showRequests() const { return shown; }
    QString captureFile(const QString &sessionName = QStringLiteral("session")) const
    {
        return folder(sessionName + QStringLiteral("/waypoints_capture.xml"));
    }

    // Spins the event loop until the condition holds.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000);

    Server server;
    Waypoints waypoints;

private:
    QTemporaryDir scratch;
    QProcess host;
    int reported = 0;
    int shown = 0;
    QByteArray errors;
};
