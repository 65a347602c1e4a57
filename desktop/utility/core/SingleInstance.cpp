/*
 * Finds a running instance through a small record file and controls it by messages posted to its
 * window. The record holds a window handle and a process id; since it can outlive its process,
 * isRunningInstance compares both with the live window before the handle is relied on. The
 * functions that take a handle treat 0 or a value wider than 32 bits as no window, without asking
 * the window system.
 */
#include "core/SingleInstance.h"

#include "core/WindowSystemResources.h"
#include "platform/WindowSystem.h"

#include "ipc/IpcNames.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

namespace SingleInstance {

namespace {

bool post(quint64 handle, const WindowMessage &message)
{
    // X11 window ids fit 32 bits; anything wider names no window of ours.
    if (handle == 0 || handle > 0xffffffffULL)
        return false;
    return WindowSystem::instance()->postMessage(WindowSystem::WindowId(handle), message);
}

bool postAndRaise(quint64 handle, quint32 message)
{
    // Raises the window only once the message is posted; the result tells of the posting, not of
    // the raising.
    if (!post(handle, WindowMessage{message, 0, 0}))
        return false;
    WindowSystemResources::makeForegroundWindow(WindowSystemResources::WindowHandle(handle));
    return true;
}

} // namespace

Flags parseFlags(const QStringList &arguments)
{
    Flags flags;
    for (const QString &argument : arguments) {
        // Whole arguments are compared, so "-hideother" does not set hide as well; unknown
        // arguments are passed over.
        if (argument.compare(QLatin1String("-hide"), Qt::CaseInsensitive) == 0)
            flags.hide = true;
        else if (argument.compare(QLatin1String("-hideother"), Qt::CaseInsensitive) == 0)
            flags.hideOther = true;
        else if (argument.compare(QLatin1String("-stop"), Qt::CaseInsensitive) == 0)
            flags.stop = true;
    }
    return flags;
}

int semaphoreTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VIDORRA_SEMAPHORE_TIMEOUT_MS", &ok);
    // An unset, unreadable, zero or negative value falls back to the default.
    return ok && ms > 0 ? ms : defaultSemaphoreTimeoutMs;
}

QString instanceRecordPath()
{
    return QString::fromStdString(IpcNames::desktopFilePath(semaphoreName, ".instance"));
}

RunningInstance recordedInstance()
{
    QFile file(instanceRecordPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // "<handle> <process id>\n"; anything else reads as no record.
    const QList<QByteArray> fields = file.read(64).trimmed().split(' ');
    bool handleOk = false;
    bool processOk = false;
    RunningInstance instance;
    if (fields.size() == 2) {
        instance.handle = fields[0].toULongLong(&handleOk);
        instance.processId = fields[1].toLongLong(&processOk);
    }
    // A partly parsed record must not leak out: a good handle with a bad process id gives the
    // empty instance, as a missing file does.
    return handleOk && processOk && instance.processId > 0 ? instance : RunningInstance{};
}

bool recordInstance(const RunningInstance &instance)
{
    const QString path = instanceRecordPath();
    if (path.isEmpty())
        return false;
    // Written aside and renamed into place: never seen half written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(instance.handle) + ' ' + QByteArray::number(instance.processId) + '\n');
    // commit also fails when the write before it failed, so its result covers both.
    return file.commit();
}

void removeInstanceRecord(const RunningInstance &instance)
{
    // The record may meanwhile belong to another instance that wrote its own; that one stays.
    if (recordedInstance() == instance)
        QFile::remove(instanceRecordPath());
}

int answerTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VIDORRA_ANSWER_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : defaultAnswerTimeoutMs;
}

bool answers(quint64 handle, int timeoutMs)
{
    return handle != 0 && handle <= 0xffffffffULL
        && !WindowSystemResources::isWindowHung(WindowSystemResources::WindowHandle(handle), timeoutMs);
}

bool isLiveWindow(quint64 handle)
{
    return handle != 0 && handle <= 0xffffffffULL
        && WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle));
}

bool isRunningInstance(quint64 handle, qint64 processId)
{
    if (!isLiveWindow(handle))
        return false;
    // Window ids can be reused, so a live window counts only if its process matches; process id 0
    // skips that comparison.
    return processId == 0 || qint64(WindowSystem::instance()->processId(WindowSystem::WindowId(handle))) == processId;
}

bool postHideMessage(quint64 handle)
{
    // Not brought forward: here that would put a minimised window back on
    // the screen and make the program active, which pauses a recording of
    // the screen, for a window that goes anyway.
    return post(handle, WindowMessage{WindowMessage::Hide, 0, 0});
}

bool postShowMessage(quint64 handle)
{
    return postAndRaise(handle, WindowMessage::Show);
}

ExitResult postExitMessageAndWait(quint64 handle, int checks, int intervalMs)
{
    // A failed post to a window that is already gone counts as success for the caller: the
    // instance has ended.
    if (!post(handle, WindowMessage::exitMessage()))
        return isLiveWindow(handle) ? ExitResult::NotPosted : ExitResult::Ended;
    // Waits at most checks times intervalMs between looks, so 10 checks of 200 ms give about 2
    // seconds. Ended means that the window is gone, which says nothing about the process itself.
    for (int check = 0; check < checks; ++check) {
        if (!isLiveWindow(handle))
            return ExitResult::Ended;
        QThread::msleep(ulong(intervalMs));
    }
    // One more look after the last sleep, so that a window closed during it is not reported as
    // still running.
    return isLiveWindow(handle) ? ExitResult::StillRuns : ExitResult::Ended;
}

} // namespace SingleInstance
