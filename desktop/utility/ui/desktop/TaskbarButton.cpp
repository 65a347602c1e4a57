/*
 * Publishes the task list as actions of a desktop entry in the user's data folder, and progress as
 * a D-Bus signal. setTasks only stores the list; commit writes it, and a TaskbarButtonCreated
 * message writes it again. updateJumpList installs the icon, builds the whole entry as text and
 * replaces the file. The progress signal names the same entry through applicationUri, which is how
 * a launcher ties the two together.
 */
#include "ui/desktop/TaskbarButton.h"

#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QVariantMap>

namespace {

// Shared by desktopEntryPath and applicationUri; the file name and the URI must agree, or progress
// would refer to an entry that does not exist.
const QString entryName = QStringLiteral("vidorra.desktop");
const QString iconName = QStringLiteral("vidorra");
const QString launcherPath = QStringLiteral("/com/quorvane/vidorra/launcherentry");
const QString launcherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

QString dataHome()
{
    // XDG_DATA_HOME, or ~/.local/share without it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A string value of a desktop entry: the escapes every key shares.
QString escapeValue(const QString &text)
{
    // Each character is looked at once, so a backslash added by one escape is never escaped again.
    QString escaped;
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += character;
        }
    }
    return escaped;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with the characters the quoting reserves escaped; "%" is doubled so that
// nothing reads as a field code.
QString quoteArgument(QString argument)
{
    // Doubling comes before the test for reserved characters, which do not include "%": 50%
    // becomes 50%% and stays unquoted.
    argument.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QRegularExpression reserved(QStringLiteral("[\\s\"'\\\\><~|&;$*?#()`]"));
    // An empty argument falls through and becomes a pair of quotes; left bare, it would vanish
    // from the command line.
    if (!argument.isEmpty() && !argument.contains(reserved))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar character : argument) {
        if (character == u'"' || character == u'`' || character == u'$' || character == u'\\')
            quoted += QLatin1Char('\\');
        quoted += character;
    }
    return quoted + QLatin1Char('"');
}

QString execLine(const QString &program, const QString &arguments)
{
    // The program is quoted as one piece, so a path with spaces stays whole, while the arguments
    // are split first and quoted one by one. An argument $5 becomes "\$5" by quoting, and the
    // general escapes then turn it into "\\$5".
    QStringList parts{quoteArgument(program)};
    for (const QString &argument : QProcess::splitCommand(arguments))
        parts << quoteArgument(argument);
    // The general escapes apply on top of the quoting.
    return escapeValue(parts.join(QLatin1Char(' ')));
}

// Action identifiers may hold only letters, digits and "-"; the title gives
// one, made unique.
QString actionId(const QString &title, QSet<QString> &used)
{
    QString id;
    // The ranges are spelled out because QChar's own letter test would also accept letters outside
    // ASCII.
    for (const QChar character : title) {
        if ((character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z')
            || (character >= u'0' && character <= u'9') || character == u'-')
            id += character;
    }
    // A title without a single permitted character, such as one in a non-Latin script, still needs
    // an identifier.
    if (id.isEmpty())
        id = QStringLiteral("Task");
    QString unique = id;
    // Three tasks titled "New" get New, New2 and New3. The caller keeps the set for one whole
    // entry, so identifiers are unique within it.
    for (int number = 2; used.contains(unique); ++number)
        unique = id + QString::number(number);
    used.insert(unique);
    return unique;
}

// The application icon beside the entry, so that launchers can show it.
bool installIcon()
{
    const QString source = QStringLiteral(":/Tessaline/icons/Tessaline128x128.png");
    const QString folder = dataHome() + QStringLiteral("/icons/hicolor/128x128/apps");
    const QString target = folder + QLatin1Char('/') + iconName + QStringLiteral(".png");
    QFile image(source);
    if (!image.open(QIODevice::ReadOnly) || !QDir().mkpath(folder))
        return false;
    const QByteArray bytes = image.readAll();
    QFile existing(target);
    // An identical icon already in place is left untouched, which spares a write each time the
    // entry is updated.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    QSaveFile file(target);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

TaskbarButton::TaskbarButton(QObject *parent) : QObject(parent)
{
}

void TaskbarButton::setTasks(const QList<JumpListTask> &tasks)
{
    taskList = tasks;
}

void TaskbarButton::commit()
{
    updateJumpList(taskList);
}

bool TaskbarButton::winEvent(const WindowMessage &message, qintptr *)
{
    // Uses the list from the last setTasks call, whether or not commit has run since.
    if (message.message == WindowMessage::TaskbarButtonCreated)
        updateJumpList(taskList);
    return false;
}

QString TaskbarButton::desktopEntryPath()
{
    return dataHome() + QStringLiteral("/applications/") + entryName;
}

QString TaskbarButton::applicationUri()
{
    return QStringLiteral("application://") + entryName;
}

bool TaskbarButton::updateJumpList(const QList<JumpListTask> &tasks)
{
    const QString path = desktopEntryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // A failed icon install does not stop the entry; it only goes without its Icon key.
    const bool hasIcon = installIcon();

    QSet<QString> used;
    QStringList ids;
    QString actions;
    for (const JumpListTask &task : tasks) {
        // The same identifier must appear in the group header here and in the Actions key below,
        // so it is made once and kept in ids.
        const QString id = actionId(task.title(), used);
        ids << id;
        actions += QStringLiteral("\n[Desktop Action %1]\n").arg(id);
        actions += QStringLiteral("Name=%1\n").arg(escapeValue(task.title()));
        if (!task.iconPath().isEmpty())
            actions += QStringLiteral("Icon=%1\n").arg(escapeValue(task.iconPath()));
        actions += QStringLiteral("Exec=%1\n").arg(execLine(task.path(), task.arguments()));
    }

    // The entry starts the program that writes it.
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Version=1.4\n"
                                   "Name=Vidorra\n"
                                   "Comment=%1\n"
                                   "Exec=%2\n"
                                   "Terminal=false\n"
                                   "Categories=AudioVideo;Recorder;\n"
                                   "StartupWMClass=Vidorra\n")
                        .arg(escapeValue(tr("Record your work as a narrated video")),
                             execLine(QCoreApplication::applicationFilePath(), QString()));
    // Icon and Actions must precede the action groups: a key belongs to the group header above it,
    // so after them it would count as part of the last action.
    if (hasIcon)
        entry += QStringLiteral("Icon=%1\n").arg(iconName);
    if (!ids.isEmpty())
        entry += QStringLiteral("Actions=%1;\n").arg(ids.join(QLatin1Char(';')));
    entry += actions;

    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed or
    // short write leaves the previous entry intact.
    QSaveFile file(path);
    const QByteArray bytes = entry.toUtf8();
    return file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size() && file.commit();
}

void TaskbarButton::setProgress(int percent)
{
    // Out-of-range values are clamped first: 150 is sent as 1.0 and -5 as 0.0, while 37 becomes
    // 0.37. The divisor is a double because integer division would give 0 for everything below
    // 100.
    sendLauncherUpdate(qBound(0, percent, 100) / 100.0, true);
}

void TaskbarButton::clearProgress()
{
    sendLauncherUpdate(0.0, false);
}

void TaskbarButton::sendLauncherUpdate(double progress, bool visible)
{
    // Without a session bus there is nobody to show it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A signal is a broadcast without a reply, so nothing here shows whether a launcher picked it
    // up.
    QDBusMessage signal = QDBusMessage::createSignal(launcherPath, launcherInterface, QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << applicationUri() << properties;
    bus.send(signal);
}
