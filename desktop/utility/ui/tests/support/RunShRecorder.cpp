#include "RunShRecorder.h"

#include "core/Preferences.h"
#include "platform/ProcessTable.h"
#include "testsupport/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

RunShRecorder::RunShRecorder(const QString &program, const QString &sourceDir)
    : program(program),
      sourceDir(sourceDir),
      displayFile(scratch.filePath(QStringLiteral("display"))),
      environment(QProcessEnvironment::systemEnvironment())
{
    environment.remove(QStringLiteral("DISPLAY"));
}

RunShRecorder::~RunShRecorder()
{
    if (recorder.state() == QProcess::NotRunning)
        return;
    // The recorder is asked to end as a user's later start asks it; the
    // script then stops its desktop. A signal to the script alone waits for
    // the recorder, and killing it would leave the recorder and its desktop
    // running (and holding the test's output open).
    QProcess stopper;
    if (startStopper(stopper) && !stopper.waitForFinished(30000))
        stopper.kill();
    if (!recorder.waitForFinished(30000)) {
        // A recorder that does not end when asked (a question left open on
        // its display by a failed test) is ended by a signal, so that it
        // holds neither its desktop nor the test's output.
        if (const qint64 pid = programPid()) {
            ::kill(pid_t(pid), SIGTERM);
            if (!recorder.waitForFinished(10000))
                ::kill(pid_t(pid), SIGKILL);
        }
        recorder.terminate();
        if (!recorder.waitForFinished(10000))
            recorder.kill();
        recorder.waitForFinished(5000);
    }
}

bool RunShRecorder::start()
{
    if (!scratch.isValid())
        return false;
    // Tests end their recorder while a recording may still be processed or
    // uploaded: the question such an exit asks first (tested on the window
    // itself) is turned off, as a user can turn it off, so that nothing waits
    // for an answer on the recorder's display.
    if (!settingsLeftAlone)
        Preferences().setConfirmExitWhileUploading(false);
    QProcessEnvironment recorderEnvironment = environment;
    // Without the leak check at exit the recorder ends as quickly as the
    // release build does, so that its display is gone by a stopper's next look.
    recorderEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    recorder.setProcessEnvironment(recorderEnvironment);
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    // The script's display is written where a later start can read its name.
    recorder.start(sourceDir + QStringLiteral("/scripts/test-env"),
                   QStringList{QStringLiteral("--if-needed"), QStringLiteral("bash"), QStringLiteral("-c"),
                               QStringLiteral("echo \"$DISPLAY\" >\"$0\"; exec \"$@\""), displayFile, program}
                       + programArguments);
    return recorder.waitForStarted(10000);
}

qint64 RunShRecorder::programPid() const
{
    // Other tests may run a recorder of their own on their own desktops at
    // the same time: ours is the one started below this object's script.
    const qint64 script = recorder.processId();
    if (script <= 0)
        return 0;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || ProcessTable::executablePath(quint32(pid)) != target)
            continue;
        for (qint64 ancestor = pid; ancestor > 1; ancestor = ProcessTable::parentProcessId(quint32(ancestor)))
            if (ancestor == script)
                return pid;
    }
    return 0;
}

QString RunShRecorder::display() const
{
    return QString::fromUtf8(TestSupport::readFile(displayFile)).trimmed();
}

void RunShRecorder::useWindowManager(const QString &name)
{
    environment.insert(QStringLiteral("VIDORRA_WINDOW_MANAGER"), name);
}

QProcessEnvironment RunShRecorder::displayEnvironment() const
{
    QProcessEnvironment onDisplay = environment;
    onDisplay.insert(QStringLiteral("DISPLAY"), display());
    return onDisplay;
}

bool RunShRecorder::startStopper(QProcess &stopper) const
{
    if (display().isEmpty())
        return false;
    stopper.setProcessEnvironment(displayEnvironment());
    stopper.setProcessChannelMode(QProcess::ForwardedChannels);
    stopper.start(program, {QStringLiteral("-stop")});
    return true;
}

bool RunShRecorder::stop()
{
    QProcess stopper;
    if (!TestSupport::waitUntil([&] { return startStopper(stopper); }, 30000))
        return false;
    return stopper.waitForFinished(60000) && recorder.waitForFinished(60000);
}

bool RunShRecorder::runOnDisplay(const QString &name, const QStringList &arguments, QByteArray *output,
                                 int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(displayEnvironment());
    process.start(name, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList RunShRecorder::searchWindows(const QStringList &criteria, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QProcess process;
        process.setProcessEnvironment(displayEnvironment());
        process.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + criteria);
        if (!process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const QByteArray errors = process.readAllStandardError();
        // Nothing found is exit status 1 with nothing said; a walk that
        // failed says which request an X error ended.
        if (process.exitStatus() == QProcess::NormalExit && !errors.contains("X Error"))
            return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (deadline.hasExpired())
            return {};
    }
}

QSize RunShRecorder::windowSize(const QString &window) const
{
    QByteArray geometry;
    if (!runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window},
                      &geometry))
        return QSize();
    QSize size;
    for (const QByteArray &line : geometry.split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}
