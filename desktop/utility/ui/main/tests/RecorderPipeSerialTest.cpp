// The recorder program started the way ./run.sh starts it (installed with
// scripts/install-local, on a private display that lives as long as the
// recorder), reached by a pipe client over its real socket, and stopped by a
// later start that has the display but not the recorder.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "waypoints/tests/support/PipeTestClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;
const QString buildDir = QStringLiteral(VIDORRA_BUILD_DIR);

QByteArray frame(const QByteArray &text)
{
    return text + '\0';
}

// Connects once the recorder listens; it starts a display first.
bool connectWithin(PipeTestClient &client, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (client.connectToServer(500))
            return true;
        client.socket.abort();
        QTest::qWait(200);
    }
    return false;
}

QStringList logLines()
{
    const QString path = RecorderState::logPath();
    return QString::fromUtf8(TestSupport::readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool hasLine(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.endsWith(text))
            return true;
    return false;
}

} // namespace

TEST(RecorderPipeSerialTest, PipeClientReachesTheRecorderStartedAsRunShStartsIt)
{
    VIDORRA_REQUIRE_DISPLAY();

    // The install step: the library's start command and the product library.
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedChannels);
    install.start(sourceDir + QStringLiteral("/scripts/install-local"), {buildDir});
    ASSERT_TRUE(install.waitForFinished(30000));
    ASSERT_EQ(install.exitCode(), 0);

    // Started without a display, as from a plain shell: the environment
    // script gives it a private one, whose name a later start reads.
    RunShRecorder recorder(program, sourceDir);
    ASSERT_TRUE(recorder.start());

    PipeTestClient client;
    ASSERT_TRUE(connectWithin(client, 60000)) << "the recorder listens on its pipe";
    const QByteArray pid = QByteArray::number(qint64(getpid()));
    client.send(frame("CONNECT\nreceipt:1\nprocess-id:" + pid + "\n"));
    EXPECT_EQ(client.nextFrame(), QByteArray("CONNECTED\nreceipt-id:1\n"));
    client.send(frame("SUBSCRIBE\n"));
    client.send(frame("SEND\nreceipt:2\nquery:recording-state\n"));
    EXPECT_EQ(client.nextFrame(), QByteArray("RECEIPT\nreceipt-id:2\nrecording-state:ready\n"));

    const QByteArray actions[] = {"start-recording", "pause-recording", "resume-recording", "stop-recording"};
    int receipt = 10;
    for (const QByteArray &action : actions) {
        const QByteArray id = QByteArray::number(receipt++);
        client.send(frame("SEND\nreceipt:" + id + "\naction:" + action + "\nprocess-id:" + pid + "\n"));
        EXPECT_EQ(client.nextFrame(), "RECEIPT\nreceipt-id:" + id + "\n") << action.constData();
    }

    // The command a client starts the recorder with is the one the recorder
    // publishes itself.
    QSettings recorderSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    QSettings librarySettings(QStringLiteral("Quorvane"), QStringLiteral("Tessaline"));
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" -hide");
    EXPECT_EQ(recorderSettings.value(QStringLiteral("IPC/Command")).toString(), command);
    EXPECT_EQ(librarySettings.value(QStringLiteral("IPC/Command")).toString(), command);

    // The stopping start has only the private display, which goes away with
    // the recorder while the stopper still watches the window.
    QProcess stopper;
    ASSERT_TRUE(recorder.startStopper(stopper));
    ASSERT_TRUE(stopper.waitForFinished(30000));
    EXPECT_EQ(stopper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(stopper.exitCode(), 0) << "the display ending with the recorder is the stop succeeding";

    ASSERT_TRUE(recorder.process().waitForFinished(20000));
    EXPECT_EQ(recorder.process().exitCode(), 0);
    EXPECT_TRUE(client.waitForClosed());

    const QStringList log = logLines();
    EXPECT_TRUE(hasLine(log, QStringLiteral("Request: start recording (process %1)").arg(QString::fromLatin1(pid))))
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(hasLine(log, QStringLiteral("Request: pause recording")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("Request: resume recording")));
    EXPECT_TRUE(hasLine(log, QStringLiteral("Request: stop recording (code 400)")));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("Exiting Vidorra Utility.")));
}

// Without a private runtime folder of the session, the pipe's folder is one
// of the user's in the shared temporary folder, whose name anyone may make
// first. Such a folder is not used, and it keeps neither the recorder from
// starting nor a client of the same environment from reaching it.
TEST(RecorderPipeSerialTest, AFolderPlantedUnderThePipesFolderNameKeepsNoClientFromTheRecorder)
{
    VIDORRA_REQUIRE_DISPLAY();
    QTemporaryDir shared;
    QTemporaryDir cache;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(shared.isValid() && cache.isValid() && elsewhere.isValid());
    ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QByteArray planted = QFile::encodeName(shared.filePath(QStringLiteral("tessaline-%1").arg(geteuid())));
    // Another user's folder where the test may hand one over; a link to a
    // folder elsewhere, which anyone may make, otherwise.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir(planted.constData(), 0777), 0);
        ASSERT_EQ(chown(planted.constData(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(symlink(QFile::encodeName(elsewhere.path()).constData(), planted.constData()), 0);
    }

    // The recorder's environment and this client's: no runtime folder of
    // the session, the shared temporary folder, a cache folder of their own.
    const struct {
        const char *name;
        QByteArray value;
    } variables[] = {
        {"XDG_RUNTIME_DIR", QByteArray()},
        {"TMPDIR", QFile::encodeName(shared.path())},
        {"XDG_CACHE_HOME", QFile::encodeName(cache.path())},
    };
    RunShRecorder recorder(program, sourceDir);
    recorder.setArguments({QStringLiteral("-hide")});
    for (const auto &variable : variables)
        recorder.setEnvironmentValue(QLatin1String(variable.name), QString::fromLocal8Bit(variable.value));
    QList<std::pair<const char *, std::optional<QByteArray>>> saved;
    for (const auto &variable : variables) {
        saved.append({variable.name, qEnvironmentVariableIsSet(variable.name)
                                         ? std::optional<QByteArray>(qgetenv(variable.name))
                                         : std::nullopt});
        qputenv(variable.name, variable.value);
    }
    const auto restore = qScopeGuard([&saved] {
        for (const auto &[name, value] : saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    });
    ASSERT_TRUE(recorder.start());

    PipeTestClient client;
    ASSERT_TRUE(connectWithin(client, 60000)) << "the recorder listens on its pipe";
    client.send(frame("CONNECT\nreceipt:1\nprocess-id:" + QByteArray::number(qint64(getpid())) + "\n"));
    EXPECT_EQ(client.nextFrame(), QByteArray("CONNECTED\nreceipt-id:1\n"));
    EXPECT_TRUE(client.socket.fullServerName().startsWith(cache.path() + QLatin1Char('/')))
        << client.socket.fullServerName().toStdString();
    struct stat info {};
    ASSERT_EQ(lstat(planted.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid() == 0 ? 65534u : geteuid()) << "the planted one is left as it was";
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    EXPECT_TRUE(recorder.stop()) << "-stop finds the recorder in the same folder";
    EXPECT_EQ(recorder.process().exitCode(), 0);
}
