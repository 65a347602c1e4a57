/*
 * Runs curl as a child process for requests, and finds a port by binding one briefly.
 */
#include "LocalHttp.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

namespace LocalHttp {

QByteArray curl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{"-s", "-g", "--max-time", "10", "-w", " %{http_code}"} + arguments);
    if (!process.waitForFinished(15000))
        return QByteArray();
    const QByteArray output = process.readAllStandardOutput();
    // The -w format puts the status after the last space, so "body 200" is returned as "200 body".
    const qsizetype blank = output.lastIndexOf(' ');
    return output.mid(blank + 1) + ' ' + output.left(blank).trimmed();
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace LocalHttp
