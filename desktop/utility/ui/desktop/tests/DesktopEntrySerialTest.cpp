// The real recorder's desktop entry: written when it starts, valid
// for desktop-file-validate, and its two actions, run as written, hide and
// stop the running recorder. Once on a desktop with a tray host and once on
// one without, where nothing may fail either.
#include "testsupport/TestSupport.h"
#include "ui/tests/support/RunShRecorder.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    for (int waited = 0; waited < timeoutMs && !condition(); waited += 50)
        QTest::qWait(50);
    return condition();
}

QString entryPath()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/vidorra.desktop");
}

// The value of a key in a group of the entry (QSettings would take ";" for
// the start of a comment).
QString entryValue(const QString &group, const QString &key)
{
    QString current;
    for (const QString &line : QString::fromUtf8(TestSupport::readFile(entryPath())).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            current = line.mid(1, line.size() - 2);
        else if (current == group && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

// The Exec line of a group, split as a launcher would (no quoting is needed
// for the build's own path).
QStringList execOf(const QString &group)
{
    return entryValue(group, QStringLiteral("Exec")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

quint64 storedHandle()
{
    QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
    settings.sync();
    return settings.value(QStringLiteral("mainWindowHandle"), 0).toULongLong();
}

// "IsViewable" or "IsUnMapped" from xwininfo, on the recorder's display.
QString mapState(const RunShRecorder &recorder, quint64 window)
{
    QProcess info;
    info.setProcessEnvironment(recorder.displayEnvironment());
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    info.waitForFinished(30000);
    for (const QByteArray &line : info.readAllStandardOutput().split('\n')) {
        if (line.contains("Map State:"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QString();
}

int runOnDisplay(const RunShRecorder &recorder, QStringList command)
{
    QProcess process;
    process.setProcessEnvironment(recorder.displayEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

TEST(DesktopEntrySerialTest, ActionsHideAndStopTheRunningRecorder)
{
    for (const bool withTray : {true, false}) {
        SCOPED_TRACE(withTray ? "with a tray host" : "without a tray host");
        QFile::remove(entryPath());
        {
            QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
            settings.remove(QStringLiteral("mainWindowHandle"));
        }
        if (withTray)
            qunsetenv("VIDORRA_TEST_NO_TRAY");
        else
            qputenv("VIDORRA_TEST_NO_TRAY", "1");
        RunShRecorder recorder(QStringLiteral(VIDORRA_PROGRAM), QStringLiteral(VIDORRA_SOURCE_DIR));
        ASSERT_TRUE(recorder.start());
        ASSERT_TRUE(waitUntil([&] { return storedHandle() != 0 && QFile::exists(entryPath()); }))
            << "the shown window writes its entry";
        const quint64 window = storedHandle();
        ASSERT_TRUE(waitUntil([&] { return mapState(recorder, window) == QLatin1String("IsViewable"); }));

        QByteArray output;
        EXPECT_EQ(TestSupport::runProgram(QStringLiteral("desktop-file-validate"), {entryPath()}, &output), 0)
            << output.constData();

        EXPECT_EQ(entryValue(QStringLiteral("Desktop Entry"), QStringLiteral("Actions")), QStringLiteral("Hide;Exit;"));
        const QStringList hide = execOf(QStringLiteral("Desktop Action Hide"));
        const QStringList exit = execOf(QStringLiteral("Desktop Action Exit"));
        EXPECT_EQ(hide, (QStringList{QStringLiteral(VIDORRA_PROGRAM), QStringLiteral("-hideother")}));
        EXPECT_EQ(exit, (QStringList{QStringLiteral(VIDORRA_PROGRAM), QStringLiteral("-stop")}));

        EXPECT_EQ(runOnDisplay(recorder, hide), 0);
        EXPECT_TRUE(waitUntil([&] { return mapState(recorder, window) == QLatin1String("IsUnMapped"); }));
        EXPECT_EQ(recorder.process().state(), QProcess::Running);

        EXPECT_EQ(runOnDisplay(recorder, exit), 0);
        EXPECT_TRUE(recorder.process().waitForFinished(60000)) << "the recorder ends";
        EXPECT_EQ(recorder.process().exitCode(), 0);
    }
    qunsetenv("VIDORRA_TEST_NO_TRAY");
}

// A recorder only ever started hidden (as the library starts it) never maps
// its window, and has its entry all the same; the entry's Exit ends it.
TEST(DesktopEntrySerialTest, AHiddenStartWritesTheEntryToo)
{
    QFile::remove(entryPath());
    {
        QSettings settings(QStringLiteral("Quorvane"), QStringLiteral("Vidorra"));
        settings.remove(QStringLiteral("mainWindowHandle"));
    }
    RunShRecorder recorder(QStringLiteral(VIDORRA_PROGRAM), QStringLiteral(VIDORRA_SOURCE_DIR));
    recorder.setArguments({QStringLiteral("-hide")});
    ASSERT_TRUE(recorder.start());
    ASSERT_TRUE(waitUntil([&] { return storedHandle() != 0 && QFile::exists(entryPath()); }))
        << "the hidden recorder writes its entry";
    EXPECT_EQ(mapState(recorder, storedHandle()), QStringLiteral("IsUnMapped"));

    EXPECT_EQ(runOnDisplay(recorder, execOf(QStringLiteral("Desktop Action Exit"))), 0);
    EXPECT_TRUE(recorder.process().waitForFinished(60000)) << "the recorder ends";
    EXPECT_EQ(recorder.process().exitCode(), 0);
}
