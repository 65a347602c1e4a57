#include "platform/ProcessTable.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray readProcFile(const QString &path)
{
    // procfs reports size 0; read to the end instead of trusting the size.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool parsePort(const QByteArray &endpoint, quint16 *port)
{
    const qsizetype colon = endpoint.lastIndexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    const uint value = endpoint.mid(colon + 1).toUInt(&ok, 16);
    if (!ok || value > 0xffff)
        return false;
    *port = quint16(value);
    return true;
}

} // namespace

quint32 ProcessTable::parentProcessId(quint32 pid, const QString &procRoot)
{
    if (pid == 0)
        return 0;
    const QByteArray stat = readProcFile(procRoot + QStringLiteral("/%1/stat").arg(pid));
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2)
        return 0;
    bool ok = false;
    const uint parent = fields[1].toUInt(&ok);
    return ok ? parent : 0;
}

QString ProcessTable::executablePath(quint32 pid, const QString &procRoot)
{
    if (pid == 0)
        return QString();
    QString path = QFile::symLinkTarget(procRoot + QStringLiteral("/%1/exe").arg(pid));
    // A replaced or deleted executable is still named, with this mark.
    const QString deleted = QStringLiteral(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return path;
}

QList<ProcessTable::TcpConnection> ProcessTable::parseTcpTable(const QByteArray &table)
{
    QList<TcpConnection> rows;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 10 || !fields[0].endsWith(':'))
            continue;
        TcpConnection row;
        bool uidOk = false, inodeOk = false;
        row.uid = fields[7].toUInt(&uidOk);
        row.inode = fields[9].toULongLong(&inodeOk);
        if (!parsePort(fields[1], &row.localPort) || !parsePort(fields[2], &row.remotePort) || !uidOk
            || !inodeOk)
            continue;
        rows.append(row);
    }
    return rows;
}

quint32 ProcessTable::processWithSocket(quint64 inode, const QString &procRoot)
{
    if (inode == 0)
        return 0;
    // Read with the plain directory calls: every web connection looks its
    // owner up here, and listing and stating each entry through QDir made
    // that take most of a connection's time on a busy machine.
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + ']';
    DIR *processes = opendir(QFile::encodeName(procRoot).constData());
    if (!processes)
        return 0;
    quint32 found = 0;
    while (found == 0) {
        const dirent *process = readdir(processes);
        if (!process)
            break;
        bool ok = false;
        const uint pid = QByteArray(process->d_name).toUInt(&ok);
        if (!ok)
            continue;
        const QByteArray fdFolder = QFile::encodeName(procRoot) + '/' + process->d_name + "/fd";
        DIR *descriptors = opendir(fdFolder.constData());
        if (!descriptors)
            continue;
        while (const dirent *fd = readdir(descriptors)) {
            char target[64];
            const ssize_t length = readlinkat(dirfd(descriptors), fd->d_name, target, sizeof target);
            if (length > 0 && QByteArray(target, int(length)) == wanted) {
                found = pid;
                break;
            }
        }
        closedir(descriptors);
    }
    closedir(processes);
    return found;
}

quint32 ProcessTable::ownerOfTcpConnection(quint16 localPort, quint16 remotePort, quint32 uid,
                                           const QString &procRoot)
{
    if (localPort == 0)
        return 0;
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        const QList<TcpConnection> rows =
            parseTcpTable(readProcFile(procRoot + QLatin1String(table)));
        for (const TcpConnection &row : rows) {
            if (row.localPort != localPort || row.uid != uid || row.inode == 0)
                continue;
            if (remotePort != 0 && row.remotePort != remotePort)
                continue;
            if (const quint32 pid = processWithSocket(row.inode, procRoot))
                return pid;
        }
    }
    return 0;
}
