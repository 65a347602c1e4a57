#include "WindowManagerProcess.h"

#include "TestSupport.h"

#include <signal.h>

namespace {

// What a window manager announces on the root window and leaves there when
// it ends.
void removeManagerProperties()
{
    for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW"})
        TestSupport::runProgram(QStringLiteral("xprop"), {"-root", "-remove", name});
}

QByteArray rootProperty(const char *name)
{
    QByteArray out;
    TestSupport::runProgram(QStringLiteral("xprop"), {"-root", name}, &out);
    return out;
}

} // namespace

bool WindowManagerProcess::start()
{
    removeManagerProperties();
    if (rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id"))
        return false;
    process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!process.waitForStarted(10000))
        return false;
    // One that finds another manager running ends at once.
    const auto announced = [] { return rootProperty("_NET_SUPPORTING_WM_CHECK").contains("window id"); };
    TestSupport::waitUntil([&] { return process.state() != QProcess::Running || announced(); }, 30000);
    return process.state() == QProcess::Running && announced();
}

void WindowManagerProcess::pause()
{
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGSTOP);
}

void WindowManagerProcess::resume()
{
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGCONT);
}

WindowManagerProcess::~WindowManagerProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    resume();
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(10000);
    // The next test on this desktop finds it as it was.
    removeManagerProperties();
}
