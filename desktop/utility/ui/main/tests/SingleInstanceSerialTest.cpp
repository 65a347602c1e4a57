// Starts the real recorder program under the test display, the way a user's
// second start reaches the first.
#include "core/Preferences.h"
#include "core/WindowSystemResources.h"
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RecorderState.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using RecorderUnderTest::program;

quint64 storedHandle()
{
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.sync(); // pick up what the other process wrote
    return settings.value(QStringLiteral("mainWindowHandle"), 0).toULongLong();
}

void storeHandle(quint64 handle)
{
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.setValue(QStringLiteral("mainWindowHandle"), handle);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 20)
        QTest::qWait(20);
    return condition();
}

bool visible(quint64 handle)
{
    return WindowSystemResources::isVisible(WindowSystemResources::WindowHandle(handle));
}

// A start that is expected to end by itself; its exit code, -1 when it hangs
// or crashes.
int runStart(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The start that becomes the running instance; returns once its handle is
// stored and names a live window.
std::unique_ptr<QProcess> startInstance(const QStringList &arguments, quint64 previousHandle = 0)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] {
        const quint64 handle = storedHandle();
        return handle != 0 && handle != previousHandle
            && WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle));
    })) << "the instance stores its live window";
    return process;
}

void stopInstance(QProcess &process)
{
    EXPECT_EQ(runStart({QStringLiteral("-stop")}), 0);
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(storedHandle(), 0u) << "a clean exit removes the handle";
}

class SingleInstanceSerialTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestSupport::hasDisplay())
            GTEST_SKIP() << "needs an X display (run via test.sh)";
        storeHandle(0);
    }
};

} // namespace

TEST_F(SingleInstanceSerialTest, LaterStartsShowHideAndStopTheFirst)
{
    auto first = startInstance({QStringLiteral("-hide")});
    const quint64 handle = storedHandle();
    QTest::qWait(300);
    EXPECT_FALSE(visible(handle)) << "started with -hide";

    EXPECT_EQ(runStart({}), 0);
    EXPECT_TRUE(waitUntil([&] { return visible(handle); })) << "a plain start shows the first";

    EXPECT_EQ(runStart({QStringLiteral("-HIDE")}), 0);
    QTest::qWait(300);
    EXPECT_TRUE(visible(handle)) << "-hide alone posts nothing";

    EXPECT_EQ(runStart({QStringLiteral("-hide"), QStringLiteral("-hideother")}), 0);
    EXPECT_TRUE(waitUntil([&] { return !visible(handle); })) << "-hideother hides the first";

    EXPECT_EQ(storedHandle(), handle) << "forwarding starts never become the running instance";
    EXPECT_EQ(first->state(), QProcess::Running);

    stopInstance(*first);
    EXPECT_FALSE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(handle)));

    const QStringList log = QString::fromUtf8(TestSupport::readFile(RecorderState::logPath()))
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(log.size(), 3);
    EXPECT_TRUE(log.first().contains(QStringLiteral("Starting Vidorra Utility on "))) << log.first().toStdString();
    EXPECT_TRUE(log.first().contains(QStringLiteral(". Version 3.6 (Vidorra Recorder), build ")));
    EXPECT_TRUE(log[1].contains(QStringLiteral("Using data path: ")));
    EXPECT_TRUE(log.last().endsWith(QStringLiteral("Exiting Vidorra Utility."))) << log.last().toStdString();
}

TEST_F(SingleInstanceSerialTest, TheRunningProgramShowsItsIconFromTheResourceBundle)
{
    // The window's icon comes from the program's own resource bundle, in
    // every size the bundle holds.
    auto instance = startInstance({});
    const quint64 handle = storedHandle();
    QByteArray icons;
    EXPECT_TRUE(waitUntil([&] {
        TestSupport::runProgram(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), QString::number(handle), QStringLiteral("_NET_WM_ICON")}, &icons);
        return icons.contains("Icon (");
    })) << icons.left(200).constData();
    for (const char *size : {"(16 x 16)", "(32 x 32)", "(64 x 64)", "(128 x 128)"})
        EXPECT_TRUE(icons.contains(size)) << size;
    stopInstance(*instance);
}

TEST_F(SingleInstanceSerialTest, StaleHandleLetsTheNewStartRun)
{
    quint64 stale = 0;
    {
        QWidget gone;
        stale = quint64(gone.winId());
    }
    QTest::qWait(100);
    storeHandle(stale);
    ASSERT_FALSE(WindowSystemResources::isLiveWindow(WindowSystemResources::WindowHandle(stale)));

    // -hideother without a running instance starts one and shows it.
    auto instance = startInstance({QStringLiteral("-hideother")}, stale);
    const quint64 handle = storedHandle();
    EXPECT_TRUE(waitUntil([&] { return visible(handle); }));
    stopInstance(*instance);
}

TEST_F(SingleInstanceSerialTest, StopWithoutAnInstanceStartsNothing)
{
    EXPECT_EQ(runStart({QStringLiteral("-stop")}), 0);
    EXPECT_EQ(storedHandle(), 0u);
    EXPECT_EQ(runStart({QStringLiteral("-Stop"), QStringLiteral("-hide")}), 0);
    EXPECT_EQ(storedHandle(), 0u);
}

// A data folder chosen in the preferences that cannot be created (a plain
// file stands where a folder of its path would be): the log names it as the
// folder in use, and at start-up the tray message says that it cannot be
// created, with its path, instead of blaming the space.
TEST_F(SingleInstanceSerialTest, ADataFolderThatCannotBeCreatedIsNamedFromTheStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString blocker = dir.filePath(QStringLiteral("a file"));
    ASSERT_TRUE(TestSupport::writeFile(blocker, "x"));
    const QString folder = QDir(blocker).filePath(QStringLiteral("Recordings"));
    Preferences().setLocalDataPath(folder);
    const auto restore = qScopeGuard(
        [] { QSettings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra")).remove(QStringLiteral("1.0/Options/localDataPath")); });
    const QString logPath = RecorderState::logPath();
    // The log of the last start (a start may begin the file anew).
    const auto logSince = [&] {
        const QString log = QString::fromUtf8(TestSupport::readFile(logPath));
        const qsizetype start = log.lastIndexOf(QStringLiteral("Starting Vidorra Utility"));
        return start < 0 ? QString() : log.mid(start);
    };

    auto instance = startInstance({QStringLiteral("-hide")});
    EXPECT_TRUE(waitUntil([&] { return logSince().contains(QStringLiteral("Tray message: ")); }, 30000));
    stopInstance(*instance);

    const QString log = logSince();
    EXPECT_TRUE(log.contains(QStringLiteral("Using data path: ") + folder + QLatin1Char('\n'))) << log.toStdString();
    QString trayMessage;
    for (const QString &line : log.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("Tray message: ")))
            trayMessage = line;
    EXPECT_TRUE(trayMessage.contains(QStringLiteral("cannot be created"))) << trayMessage.toStdString();
    EXPECT_TRUE(trayMessage.contains(folder)) << trayMessage.toStdString();
    EXPECT_FALSE(trayMessage.contains(QStringLiteral("no recording space"))) << trayMessage.toStdString();
}
