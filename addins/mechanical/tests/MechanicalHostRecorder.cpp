/*
 * Runs the recorder's server and waypoint store inside the test process and the host as a child
 * process, joined by signals and by files in a scratch folder. Reports reaching the server go to
 * the store and are counted, while the script and its release files steer the host. Waiting goes
 * through waitUntil, which keeps the event loop turning so that those signals arrive.
 */
#include "MechanicalHostRecorder.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const char ServerClassId[] = "{C31D818B-2578-4EB8-8787-59308D41F8BE}";

} // namespace

MechanicalHostRecorder::MechanicalHostRecorder()
{
    // Direct connections run the store's handlers in the emitting thread, before the emit returns.
    QObject::connect(&server, &Server::clientConnected, &waypoints, &Waypoints::clientConnected, Qt::DirectConnection);
    QObject::connect(&server, qOverload<Client *>(&Server::clientDisconnected), &waypoints,
                     &Waypoints::clientDisconnected, Qt::DirectConnection);
    QObject::connect(&server, &Server::clientReportedWaypoint, &waypoints, &Waypoints::clientReportedWaypoint,
                     Qt::DirectConnection);
    // Connected after the store's handler, so a report is counted once the store has handled it.
    QObject::connect(&server, &Server::clientReportedWaypoint, [this] { ++reported; });
    QObject::connect(&server, &Server::showWindow, [this] { ++shown; });
    for (const char *name : {"session", "documents", "install"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(name));
}

MechanicalHostRecorder::~MechanicalHostRecorder()
{
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(10000);
    }
}

void MechanicalHostRecorder::startRecording(const QString &sessionName)
{
    QDir(scratch.path()).mkpath(sessionName);
    waypoints.setDirectoryPath(folder(sessionName));
    // The store starts before the server, and after its folder is set, so it is ready for whatever
    // the server's start brings in.
    waypoints.recordingStarted();
    server.recordingStarted();
}

void MechanicalHostRecorder::pauseRecording()
{
    waypoints.recordingPaused();
    server.recordingPaused();
}

void MechanicalHostRecorder::resumeRecording()
{
    waypoints.recordingResumed();
    server.recordingResumed();
}

void MechanicalHostRecorder::stopRecording()
{
    // The reverse of starting: the store keeps recording until the server has stopped.
    server.recordingStopped();
    waypoints.recordingStopped();
    waypoints.recordingCompleted();
}

bool MechanicalHostRecorder::startHost(const QString &script, const QStringList &options)
{
    QFile file(folder(QStringLiteral("documents/test.script")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    // Closing flushes the script to disk before the host can read it.
    file.close();
    host.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QObject::connect(&host, &QProcess::readyReadStandardError, [this] { errors += host.readAllStandardError(); });
    host.start(QStringLiteral(MECHALON_HOST),
               QStringList{QStringLiteral("--addin"), QStringLiteral(MCLTESSALINE_MODULE), QStringLiteral("--class-id"),
                           QString::fromLatin1(ServerClassId), QStringLiteral("--script"), file.fileName(),
                           QStringLiteral("--documents"), folder(QStringLiteral("documents")),
                           QStringLiteral("--install-path"), folder(QStringLiteral("install"))}
                   + options);
    return host.waitForStarted(30000);
}

int MechanicalHostRecorder::waitForHost(int timeoutMs)
{
    // A timeout and a crash both give -1; a normal exit passes its code on, such as 4.
    if (!waitUntil([this] { return host.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

QString MechanicalHostRecorder::hostErrors()
{
    // Picks up output that readyReadStandardError has not yet delivered.
    errors += host.readAllStandardError();
    return QString::fromLocal8Bit(errors);
}

bool MechanicalHostRecorder::release(const QString &name)
{
    // Opening for writing creates the empty file: release("paused") makes documents/paused, which
    // ends the script's "wait-for-file paused".
    QFile file(folder(QStringLiteral("documents/") + name));
    return file.open(QIODevice::WriteOnly);
}

bool MechanicalHostRecorder::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The timeout is rounded up to 20 ms steps: 50 waits at most three times, 60 ms. The condition
    // is tested again at the end, so it must bear repeated calls.
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        QTest::qWait(20);
    return condition();
}
