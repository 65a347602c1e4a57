/*
 * Runs any given host program against an in-process server and waypoint store, so a test can
 * script the host and inspect what was recorded. Recording calls change the state of store and
 * server, while the host is started, released and awaited separately. The scratch folder holds the
 * script, the documents and the recordings, and goes away with this object.
 */
#include "HostRecorder.h"

#include <QDir>
#include <QFile>
#include <QTest>

HostRecorder::HostRecorder(const QString &hostProgram)
    : program(hostProgram)
{
    QObject::connect(&server, &Server::clientConnected, &waypoints, &Waypoints::clientConnected, Qt::DirectConnection);
    QObject::connect(&server, qOverload<Client *>(&Server::clientDisconnected), &waypoints,
                     &Waypoints::clientDisconnected, Qt::DirectConnection);
    QObject::connect(&server, &Server::clientReportedWaypoint, &waypoints, &Waypoints::clientReportedWaypoint,
                     Qt::DirectConnection);
    // Slots run in connection order, so the count rises only after the store has handled the
    // waypoint.
    QObject::connect(&server, &Server::clientReportedWaypoint, [this] { ++reported; });
    QObject::connect(&server, &Server::showWindow, [this] { ++shown; });
    for (const char *name : {"session", "documents", "install"})
        QDir(scratch.path()).mkpath(QString::fromLatin1(name));
}

HostRecorder::~HostRecorder()
{
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(10000);
    }
}

void HostRecorder::startRecording(const QString &sessionName)
{
    QDir(scratch.path()).mkpath(sessionName);
    waypoints.setDirectoryPath(folder(sessionName));
    waypoints.recordingStarted();
    server.recordingStarted();
}

void HostRecorder::pauseRecording()
{
    waypoints.recordingPaused();
    server.recordingPaused();
}

void HostRecorder::resumeRecording()
{
    waypoints.recordingResumed();
    server.recordingResumed();
}

void HostRecorder::stopRecording(bool complete)
{
    // The reverse of the starting order: the store has not stopped yet while the server handles
    // its own stop.
    server.recordingStopped();
    waypoints.recordingStopped();
    if (complete)
        completeRecording();
}

void HostRecorder::completeRecording()
{
    waypoints.recordingCompleted();
}

bool HostRecorder::startHost(const QString &script, const QStringList &options)
{
    QFile file(folder(QStringLiteral("documents/test.script")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return false;
    file.close();
    // Standard output goes straight to the test's own output; only standard error is kept for
    // hostErrors.
    host.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QObject::connect(&host, &QProcess::readyReadStandardError, [this] { errors += host.readAllStandardError(); });
    host.start(program,
               QStringList{QStringLiteral("--script"), file.fileName(), QStringLiteral("--documents"),
                           folder(QStringLiteral("documents"))}
                   + hostOptions + options);
    return host.waitForStarted(30000);
}

int HostRecorder::waitForHost(int timeoutMs)
{
    if (!waitUntil([this] { return host.state() == QProcess::NotRunning; }, timeoutMs))
        return -1;
    // A crash gives -1 and a normal exit with code 3 gives 3. After a timeout the host is still
    // running, and the destructor kills it.
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

QString HostRecorder::hostErrors()
{
    // Takes what the signal has not delivered yet. Decoding the joined bytes keeps a character
    // split between two reads whole.
    errors += host.readAllStandardError();
    return QString::fromLocal8Bit(errors);
}

bool HostRecorder::release(const QString &name)
{
    QFile file(folder(QStringLiteral("documents/") + name));
    // Opening for writing creates the file empty, or empties an existing one; it closes on return.
    return file.open(QIODevice::WriteOnly);
}

bool HostRecorder::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        QTest::qWait(20);
    // The condition is evaluated again here even after it held in the loop, so it must bear
    // repeated calls.
    return condition();
}

void HostRecorder::settle()
{
    // A fixed wait with no condition to check; events are still processed during it.
    QTest::qWait(1500);
}

QStringList HostRecorder::thumbnailFilesLeft(const QString &prefix)
{
    QStringList left;
    for (const QString &folder : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()})
        left += QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    // These are bare file names without their folder.
    return left;
}
