// ./run.sh with -stop, as a user types it from a plain shell (no display):
// it speaks to the recorder that an earlier ./run.sh started, or says that
// none runs, without installing, building or starting a desktop of its own.
// It runs here from a copy of the tree that holds a built program and no
// sources: a build or a configure run would fail there.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;

// A tree with run.sh, its scripts and this build's program where ./run.sh
// builds it; nothing to build it from.
class BuiltTree
{
public:
    BuiltTree()
    {
        const QDir root(tree.path());
        ok = tree.isValid() && temporary.isValid()
            && QFile::copy(sourceDir + QStringLiteral("/run.sh"), root.filePath(QStringLiteral("run.sh")))
            && QFile::link(sourceDir + QStringLiteral("/scripts"), root.filePath(QStringLiteral("scripts")))
            && root.mkpath(QStringLiteral("build/release/desktop/utility"))
            && QFile::link(program, root.filePath(QStringLiteral("build/release/desktop/utility/Vidorra")));
    }

    bool isValid() const { return ok; }
    // What the build folder holds besides the program: a configure or build
    // run leaves its files there.
    QStringList buildFiles() const
    {
        QDir build(QDir(tree.path()).filePath(QStringLiteral("build/release")));
        return build.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The files that tell later starts of run.sh its private display and
    // runtime folder (in the temporary folder it is given).
    QString displayFile() const { return temporary.filePath(QStringLiteral("vidorra-run-display-%1").arg(getuid())); }
    QString runtimeFile() const { return temporary.filePath(QStringLiteral("vidorra-run-runtime-%1").arg(getuid())); }

    // Runs ./run.sh with the arguments from a shell without a display; false
    // when it did not end within the time-out.
    bool run(const QStringList &arguments, QByteArray &output, QByteArray &errors, int &exitCode, qint64 &ms)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        script.setProcessEnvironment(environment);
        QElapsedTimer elapsed;
        elapsed.start();
        script.start(QDir(tree.path()).filePath(QStringLiteral("run.sh")), arguments);
        if (!script.waitForFinished(120000)) {
            script.kill();
            script.waitForFinished();
            return false;
        }
        ms = elapsed.elapsed();
        output = script.readAllStandardOutput();
        errors = script.readAllStandardError();
        exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
        return true;
    }

private:
    QTemporaryDir tree;
    QTemporaryDir temporary;
    bool ok = false;
};

// The environment variable of a running process.
QString environmentValue(qint64 pid, const QByteArray &name)
{
    const QList<QByteArray> entries = TestSupport::readFile(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
    for (const QByteArray &entry : entries)
        if (entry.startsWith(name + '='))
            return QString::fromLocal8Bit(entry.mid(name.size() + 1));
    return QString();
}

} // namespace

// Without a recorder (and so without its private display) -stop says so at
// once; before, it built the program and started a private Xvfb and sound
// server only to find no recorder there (two minutes on a busy machine).
TEST(RunShSerialTest, StopWithoutARecorderSaysSoAtOnceWithoutBuildingOrADesktop)
{
    for (const QStringList &arguments : {QStringList{QStringLiteral("-stop")},
                                         QStringList{QStringLiteral("-hide"), QStringLiteral("-STOP")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        BuiltTree tree;
        ASSERT_TRUE(tree.isValid());
        QByteArray output, errors;
        int exitCode = -1;
        qint64 ms = 0;
        ASSERT_TRUE(tree.run(arguments, output, errors, exitCode, ms));
        EXPECT_EQ(exitCode, 0) << errors.constData();
        EXPECT_EQ(output.toStdString(), "Vidorra -stop: no recorder was running.\n") << errors.constData();
        EXPECT_FALSE(errors.contains("test-env")) << errors.constData();
        EXPECT_EQ(tree.buildFiles(), QStringList{QStringLiteral("desktop")});
        // A handful of shell commands; a private desktop takes far longer.
        EXPECT_LT(ms, 15000);
    }
}

// The recorder that an earlier ./run.sh started on its private display
// (named in the files that run.sh leaves for later starts) is ended by
// ./run.sh -stop from a plain shell, through that display, with the program
// as built.
TEST(RunShSerialTest, StopEndsTheRecorderOnTheEarlierRunsPrivateDisplayWithoutBuilding)
{
    VIDORRA_REQUIRE_DISPLAY();
    BuiltTree tree;
    ASSERT_TRUE(tree.isValid());
    RunShRecorder recorder(program, sourceDir);
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.programPid() != 0 && !recorder.display().isEmpty(); },
                                       60000));
    // Up once its window shows.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            return recorder.runOnDisplay(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QStringLiteral("^Vidorra$")},
                                         nullptr, 10000);
        },
        60000));
    // As run.sh notes them: the display with its Xvfb's process, and the
    // runtime folder of the recorder's session.
    const QString display = recorder.display();
    const QByteArray server =
        TestSupport::readFile(QStringLiteral("/tmp/.X%1-lock").arg(display.mid(1))).trimmed();
    ASSERT_FALSE(server.isEmpty());
    ASSERT_TRUE(TestSupport::writeFile(tree.displayFile(), display.toUtf8() + ' ' + server + '\n'));
    ASSERT_TRUE(TestSupport::writeFile(
        tree.runtimeFile(), environmentValue(recorder.programPid(), "XDG_RUNTIME_DIR").toUtf8() + '\n'));

    QByteArray output, errors;
    int exitCode = -1;
    qint64 ms = 0;
    ASSERT_TRUE(tree.run({QStringLiteral("-stop")}, output, errors, exitCode, ms));
    EXPECT_EQ(exitCode, 0) << errors.constData();
    EXPECT_EQ(output.toStdString(), "Vidorra -stop: the running recorder has ended.\n") << errors.constData();
    EXPECT_FALSE(errors.contains("test-env")) << errors.constData();
    EXPECT_EQ(tree.buildFiles(), QStringList{QStringLiteral("desktop")});
    EXPECT_TRUE(recorder.process().waitForFinished(30000));
}
