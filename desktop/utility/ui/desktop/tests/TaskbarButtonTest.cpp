// The taskbar button's desktop entry, checked with desktop-file-validate and
// read back with the Exec quoting rules, and its launcher-entry progress as a
// listener on a private session bus sees it.
#include "ui/desktop/TaskbarButton.h"

#include "platform/WindowMessage.h"
#include "testsupport/LauncherEntryMonitor.h"
#include "testsupport/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The entry as groups of keys, read the way launchers read it.
QMap<QString, QMap<QString, QString>> readEntry(const QString &path)
{
    // Keys are filed under the latest group header. The first "=" divides a line, so a value may
    // contain more of them; lines without one, or starting with one, are skipped, and a repeated
    // key keeps its last value.
    QMap<QString, QMap<QString, QString>> groups;
    QString group;
    for (const QString &line : QString::fromUtf8(TestSupport::readFile(path)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype equals = line.indexOf(QLatin1Char('=')); equals > 0)
            groups[group][line.left(equals)] = line.mid(equals + 1);
    }
    return groups;
}

// An Exec value back to the program's arguments: the string escapes, then
// the quoting, then "%%".
QStringList execArguments(const QString &value)
{
    // First pass, over the whole value, before any quote is looked at. A backslash in the path is
    // stored as four: this pass makes two of them, and the quoting pass below makes one. A dollar
    // sign stored behind two backslashes keeps one here and none after the next pass.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            // An escape other than s, n or t stands for the character itself, which covers the
            // doubled backslash.
            unescaped += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    // any records that a quote was seen, so that an argument written as "" counts as an empty
    // argument instead of vanishing.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar character = unescaped[i];
        // A backslash escapes inside quotes; outside them it is kept as an ordinary character.
        if (quoted && character == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (character == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && character == u' ') {
            // Nothing is added between two adjacent spaces, so a run of them separates like a
            // single one.
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += character;
        }
    }
    // The last argument has no space after it to end it.
    if (any || !current.isEmpty())
        arguments << current;
    // Done after splitting, on finished arguments: 100%% becomes 100%.
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper alone, and
// the calling test goes on.
void expectValid(const QString &path)
{
    QByteArray output;
    QProcess validate;
    // Merged so that the validator's messages appear in the failure text whichever stream they
    // were written to.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    ASSERT_TRUE(validate.waitForFinished(30000));
    output = validate.readAll();
    EXPECT_EQ(validate.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("error")) << output.constData();
}

} // namespace

// Every case writes the same path with a new button, so a later case also shows that the earlier
// entry's actions are replaced.
TEST(TaskbarButtonTest, WritesItsTasksAsDesktopActions)
{
    const QString program = QCoreApplication::applicationFilePath();
    const struct
    {
        const char *name;
        QList<JumpListTask> tasks;
        QStringList ids;
    } cases[] = {
        {"the window's two tasks",
         {JumpListTask(QStringLiteral("Hide"), program, QStringLiteral("-hideother"), QString(), 0, QString()),
          JumpListTask(QStringLiteral("Exit"), program, QStringLiteral("-stop"), QString(), 0, QString())},
         {QStringLiteral("Hide"), QStringLiteral("Exit")}},
        {"no tasks", {}, {}},
        {"awkward paths and titles",
         {JumpListTask(QStringLiteral("Hide me"), QStringLiteral("/opt/My \"Apps\"/$HOME/back\\slash/100% vid"),
                       QStringLiteral("-hideother 'two words'"), QStringLiteral("/icons/hide.png"), 0, QString()),
          JumpListTask(QStringLiteral("Hide-me!"), QStringLiteral("/usr/bin/vidorra"), QString(), QString(), 0,
                       QString()),
          JumpListTask(QStringLiteral("???"), QStringLiteral("/usr/bin/vidorra"), QStringLiteral("-stop"), QString(),
                       0, QString())},
         {QStringLiteral("Hideme"), QStringLiteral("Hide-me"), QStringLiteral("Task")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaskbarButton button;
        ASSERT_TRUE(button.updateJumpList(c.tasks));
        const QString path = TaskbarButton::desktopEntryPath();
        EXPECT_EQ(path, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/vidorra.desktop"));
        expectValid(path);

        const auto entry = readEntry(path);
        const auto main = entry.value(QStringLiteral("Desktop Entry"));
        // The entry's own Exec starts the running program without arguments, whatever the tasks
        // are.
        EXPECT_EQ(execArguments(main.value(QStringLiteral("Exec"))), QStringList{program});
        // The list ends with a semicolon, which would otherwise yield an empty last id; with no
        // tasks the result is an empty list.
        const QStringList actions = main.value(QStringLiteral("Actions")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        EXPECT_EQ(actions, c.ids);
        // Bounded by both lists, since a mismatch above is reported without ending the test.
        for (qsizetype i = 0; i < c.tasks.size() && i < actions.size(); ++i) {
            const auto action = entry.value(QStringLiteral("Desktop Action ") + actions[i]);
            EXPECT_EQ(action.value(QStringLiteral("Name")), c.tasks[i].title());
            QStringList expected{c.tasks[i].path()};
            // splitCommand groups by double quotes only, so the single quotes are plain
            // characters: -hideother 'two words' gives three arguments, -hideother, 'two and
            // words'.
            expected << QProcess::splitCommand(c.tasks[i].arguments());
            EXPECT_EQ(execArguments(action.value(QStringLiteral("Exec"))), expected);
        }
    }
}

// Follows the file's existence through each step: setTasks stores, the creation message writes,
// and commit writes without any message.
TEST(TaskbarButtonTest, RewritesTheEntryWhenTheButtonIsMadeAgain)
{
    TaskbarButton button;
    button.setTasks({JumpListTask(QStringLiteral("Exit"), QStringLiteral("/usr/bin/vidorra"), QStringLiteral("-stop"),
                                  QString(), 0, QString())});
    const QString path = TaskbarButton::desktopEntryPath();
    EXPECT_FALSE(QFile::exists(path)) << "setting the tasks writes nothing yet";

    // An arbitrary value that would reveal a write to result.
    qintptr result = 42;
    EXPECT_FALSE(button.winEvent(WindowMessage{WindowMessage::Show, 0, 0}, &result));
    EXPECT_FALSE(QFile::exists(path)) << "other messages do nothing";
    // The second pass meets the file left by the first, so writing over an existing entry is
    // covered too.
    for (int time = 0; time < 2; ++time) {
        EXPECT_FALSE(button.winEvent(WindowMessage{WindowMessage::TaskbarButtonCreated, 0, 0}, &result));
        EXPECT_EQ(result, 42);
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(readEntry(path).value(QStringLiteral("Desktop Action Exit")).value(QStringLiteral("Exec")),
                  QStringLiteral("/usr/bin/vidorra -stop"));
    }
    // Removed so that the file seen next can have come from commit alone.
    QFile::remove(path);
    button.commit();
    EXPECT_TRUE(QFile::exists(path));
}

TEST(TaskbarButtonTest, ProgressReachesTheSessionBus)
{
    // Started before the first update, because the bus does not keep signals for listeners that
    // come later.
    LauncherEntryMonitor monitor;
    ASSERT_TRUE(monitor.start()) << monitor.output().constData();

    TaskbarButton button;
    button.setProgress(40);
    button.setProgress(150); // held at the end of the bar
    button.clearProgress();

    ASSERT_TRUE(monitor.waitForUpdates(3)) << monitor.output().constData();
    const QList<LauncherEntryMonitor::Update> updates = monitor.updates();
    // More than three would mean an extra signal; the assertion also guards the indexing below.
    ASSERT_EQ(updates.size(), 3);
    // 40 percent is sent as 0.4, and 150 is held to 100 and sent as 1.0. Clearing sends 0.0 and
    // hides the bar.
    const struct
    {
        double progress;
        bool visible;
    } expected[] = {{0.4, true}, {1.0, true}, {0.0, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(updates[i].uri, QStringLiteral("application://vidorra.desktop"));
        EXPECT_DOUBLE_EQ(updates[i].progress, expected[i].progress) << i;
        EXPECT_EQ(updates[i].visible, expected[i].visible) << i;
    }
}
