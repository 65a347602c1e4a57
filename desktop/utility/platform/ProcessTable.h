#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Process look-ups through /proc: parent processes and the owners of local TCP
// connections. The root folder is a parameter so that tests can hand in a
// prepared tree. Stateless; any thread.
class ProcessTable
{
public:
    struct TcpConnection
    {
        quint16 localPort = 0;
        quint16 remotePort = 0;
        quint32 uid = 0;
        quint64 inode = 0;
    };

    // The parent of pid, 0 when the process does not exist.
    static quint32 parentProcessId(quint32 pid, const QString &procRoot = QStringLiteral("/proc"));

    // The full path of the process's executable; empty when it cannot be read
    // (no such process, or one of another user).
    static QString executablePath(quint32 pid, const QString &procRoot = QStringLiteral("/proc"));

    // The process that holds the socket of a TCP connection (IPv4 or IPv6)
    // with the given local port and, when remotePort is not 0, remote port,
    // owned by uid. 0 when none matches or the process cannot be seen.
    static quint32 ownerOfTcpConnection(quint16 localPort, quint16 remotePort, quint32 uid,
                                        const QString &procRoot = QStringLiteral("/proc"));

    // The rows of a /proc/net/tcp or tcp6 table; malformed rows are skipped.
    static QList<TcpConnection> parseTcpTable(const QByteArray &table);

    // The process whose descriptors include the socket inode, 0 when none.
    static quint32 processWithSocket(quint64 inode, const QString &procRoot = QStringLiteral("/proc"));
};
