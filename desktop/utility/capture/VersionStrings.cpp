/*
 * Finds a description, product name, version and icon for a program from text files. read tries a
 * sidecar file next to the executable, then the desktop entries, and finally falls back to the
 * window class itself. The desktop entries are loaded on the first lookup that needs them and kept
 * in one list, with two lower-case maps from window class and program name to list positions.
 */
#include "capture/VersionStrings.h"

#include "capture/ApplicationInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QStandardPaths>

namespace {

// The bytes of a small regular file; empty for anything else.
QByteArray readSmallFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > VersionStrings::maxFileBytes)
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The read is limited as well, in case the file has grown since its size was checked.
    return file.read(VersionStrings::maxFileBytes);
}

// "key=value" lines of one group ("" for a file without groups).
QHash<QString, QString> readKeys(const QByteArray &text, const QString &group)
{
    QHash<QString, QString> keys;
    QString current;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A group header such as [Desktop Entry] loses its brackets here. Lines before the
            // first header belong to the empty group, which is the one the sidecar reader asks
            // for.
            current = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first equals sign separates, so Exec=tool --mode=fast keeps --mode=fast in its
        // value. Lines with no sign or an empty key are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (current != group || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins. A translated Name[de] is a key of its own and does
        // not replace Name.
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The program of an Exec line: its first word, unquoted, without folder.
QString programName(const QString &exec)
{
    // An Exec value of /usr/bin/editor %F yields editor.
    QString word = exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"')))
        word = word.mid(1, word.size() - 2);
    return QFileInfo(word).fileName();
}

} // namespace

QStringList VersionStrings::defaultApplicationDirs()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

VersionStrings::VersionStrings(const QStringList &applicationDirs)
    : applicationDirs(applicationDirs)
{
}

bool VersionStrings::readSidecar(const QString &executablePath, ApplicationInfo &info)
{
    if (executablePath.isEmpty())
        return false;
    const QByteArray text = readSmallFile(executablePath + QStringLiteral(".versioninfo"));
    // A missing, oversized or empty file lets the search go on. With any other content the sidecar
    // decides, and keys it lacks leave their fields empty.
    if (text.isEmpty())
        return false;
    const QHash<QString, QString> keys = readKeys(text, QString());
    info.description = keys.value(QStringLiteral("FileDescription"));
    info.productName = keys.value(QStringLiteral("ProductName"));
    info.productVersion = keys.value(QStringLiteral("ProductVersion"));
    return true;
}

void VersionStrings::addDesktopEntry(const QString &filePath)
{
    const QHash<QString, QString> keys = readKeys(readSmallFile(filePath), QStringLiteral("Desktop Entry"));
    const QString name = keys.value(QStringLiteral("Name"));
    // An unreadable file has no keys and is dropped here for want of a name. A missing Type counts
    // as Application.
    if (name.isEmpty() || keys.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application"))
        return;
    // The maps hold positions, which stay valid while the list grows. Entries must therefore not
    // be removed or reordered.
    const qsizetype index = entries.size();
    entries.append({name, keys.value(QStringLiteral("Icon"))});
    // Names already taken are not overwritten, so files loaded earlier win. Within one file the
    // class it declares comes before its base name; org.example.Editor.desktop also answers to
    // org.example.editor.
    for (const QString &windowClass : {keys.value(QStringLiteral("StartupWMClass")), QFileInfo(filePath).completeBaseName()})
        if (!windowClass.isEmpty() && !byWindowClass.contains(windowClass.toLower()))
            byWindowClass.insert(windowClass.toLower(), index);
    for (const QString &program : {QFileInfo(keys.value(QStringLiteral("TryExec"))).fileName(),
                                   programName(keys.value(QStringLiteral("Exec")))})
        if (!program.isEmpty() && !byExecutable.contains(program.toLower()))
            byExecutable.insert(program.toLower(), index);
}

void VersionStrings::loadDesktopEntries()
{
    if (loaded)
        return;
    // Set before loading and never reset here, so this object does not look at the folders a
    // second time.
    loaded = true;
    // The order of the folders is their priority, and sorting by name settles ties within one
    // folder.
    for (const QString &dir : applicationDirs) {
        const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QFileInfo &file : files)
            addDesktopEntry(file.filePath());
    }
}

bool VersionStrings::read(const QString &executablePath, const QString &windowClass, ApplicationInfo &info)
{
    if (readSidecar(executablePath, info))
        return true;

    loadDesktopEntries();
    // The window class is tried first and the executable's file name only if that finds nothing;
    // -1 means no match.
    qsizetype index = windowClass.isEmpty() ? -1 : byWindowClass.value(windowClass.toLower(), -1);
    const QString executable = QFileInfo(executablePath).fileName();
    if (index < 0 && !executable.isEmpty())
        index = byExecutable.value(executable.toLower(), -1);
    if (index >= 0) {
        const DesktopEntry &entry = entries[index];
        info.description = entry.name;
        info.productName = entry.name;
        // A desktop entry supplies no version here, so a value left from earlier use must not
        // remain.
        info.productVersion.clear();
        // An icon the caller has already set is kept. An absolute path is loaded under the same
        // size limit as the text files; any other name is looked up in the icon theme.
        if (info.icon.isNull() && !entry.icon.isEmpty()) {
            if (QFileInfo(entry.icon).isAbsolute()) {
                const QByteArray bytes = readSmallFile(entry.icon);
                QPixmap pixmap;
                if (!bytes.isEmpty() && pixmap.loadFromData(bytes))
                    info.icon.addPixmap(pixmap);
            } else {
                info.icon = QIcon::fromTheme(entry.icon);
            }
        }
        return true;
    }

    // Without a window class there is nothing left to report, and info is returned unchanged.
    if (windowClass.isEmpty())
        return false;
    info.description = windowClass;
    info.productName = windowClass;
    info.productVersion.clear();
    return true;
}
