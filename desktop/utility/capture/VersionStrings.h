#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct ApplicationInfo;

// A program's description, product name and version, which on this platform
// no executable carries. They come, in this order, from:
//   1. a sidecar file beside the executable, named like it plus
//      ".versioninfo", with lines "FileDescription=...", "ProductName=..." and
//      "ProductVersion=...";
//   2. the desktop entry of the program, found by its window class
//      (StartupWMClass or the entry's file name) or its executable's name
//      (TryExec or the program of Exec): its Name, and its Icon when the
//      record has none;
//   3. the window class itself, as description and product name.
// The desktop entries are read once and kept. GUI thread.
class VersionStrings
{
public:
    static constexpr qint64 maxFileBytes = 256 * 1024;

    // The "applications" folders of the XDG data directories, own first.
    static QStringList defaultApplicationDirs();

    explicit VersionStrings(const QStringList &applicationDirs = defaultApplicationDirs());

    // Fills the record's description, productName and productVersion (and
    // icon) from the first source that knows the program; false when none.
    bool read(const QString &executablePath, const QString &windowClass, ApplicationInfo &info);

private:
    struct DesktopEntry
    {
        QString name;
        QString icon;
    };

    static bool readSidecar(const QString &executablePath, ApplicationInfo &info);
    void loadDesktopEntries();
    void addDesktopEntry(const QString &filePath);

    QStringList applicationDirs;
    bool loaded = false;
    QList<DesktopEntry> entries;
    // Lower-case window class or executable name -> index into entries;
    // the first folder that names a key wins.
    QHash<QString, qsizetype> byWindowClass;
    QHash<QString, qsizetype> byExecutable;
};
