// The README's examples, run as the README tells a new user to run them:
// each block runs in bash from the source folder, with $B naming this build.
// A recorder started as ./run.sh starts it (a private display and runtime
// folder of its own) records a terminal; the program on the capture-event
// library and the program that speaks the pipe itself, started from a shell
// that has neither, find it through the README's line and their waypoints
// are in the recording's waypoint file. GetNivo64's example prints the
// product value it was set up with.
#include "testsupport/ReadmeExample.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/LocalHttp.h"
#include "ui/tests/support/RecorderSettings.h"
#include "ui/tests/support/RecordingCheck.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"
#include "ui/tests/support/TargetTerminal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using RecorderUnderTest::program;
using RecorderUnderTest::sourceDir;
const QString buildDir = QStringLiteral(VIDORRA_BUILD_DIR);

struct ExampleRun
{
    int exitCode = -1;
    QString output;
};

// The commands in bash, from the source folder, with the environment given
// and $B this build; standard error goes with the output.
ExampleRun runExample(const QString &commands, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("B"), buildDir);
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(sourceDir);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), commands});
    ExampleRun run;
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished();
    } else if (shell.exitStatus() == QProcess::NormalExit) {
        run.exitCode = shell.exitCode();
    }
    run.output = QString::fromUtf8(shell.readAll());
    return run;
}

// The values of the "attribute" elements of the file's client waypoints.
QStringList waypointAttributeValues(const QString &path)
{
    QXmlStreamReader reader(TestSupport::readFile(path));
    QStringList values;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("attribute"))
            values << reader.attributes().value(QStringLiteral("value")).toString();
    return values;
}

} // namespace

TEST(ExampleProgramsSerialTest, TheLibraryAndThePipeExamplesSendWaypointsToTheRunningRecorder)
{
    const RecorderState::LogOnFailure logOnFailure;
    ASSERT_TRUE(TestSupport::hasDisplay()) << "needs an X display (run via test.sh)";
    for (const char *tool : {"curl", "xterm", "xdotool", "openbox"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) << tool << " is not installed";
    const QString libraryExample = TestSupport::readmeExample(QStringLiteral("send-waypoint"));
    const QString pipeExample = TestSupport::readmeExample(QStringLiteral("pipe-waypoint"));
    ASSERT_FALSE(libraryExample.isEmpty());
    ASSERT_FALSE(pipeExample.isEmpty());

    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    quint16 port = 0;
    ASSERT_NO_FATAL_FAILURE(RecorderSettings::writeForRecording(data.path(), port));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const auto request = [&](const char *action) {
        return LocalHttp::curl({base + QStringLiteral("/record/") + QLatin1String(action) + QStringLiteral("?appid=t")});
    };

    RunShRecorder recorder(program, sourceDir);
    recorder.useWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("ready"), 90000)) << RecorderState::current(port).toStdString();
    TargetTerminal terminal(recorder);
    ASSERT_TRUE(terminal.start(base)) << terminal.error().toStdString();
    ASSERT_TRUE(terminal.activate());

    const QStringList before = RecordingCheck::sessionFolders(data.path());
    QElapsedTimer recorded;
    ASSERT_TRUE(request("start").startsWith("200"));
    ASSERT_TRUE(RecorderState::waitFor(port, QStringLiteral("started")));
    recorded.start();

    // A shell of the user's own, elsewhere: the recorder's private display
    // and runtime folder are not its own. The display names the recorder
    // among others of this user that may run beside it.
    QProcessEnvironment shell = QProcessEnvironment::systemEnvironment();
    shell.insert(QStringLiteral("DISPLAY"), recorder.display());
    const ExampleRun library = runExample(libraryExample, shell);
    EXPECT_EQ(library.exitCode, 0) << library.output.toStdString();
    EXPECT_TRUE(library.output.contains(QStringLiteral("sent waypoint Hello from the library")))
        << library.output.toStdString();
    const ExampleRun pipeRun = runExample(pipeExample, shell);
    EXPECT_EQ(pipeRun.exitCode, 0) << pipeRun.output.toStdString();
    EXPECT_TRUE(pipeRun.output.contains(QStringLiteral("< RECEIPT\n< receipt-id:3\n"))) << pipeRun.output.toStdString();

    // Kept: longer than the shortest recording the recorder keeps.
    QTest::qWait(int(std::max<qint64>(0, 7000 - recorded.elapsed())));
    ASSERT_TRUE(request("stop").startsWith("200"));
    ASSERT_TRUE(RecorderState::waitForEnd(recorder, port));
    const QString folder = RecordingCheck::newSessionFolder(data.path(), before);
    ASSERT_FALSE(folder.isEmpty());
    const QStringList values = waypointAttributeValues(QDir(folder).filePath(QStringLiteral("waypoints_capture.xml")));
    EXPECT_TRUE(values.contains(QStringLiteral("Hello from the library"))) << values.join(u'|').toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("Hello over the pipe"))) << values.join(u'|').toStdString();
}

TEST(ExampleProgramsSerialTest, GetNivo64ExamplePrintsTheValueItWasSetUpWith)
{
    const QString example = TestSupport::readmeExample(QStringLiteral("getnivo64"));
    ASSERT_FALSE(example.isEmpty());
    const ExampleRun run = runExample(example, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("<ProductLine value=\"Example Line\"/>"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.trimmed().endsWith(QStringLiteral("(exit code 0)"))) << run.output.toStdString();
}
