/*
 * Turns the bytes of one input into the form a reader takes: an array, a file, a folder with a
 * file, a settings file or a list of parts. The files lie under one temporary folder made on first
 * use, so writing a name again replaces the earlier file. The folder functions and
 * writeApplicationSettings share one subfolder, and each call empties it, so a path from an
 * earlier call does not outlast the next.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace FuzzSupport {

namespace {

QTemporaryDir &privateFolder()
{
    static QTemporaryDir folder;
    return folder;
}

} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    // Set before the application is constructed, because Qt picks its platform plugin during
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Quiet: a reader's warnings about the bytes are expected here.
    qputenv("QT_LOGGING_RULES", "*=false");
    // QApplication keeps referring to argc and argv for its whole life, so they are static, and
    // the name is a writable array.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString privatePath(const QString &name)
{
    return QDir(privateFolder().path()).filePath(name);
}

QString writeFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = privatePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

QString freshFolder()
{
    QDir folder(QDir(privateFolder().path()).filePath(QStringLiteral("folder")));
    folder.removeRecursively();
    QDir().mkpath(folder.path());
    return folder.path();
}

QString freshFolderWithFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString folder = freshFolder();
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return folder;
}

QString writeApplicationSettings(const QByteArray &bytes)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Vidorra"));
    // The counter keeps paths from repeating: the first call writes under folder/1, the second
    // under folder/2, after freshFolder() has deleted the first.
    static int calls = 0;
    const QString folder = freshFolder() + QStringLiteral("/%1").arg(++calls);
    QDir().mkpath(folder + QStringLiteral("/Quorvane"));
    // Applies to QSettings objects made from now on. They look for organisation/application.conf
    // below this folder, so the path built next has to match the two names set above.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    const QString path = folder + QStringLiteral("/Quorvane/Vidorra.conf");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QStringList recordingFiles()
{
    return {QStringLiteral("session/tessaline_capture.rle"), QStringLiteral("session/tessaline_capture.evt"),
            QStringLiteral("session/waypoints_capture.xml"), QStringLiteral("session/post-processed.webm"),
            QStringLiteral("processed/post-processed.webm"), QStringLiteral("processed/post-processed-audio.ogg"),
            QStringLiteral("processed/waypoints.xml"), QStringLiteral("processed/input.log"),
            QStringLiteral("processed/image-1.png"), QStringLiteral("uploading/package.zip")};
}

QByteArray withRecordings(const QByteArray &input)
{
    QDir folder(privatePath(QStringLiteral("recordings")));
    folder.removeRecursively();
    for (const QString &name : recordingFiles()) {
        QDir().mkpath(QFileInfo(folder.filePath(name)).path());
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8() + '\n');
    }
    // replace() works in place, hence the copy. Each marker is replaced, so
    // "/fuzz-recordings/session" becomes the real folder followed by "/session".
    return QByteArray(input).replace(recordingsMarker, QFile::encodeName(folder.path()));
}

QList<QByteArray> parts(const QByteArray &bytes)
{
    QList<QByteArray> found;
    qsizetype from = 0;
    // sizeof counts the closing NUL, hence the minus one: the separator is 8 bytes long. In
    // "a\n--8<--\nb" it is found at 1, so the part is "a" and the search goes on from 9.
    for (qsizetype at; (at = bytes.indexOf(PartSeparator, from)) >= 0; from = at + qsizetype(sizeof PartSeparator) - 1)
        found.append(bytes.mid(from, at - from));
    // The rest is appended even when empty, so the list has at least one part, and input ending in
    // a separator gets an empty last one.
    found.append(bytes.mid(from));
    return found;
}

QByteArray joinParts(const QList<QByteArray> &parts)
{
    QByteArray joined;
    for (qsizetype i = 0; i < parts.size(); ++i)
        joined += (i ? QByteArray(PartSeparator) : QByteArray()) + parts[i];
    return joined;
}

} // namespace FuzzSupport
