/*
 * Runs the recorder's server on a real local socket inside a temporary runtime directory and talks
 * to it in text frames. Server and clients share this process, so the tests wait by spinning the
 * event loop, which is what lets the server read and answer. A typical test sends frames, then a
 * sentinel request whose reply shows that what was sent before it has been handled, and compares
 * the replies and the logged signals. Others check the published settings, the ready event,
 * leftover files at the socket's path and a peer of another user.
 */
#include "waypoints/Server.h"

#include "core/TimeUtils.h"
#include "ipc/IpcNames.h"
#include "ipc/NamedEvent.h"
#include "waypoints/tests/support/PipeTestClient.h"
#include "waypoints/tests/support/ServerSignalLog.h"
#include "testsupport/TestSupport.h"
#include "waypoints/Client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Appends the zero byte that ends a frame on the wire. Nothing is escaped, so the text must not
// hold a zero byte of its own; an XML body may follow the headers after an empty line.
QByteArray frame(const QByteArray &text)
{
    return text + '\0';
}

// The test is its own peer: the process at the other end of the server's socket is this one. A
// process-id header with this number therefore passes the server's check, and a different number
// does not.
QByteArray ownPidBytes()
{
    return QByteArray::number(qint64(getpid()));
}

// Gives each test a listening server with a signal log, under a runtime directory of its own, so
// that no socket file is shared with a real recorder or left for the next test.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        // Must come before the server listens, because the socket's path lies in this directory.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        server = std::make_unique<Server>();
        // Attached before listen(), so that signals are recorded from the first connection on.
        log = std::make_unique<ServerSignalLog>(server.get());
        ASSERT_TRUE(server->listen());
    }

    // Uses EXPECT because ASSERT cannot return from a function with a result. A failed connection
    // marks the test as failed, but the caller still gets a client object.
    std::unique_ptr<PipeTestClient> connectClient()
    {
        auto client = std::make_unique<PipeTestClient>();
        EXPECT_TRUE(client->connectToServer());
        return client;
    }

    // The frames a client received before the sentinel's reply.
    static QList<QByteArray> repliesBeforeSentinel(PipeTestClient &client)
    {
        QList<QByteArray> frames = client.framesUntilSentinel();
        EXPECT_FALSE(frames.isEmpty());
        // An empty list means that not even the sentinel was answered. That has already failed the
        // test, and removeLast() must not be called on an empty list.
        if (!frames.isEmpty())
            frames.removeLast();
        return frames;
    }

    // Members are destroyed in reverse order: the log goes while its server still exists, and the
    // directory goes last, after the server has closed its socket.
    QTemporaryDir runtime;
    std::unique_ptr<Server> server;
    std::unique_ptr<ServerSignalLog> log;
};

TEST_F(ServerTest, AnswersFramesAsTheyArrive)
{
    const QByteArray query = frame("SEND\nreceipt:1\nquery:recording-state\n");
    // An empty reply list means that the frame was ignored without an error and the connection
    // lived on, since the sentinel is still answered. Only a line feed ends a line: with CRLF the
    // command is "SEND" plus a carriage return, hence invalid, and the receipt comes back with its
    // carriage return too.
    const struct {
        const char *what;
        QList<QByteArray> writes;
        QList<QByteArray> replies;
    } cases[] = {
        {"state query", {query}, {"RECEIPT\nreceipt-id:1\nrecording-state:ready\n"}},
        {"frame split into three writes", {"SEND\nrece", "ipt:1\nquery:recording-st", "ate\n" + QByteArray(1, '\0')},
         {"RECEIPT\nreceipt-id:1\nrecording-state:ready\n"}},
        {"three frames in one write",
         {frame("SUBSCRIBE\nreceipt:a\n") + frame("UNSUBSCRIBE\nreceipt:b\n") + frame("DISCONNECT\nreceipt:c\n")},
         {"RECEIPT\nreceipt-id:a\n", "RECEIPT\nreceipt-id:b\n", "RECEIPT\nreceipt-id:c\n"}},
        {"empty frames are skipped", {QByteArray(2, '\0') + query + QByteArray(1, '\0')},
         {"RECEIPT\nreceipt-id:1\nrecording-state:ready\n"}},
        {"CRLF line ends", {frame("SEND\r\nreceipt:7\r\n")}, {"ERROR\nreceipt-id:7\r\nmessage: invalid command\n"}},
        {"header with two colons", {frame("SEND\nreceipt:1\nquery:recording:state\n")}, {}},
        {"header without a colon", {frame("SEND\nreceipt:1\nquery\n")}, {}},
        {"empty first line", {frame("\nreceipt:1\n")}, {}},
        {"empty receipt", {frame("SEND\nreceipt:\nquery:recording-state\n")}, {}},
        {"no receipt", {frame("SUBSCRIBE\n")}, {}},
        {"later header wins", {frame("SEND\nreceipt:1\nreceipt:2\nquery:recording-state\n")},
         {"RECEIPT\nreceipt-id:2\nrecording-state:ready\n"}},
        {"header kept as it stands", {frame("SEND\nreceipt: x \n")}, {"RECEIPT\nreceipt-id: x \n"}},
        {"unsupported action with a query", {frame("SEND\nreceipt:9\naction:dance\nquery:recording-state\n")},
         {"ERROR\nreceipt-id:9\nmessage: unsupported action\nrecording-state:ready\n"}},
        {"unsupported query", {frame("SEND\nreceipt:2\nquery:weather\n")},
         {"ERROR\nreceipt-id:2\nmessage: unsupported query\n"}},
        {"invalid command", {frame("HELLO\nreceipt:3\n")}, {"ERROR\nreceipt-id:3\nmessage: invalid command\n"}},
        {"command case matters", {frame("connect\nreceipt:3\n")}, {"ERROR\nreceipt-id:3\nmessage: invalid command\n"}},
        {"connect", {frame("CONNECT\nreceipt:c\nprocess-id:" + ownPidBytes() + "\n")}, {"CONNECTED\nreceipt-id:c\n"}},
        {"show-window without a main window", {frame("SEND\nreceipt:5\naction:show-window\nquery:recording-state\n")},
         {"RECEIPT\nreceipt-id:5\nrecording-state:ready\nwindow-handle:0x0\n"}},
        {"action without reply line", {frame("SEND\nreceipt:6\naction:pause-recording\n")}, {"RECEIPT\nreceipt-id:6\n"}},
        {"report of another kind", {frame("SEND\nreceipt:8\nreport:weather\n\n<x/>")}, {"RECEIPT\nreceipt-id:8\n"}},
    };
    // A new client for each case keeps a half-read frame or a closed connection from spoiling the
    // next one.
    for (const auto &c : cases) {
        auto client = connectClient();
        for (const QByteArray &bytes : c.writes) {
            client->send(bytes);
            QTest::qWait(10); // lets each piece arrive on its own
        }
        EXPECT_EQ(repliesBeforeSentinel(*client), c.replies) << c.what;
    }
}

TEST_F(ServerTest, ActionsBecomeSignalsWithTheVerifiedProcessId)
{
    const QByteArray pid = ownPidBytes();
    // An id that fails the check does not block the action. start-recording then passes 0, while
    // show-window leaves out selectApplication and still shows the window. The id raised by 2^32
    // would equal the real one if cut to 32 bits (1234 becomes 4294968530), so it must be refused
    // before any narrowing. Action names are case-sensitive: open-faq gives no signal.
    const struct {
        QByteArray headers;
        QStringList signalsExpected;
    } cases[] = {
        {"action:start-recording\nprocess-id:" + pid, {"startRecording(" + pid + ")"}},
        {"action:start-recording\nprocess-id:1", {"startRecording(0)"}},          // forged
        {"action:start-recording\nprocess-id:" + pid + "x", {"startRecording(0)"}}, // not a number
        {"action:start-recording", {"startRecording(0)"}},
        {"action:pause-recording", {"pauseRecording"}},
        {"action:resume-recording", {"resumeRecording"}},
        {"action:stop-recording", {"stopRecording"}},
        {"action:hide-window", {"hideWindow"}},
        {"action:open-website", {"openWebsite"}},
        {"action:open-FAQ", {"openFAQ"}},
        {"action:show-window\nprocess-id:" + pid, {"selectApplication(" + pid + ")", "showWindow"}},
        {"action:show-window\nprocess-id:" + QByteArray::number(qint64(getpid()) + (qint64(1) << 32)), {"showWindow"}},
        {"action:show-window", {"showWindow"}},
        {"action:open-faq", {}},
    };
    // One client serves all cases, so a refused id or an unknown action must not cost it the
    // connection.
    auto client = connectClient();
    for (const auto &c : cases) {
        log->entries.clear();
        client->send(frame("SEND\n" + c.headers + "\n"));
        // Called only for its wait: once the sentinel is answered, the signals of the frame before
        // it are in the log.
        repliesBeforeSentinel(*client);
        EXPECT_EQ(log->entries, c.signalsExpected) << c.headers.constData();
    }
}

TEST_F(ServerTest, ShowWindowReportsTheMainWindowsHandle)
{
    VIDORRA_REQUIRE_DISPLAY();
    QWidget window;
    server->mainWindow = &window;
    // winId() creates the native window if there is none yet, so the handle exists before the
    // request arrives.
    const qint64 handle = qint64(window.winId());
    ASSERT_NE(handle, 0);
    auto client = connectClient();
    client->send(frame("SEND\nreceipt:1\naction:show-window\nprocess-id:" + ownPidBytes() + "\n"));
    // The handle is sent in hexadecimal without padding, so 255 would read 0xff.
    EXPECT_EQ(repliesBeforeSentinel(*client),
              QList<QByteArray>{"RECEIPT\nreceipt-id:1\nwindow-handle:0x" + QByteArray::number(handle, 16) + "\n"});
    // The application is selected before the window is shown, and the log keeps that order.
    EXPECT_EQ(log->entries, (QStringList{"selectApplication(" + ownPidBytes() + ")", "showWindow"}));
}

TEST_F(ServerTest, ConnectDisconnectAndTheClientRecord)
{
    // Points to the server's own record of the client, so it is read only while the connection is
    // open.
    Client *record = nullptr;
    QObject::connect(server.get(), &Server::clientConnected, server.get(), [&](Client *client) { record = client; });
    auto client = connectClient();
    const QByteArray connect = frame("CONNECT\nreceipt:1\nprocess-id:" + ownPidBytes() + "\n");

    // Both frames go out in one write. Each gets its CONNECTED reply, but only the first emits
    // clientConnected, as the log's single entry shows.
    client->send(connect + connect);
    EXPECT_EQ(repliesBeforeSentinel(*client), (QList<QByteArray>{"CONNECTED\nreceipt-id:1\n", "CONNECTED\nreceipt-id:1\n"}));
    EXPECT_EQ(log->entries, QStringList{"clientConnected(pid " + ownPidBytes() + ")"});
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->connected);
    // The CONNECT frame names no product, and the record then carries the process id as its
    // productId.
    EXPECT_EQ(record->productId, qint64(getpid()));
    EXPECT_TRUE(record->appId.isEmpty());

    // DISCONNECT keeps the connection; a new CONNECT connects again, here
    // with a process id that is not the peer's.
    client->send(frame("DISCONNECT\nreceipt:2\n"));
    EXPECT_EQ(repliesBeforeSentinel(*client), QList<QByteArray>{"RECEIPT\nreceipt-id:2\n"});
    EXPECT_FALSE(record->connected);
    client->send(frame("CONNECT\nprocess-id:99999999\n"));
    repliesBeforeSentinel(*client);
    EXPECT_TRUE(record->connected);
    // A process id that is not the peer's is stored as 0 and does not refuse the connection. The
    // record is the same object as before, updated in place.
    EXPECT_EQ(record->processId, 0);
    EXPECT_EQ(record->productId, 0);
    // DISCONNECT and the second CONNECT together added just one entry.
    EXPECT_EQ(log->entries.size(), 2);

    client->socket.disconnectFromServer();
    // Closing the socket is what brings clientDisconnected here, with the id of the latest
    // CONNECT, which was stored as 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->entries.size() == 3; }, 5000));
    EXPECT_EQ(log->entries.last(), QStringLiteral("clientDisconnected(pid 0)"));
}

TEST_F(ServerTest, ClientClosingWithoutConnectIsStillReported)
{
    auto client = connectClient();
    client->send("SEND\nreceipt:1\nquery:rec"); // a partial frame is dropped with it
    // Lets the partial frame reach the server before the connection closes.
    QTest::qWait(20);
    client->socket.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->entries == QStringList{"clientDisconnected(pid 0)"}; }, 5000));
    // The connection's socket is freed, not only closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->findChildren<QLocalSocket *>().isEmpty(); }, 5000));
}

TEST_F(ServerTest, StateChangesReachSubscribersOnly)
{
    auto subscriber = connectClient();
    auto bystander = connectClient();
    subscriber->send(frame("SUBSCRIBE\n"));
    repliesBeforeSentinel(*subscriber);

    // Each slot is called directly, as a recording would drive it. The loop checks the stored
    // state, the message to the subscriber and the silence towards the bystander.
    const struct {
        void (Server::*slot)();
        const char *state;
    } changes[] = {
        {&Server::recordingStarted, "started"}, {&Server::recordingPaused, "paused"},
        {&Server::recordingResumed, "resumed"}, {&Server::recordingStopped, "stopped"},
        {&Server::readyToRecord, "ready"},
    };
    for (const auto &change : changes) {
        (server.get()->*change.slot)();
        EXPECT_EQ(server->recordingState(), QLatin1String(change.state));
        // The message is written to the subscriber before the sentinel is even sent, so it must
        // stand in front of the sentinel's reply.
        EXPECT_EQ(repliesBeforeSentinel(*subscriber),
                  QList<QByteArray>{QByteArray("MESSAGE\nrecording-state:") + change.state + "\n"});
        // The bystander's answered sentinel makes the empty list a real result and not merely a
        // wait that was too short.
        EXPECT_EQ(repliesBeforeSentinel(*bystander), QList<QByteArray>{});
    }

    subscriber->send(frame("UNSUBSCRIBE\n"));
    repliesBeforeSentinel(*subscriber);
    server->recordingStarted();
    EXPECT_EQ(repliesBeforeSentinel(*subscriber), QList<QByteArray>{});
    // The state itself is still answered to a query.
    EXPECT_TRUE(subscriber->framesUntilSentinel().last().endsWith("recording-state:started\n"));
}

// The offset is the wall clock minus the tick counter, in milliseconds, so adding it to a tick
// gives a time since the epoch. It is taken when a recording starts, survives a pause and returns
// to 0 on stop.
TEST_F(ServerTest, EpochOffsetHoldsWhileARecordingRuns)
{
    EXPECT_EQ(server->epochOffset(), 0);
    const qint64 before = QDateTime::currentMSecsSinceEpoch() - qint64(TimeUtils::tickCount64());
    server->recordingStarted();
    const qint64 after = QDateTime::currentMSecsSinceEpoch() - qint64(TimeUtils::tickCount64());
    // The two clocks round to whole milliseconds at different moments. Wall 1000.4 and tick 500.6
    // give 500, but half a millisecond later 1000.9 and 501.1 give 499. Hence the margin of one
    // and the min and max, as "before" may be the larger value.
    EXPECT_GE(server->epochOffset(), qMin(before, after) - 1);
    EXPECT_LE(server->epochOffset(), qMax(before, after) + 1);
    server->recordingPaused();
    EXPECT_NE(server->epochOffset(), 0);
    server->recordingStopped();
    EXPECT_EQ(server->epochOffset(), 0);
}

TEST_F(ServerTest, WaypointReportsCarryTheBodyWhole)
{
    // Larger than any single read, with text beyond ASCII.
    QByteArray xml = "<waypoint category=\"Tools\" name=\"Grüße ✓\">";
    // Grows the body past 3 MiB, so that it has to arrive in many pieces.
    while (xml.size() < 3 * 1024 * 1024)
        xml += "<attribute name=\"a\" value=\"0123456789abcdef\"/>";
    xml += "</waypoint>";
    auto client = connectClient();
    client->send(frame("SEND\nreceipt:7\nreport:waypoint\n\n" + xml));
    // However long a loaded machine takes over it, the server may never let
    // the bytes stand still for as long as the library's write waits.
    QList<QByteArray> replies = client->framesUntilSentinelWhileMoving(IpcNames::pipeWriteTimeoutMs);
    // The emptiness test comes first because last() needs an element.
    ASSERT_TRUE(!replies.isEmpty() && replies.last().contains("receipt-id:sentinel\n")) << "the exchange stood still";
    replies.removeLast();
    EXPECT_EQ(replies, QList<QByteArray>{"RECEIPT\nreceipt-id:7\n"});
    ASSERT_EQ(log->entries.size(), 1);
    // The body is passed on with a line feed at its end that the client did not send, and its
    // UTF-8 is decoded only as a whole, so no character is split between two reads.
    EXPECT_EQ(log->entries.first(), "waypoint(" + QString::fromUtf8(xml) + "\n)");
}

TEST_F(ServerTest, OversizedPartialFrameDropsTheClient)
{
    auto client = connectClient();
    auto other = connectClient();
    // One byte over the limit and no zero byte among them, so the server sees a single frame that
    // never ends.
    client->send(QByteArray(Server::maxPartialFrameBytes + 1, 'x'));
    EXPECT_TRUE(client->waitForClosed(30000));
    EXPECT_EQ(log->entries, QStringList{"clientDisconnected(pid 0)"});
    // The one socket left belongs to the other client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->findChildren<QLocalSocket *>().size() == 1; }, 5000));
    // Others are not affected.
    EXPECT_EQ(other->framesUntilSentinel().size(), 1);
}

TEST_F(ServerTest, PublishesTheEndpoint)
{
    QSettings settings;
    // The path is quoted so that one with spaces remains a single argument in front of -hide.
    EXPECT_EQ(settings.value("IPC/Command").toString(),
              "\"" + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + "\" -hide");
    // The published name has the Windows pipe form, although the server here listens on a socket
    // file.
    EXPECT_EQ(settings.value("IPC/Pipe").toString(), QStringLiteral("\\\\.\\pipe\\com.quorvane.tessaline.control"));
    EXPECT_EQ(settings.value("IPC/PipeEvent").toString(), QStringLiteral("com.quorvane.tessaline.control.event"));
    EXPECT_TRUE(QFile::exists(QSettings().fileName()));
}

TEST_F(ServerTest, ReadyEventFollowsTheListener)
{
    // Opens by name the event that the server has already set, so both sides see the same state.
    NamedEvent event(IpcNames::readyEventName);
    EXPECT_TRUE(event.isSet());
    event.reset(); // a client gave up on a connection attempt
    ASSERT_TRUE(QTest::qWaitFor([&] { return event.isSet(); }, 5000)); // the ready timer sets it again

    // A second server opens the same event instead of failing; it cannot
    // take over the live pipe.
    Server second;
    // The first server still answers on the pipe, so the second must fail without clearing the
    // event or disturbing the first one's clients.
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(connectClient()->framesUntilSentinel().size(), 1);

    server->close();
    EXPECT_FALSE(event.isSet());
    // Longer than the one-second spacing of the ready timer, so a timer still running would have
    // set the event by now.
    QTest::qWait(1500);
    EXPECT_FALSE(event.isSet()); // the timer no longer sets it
    EXPECT_FALSE(QFile::exists(QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName))));
    // Closing is not final: the same server can listen again and sets the event anew.
    EXPECT_TRUE(server->listen());
    EXPECT_TRUE(event.isSet());
}

TEST_F(ServerTest, AReadyEventResetAgainAndAgainIsSetAtMostOnceASecond)
{
    // A client that keeps failing to connect resets the event each time it
    // sees it set; the recorder sets it again, but never in a tight loop.
    NamedEvent event(IpcNames::readyEventName);
    ASSERT_TRUE(event.isSet());
    QElapsedTimer clock;
    clock.start();
    int sets = 0;
    // In 3.5 seconds the event can be seen set at 0, 1, 2 and 3 seconds, four times at most, which
    // is the upper bound 1 + 3500 / 1000. The lower bound of 2 leaves room for a slow machine but
    // still requires the timer to have fired.
    while (!clock.hasExpired(3500)) {
        if (event.isSet()) {
            ++sets;
            event.reset();
        }
        // The wait also runs the event loop, without which the server's timer could not fire.
        QTest::qWait(5);
    }
    // The first was set by listen(); each later one a second after the last.
    EXPECT_GE(sets, 2);
    EXPECT_LE(sets, 1 + int(clock.elapsed() / 1000));
}

TEST_F(ServerTest, LeftoverSocketFileIsReplaced)
{
    const QString path = QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName));
    const QByteArray nativePath = QFile::encodeName(path);
    // The folder must stay the last case: nothing removes it, and the next round would fail the
    // check that the path is free.
    const struct {
        const char *what;
        std::function<void()> plant;
        bool listens;
    } cases[] = {
        {"socket of a recorder that died",
         [&] {
             // Bound and closed without removing the file, as after a crash.
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             // Zeroed first, so that the copied path is followed by a terminating zero.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::memcpy(address.sun_path, nativePath.constData(), size_t(nativePath.size()));
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
             ::close(fd);
         },
         true},
        {"plain file", [&] { ASSERT_TRUE(TestSupport::writeFile(path, "x")); }, true},
        {"folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, false},
    };
    for (const auto &c : cases) {
        // The old server has to go before the planting, as its live socket still occupies the
        // path.
        server.reset();
        ASSERT_FALSE(QFile::exists(path)) << c.what;
        c.plant();
        server = std::make_unique<Server>();
        EXPECT_EQ(server->listen(), c.listens) << c.what;
        if (c.listens)
            EXPECT_EQ(connectClient()->framesUntilSentinel().size(), 1) << c.what;
        else
            EXPECT_TRUE(QFileInfo(path).isDir()) << c.what;
    }
}

TEST_F(ServerTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    // Let the other user reach the socket, so that only the server's own
    // check stands in the way.
    const QString path = QString::fromStdString(IpcNames::pipeSocketPath(IpcNames::controlPipeName));
    // Search permission alone lets the other user pass through the directory without listing it.
    // Connecting to the socket also needs write permission on the socket file, which the next call
    // grants.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0777), 0);
    const QByteArray nativePath = QFile::encodeName(path);
    const QByteArray request = frame("CONNECT\nreceipt:1\nprocess-id:0\n");

    // The child only makes system calls: 0 when the server closed the
    // connection without a word, 1 when it answered, 2 and up on set-up errors.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because after setuid() the process no longer has the right
        // to change it. Failures leave through _exit(), which skips the destructors and exit
        // handlers copied from the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, nativePath.constData(), size_t(nativePath.size()));
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            _exit(3);
        (void)!::write(fd, request.constData(), size_t(request.size()));
        char reply[64];
        // A closed connection reads as 0 and a reset one as -1; both count as no answer.
        _exit(::read(fd, reply, sizeof reply) > 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    // A blocking wait would stop the event loop, and with it the server that the child is waiting
    // for. If the child does not end within about ten seconds, status keeps its -1, which
    // WIFEXITED rejects.
    for (int i = 0; i < 1000 && waitpid(child, &status, WNOHANG) == 0; ++i)
        QTest::qWait(10); // serves the connection meanwhile
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused peer leaves no trace in the signals, not even clientDisconnected, although its
    // socket is freed.
    EXPECT_TRUE(log->entries.isEmpty()) << log->entries.join(", ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->findChildren<QLocalSocket *>().isEmpty(); }, 5000));
    // The recorder's own user is still served.
    ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    EXPECT_EQ(connectClient()->framesUntilSentinel().size(), 1);
}

} // namespace
