/*
 * Drives a real server and waypoint store inside the test while a host program runs as a child
 * process. Signals pass clients and their waypoints from server to store, and two counters and an
 * error buffer collect what the test asks for later. Both sides get each change of recording state
 * except completion, which goes to the store alone. Waiting for the host's end spins the event
 * loop, so queued events and process output are still handled meanwhile.
 */
#include "BuildingHostRecorder.h"

#include <QDir>
#include <QFile>
#include <QTest>

BuildingHostRecorder::BuildingHostRecorder()
{
    // Direct connections run the store's slots inside the emit, so the store has dealt with the
    // client before the server's code continues.
    QObject::connect(&server, &Server::clientConnected, &waypoints, &Waypoints::clientConnected, Qt::DirectConnection);
    QObject::connect(&server, qOverload<Client *>(&Server::clientDisconnected), &waypoints,
                     &Waypoints::clientDisconnected, Qt::DirectConnection);
    QObject::connect(&server, &Server::clientReportedWaypoint, &waypoints, &Waypoints::clientReportedWaypoint,
                     Qt::DirectConnection);
    QObject::connect(&server, &Server::clientReportedWaypoint, [this] { ++reported; });
    QObject::connect(&server, &Server::showWindow, [this] { ++shown; });
    for (const char *name : {"session", "documents", "install"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(name));
}

BuildingHostRecorder::~BuildingHostRecorder()
{
    // Members are destroyed only after this body, so the host ends while the error buffer and
    // scratch folder still exist.
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(10000);
    }
}

void BuildingHostRecorder::startRecording(const QString &sessionName)
{
    QDir(scratch.path()).mkpath(sessionName);
    waypoints.setDirectoryPath(folder(sessionName));
    // The store gets its folder and starts first, so it is ready before the server acts on the new
    // state.
    waypoints.recordingStarted();
    server.recordingStarted();
}

void BuildingHostRecorder::pauseRecording()
{
    waypoints.recordingPaused();
    server.recordingPaused();
}

void BuildingHostRecorder::resumeRecording()
{
    waypoints.recordingResumed();
    server.recordingResumed();
}

void BuildingHostRecorder::stopRecording()
{
    server.recordingStopped();
    waypoints.recordingStopped();
}

void BuildingHostRecorder::completeRecording()
{
    waypoints.recordingCompleted();
}

bool BuildingHostRecorder::startHost(const QString &script, const QStringList &options)
{
    QFile file(folder(QStringLiteral("documents/test.script")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    // Closing flushes the script, so the host finds its full text.
    file.close();
    host.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QObject::connect(&host, &QProcess::readyReadStandardError, [this] { errors += host.readAllStandardError(); });
    host.start(QStringLiteral(BILDARA_HOST),
               QStringList{QStringLiteral("--addin"), QStringLiteral(BILDARA_MANIFEST), QStringLiteral("--script"), file.fileName(),
                           QStringLiteral("--documents"), folder(QStringLiteral("documents")),
                           QStringLiteral("--install-path"), folder(QStringLiteral("install")),
                           QStringLiteral("--journal"), journalPath()}
                   + options);
    return host.waitForStarted(30000);
}

int BuildingHostRecorder::waitForHost(int timeoutMs)
{
    if (!waitUntil([this] { return host.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

QString BuildingHostRecorder::hostErrors()
{
    errors += host.readAllStandardError();
    return QString::fromLocal8Bit(errors);
}

bool BuildingHostRecorder::release(const QString &name)
{
    QFile file(folder(QStringLiteral("documents/") + name));
    return file.open(QIODevice::WriteOnly);
}

bool BuildingHostRecorder::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // With a timeout of 50 it waits at 0, 20 and 40, about 60 ms, then checks once more.
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        QTest::qWait(20);
    return condition();
}
