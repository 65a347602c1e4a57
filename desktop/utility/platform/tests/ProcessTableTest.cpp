/*
 * Checks the process lookups against fixed text and against the running system. Made-up rows and
 * temporary folders in place of the system's process folder cover odd input, such as broken lines,
 * names with parentheses and missing entries. The live cases use the test's own process id,
 * executable and loopback sockets, whose right answers are known without other programs. Where a
 * lookup finds nothing, the tests expect 0 or an empty path.
 */
#include "platform/ProcessTable.h"

#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProcessTableTest, ParsesTcpTables)
{
    // Ports stand in hexadecimal after the colon: 1F90 is 8080, C350 is 50000 and 0050 is 80. The
    // user id and inode are decimal. The last row has an IPv6 address of 32 digits, so the address
    // length must not matter to the parser.
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0000000000000000 100 0 0 10 0\n"
        "   1: 0100007F:C350 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 77 1 0000000000000000 20 4 30 10 -1\n"
        "   2: garbage\n"
        "   3: 00000000000000000000000001000000:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  33 0 9 1\n";
    const QList<ProcessTable::TcpConnection> rows = ProcessTable::parseTcpTable(table);
    // The heading and the garbage line yield no row, so index 2 below is the line numbered 3. The
    // assertion stops the test before a shorter list is indexed.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].localPort, 8080);
    EXPECT_EQ(rows[0].remotePort, 0);
    EXPECT_EQ(rows[0].uid, 1000u);
    EXPECT_EQ(rows[0].inode, 4242u);
    EXPECT_EQ(rows[1].localPort, 50000);
    EXPECT_EQ(rows[1].remotePort, 8080);
    EXPECT_EQ(rows[1].uid, 0u);
    EXPECT_EQ(rows[2].localPort, 80);
    EXPECT_EQ(rows[2].uid, 33u);
}

TEST(ProcessTableTest, ParentOfAProcess)
{
    EXPECT_EQ(ProcessTable::parentProcessId(quint32(getpid())), quint32(getppid()));
    EXPECT_EQ(ProcessTable::parentProcessId(0), 0u);

    // A command name with blanks and parentheses does not shift the fields.
    QTemporaryDir proc;
    QDir(proc.path()).mkpath(QStringLiteral("77"));
    // The name ends at the last closing parenthesis; after it come the state S and the parent 12.
    // Cutting at the first one would take b for the state and (c) for the parent.
    TestSupport::writeFile(proc.path() + QStringLiteral("/77/stat"), "77 (a) b (c) S 12 77 77 0\n");
    EXPECT_EQ(ProcessTable::parentProcessId(77, proc.path()), 12u);
    EXPECT_EQ(ProcessTable::parentProcessId(78, proc.path()), 0u);
}

TEST(ProcessTableTest, ExecutableOfAProcess)
{
    EXPECT_EQ(ProcessTable::executablePath(quint32(getpid())), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ProcessTable::executablePath(0).isEmpty());

    QTemporaryDir proc;
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("7")));
    // Folder 8 exists but has no exe link, while 9 has no folder at all; both must give an empty
    // path.
    ASSERT_TRUE(QDir(proc.path()).mkpath(QStringLiteral("8")));
    // An executable replaced while it runs keeps its name, with a mark.
    ASSERT_TRUE(QFile::link(QStringLiteral("/opt/tool/bin/tool (deleted)"), proc.path() + QStringLiteral("/7/exe")));
    // The link's target need not exist: the path comes from the link's text, less the mark.
    EXPECT_EQ(ProcessTable::executablePath(7, proc.path()), QStringLiteral("/opt/tool/bin/tool"));
    EXPECT_TRUE(ProcessTable::executablePath(8, proc.path()).isEmpty());
    EXPECT_TRUE(ProcessTable::executablePath(9, proc.path()).isEmpty());
}

TEST(ProcessTableTest, OwnerOfALocalConnectionIsThisProcess)
{
    struct Case
    {
        QHostAddress address;
    } cases[] = {{QHostAddress(QHostAddress::LocalHost)}, {QHostAddress(QHostAddress::LocalHostIPv6)}};
    for (const Case &c : cases) {
        QTcpServer server;
        // Port 0 lets the system pick a free port. A failure is recorded and the loop goes on, so
        // the other address family is still tested.
        if (!server.listen(c.address, 0)) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot listen on " << c.address.toString().toStdString();
            continue;
        }
        QTcpSocket client;
        client.connectToHost(c.address, server.serverPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        ASSERT_TRUE(server.waitForNewConnection(5000));
        QTcpSocket *accepted = server.nextPendingConnection();
        ASSERT_NE(accepted, nullptr);
        // The accepted socket's peer port is the client's local port. Both ends belong to this
        // process, but their rows have the two ports swapped, so this value selects the client's
        // row.
        const quint16 clientPort = accepted->peerPort();
        EXPECT_EQ(ProcessTable::ownerOfTcpConnection(clientPort, server.serverPort(), quint32(getuid())),
                  quint32(getpid()))
            << c.address.toString().toStdString();
        // A remote port of 0 matches whatever the remote end is.
        EXPECT_EQ(ProcessTable::ownerOfTcpConnection(clientPort, 0, quint32(getuid())), quint32(getpid()));
        // The wrong remote end or another user's rows do not match.
        EXPECT_EQ(ProcessTable::ownerOfTcpConnection(clientPort, quint16(server.serverPort() + 1),
                                                     quint32(getuid())),
                  0u);
        EXPECT_EQ(ProcessTable::ownerOfTcpConnection(clientPort, 0, quint32(getuid()) + 1), 0u);
    }
}

TEST(ProcessTableTest, UnusedPortHasNoOwner)
{
    // Bind and close a port so that nothing uses it afterwards.
    quint16 port = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    // The server was closed at the end of its scope, so no listening row is left for this port.
    EXPECT_EQ(ProcessTable::ownerOfTcpConnection(port, 0, quint32(getuid())), 0u);
    EXPECT_EQ(ProcessTable::ownerOfTcpConnection(0, 0, quint32(getuid())), 0u);
}
