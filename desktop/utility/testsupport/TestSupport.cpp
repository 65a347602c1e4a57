#include "testsupport/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace TestSupport {

bool hasDisplay()
{
    const char *display = getenv("DISPLAY");
    return display && *display;
}

bool hasSoundServer()
{
    return getenv("PULSE_SERVER") != nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

int runProgram(const QString &program, const QStringList &arguments, QByteArray *standardOutput,
               int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs) || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (standardOutput)
        *standardOutput = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace TestSupport
