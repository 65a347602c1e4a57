/*
 * Builds a session folder on disk and points an UploadPackage at its files. The constructor
 * creates the files, fill() hands their paths to a package, and writePackageFile() then gives that
 * package an archive of a chosen size. All paths go through file(), so everything lives below the
 * temporary root and disappears with the object.
 */
#include "SessionFolder.h"

#include "testsupport/TestSupport.h"
#include "upload/UploadPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSize>

SessionFolder::SessionFolder()
{
    // The folder has to exist before the writes below, which place their files in it.
    QDir(m_root.path()).mkdir(QStringLiteral("session"));
    // Each file contains its own name, so no two have the same content and a mix-up shows in the
    // bytes.
    for (const QString &name : fileNames())
        write(name, name.toUtf8());
}

QString SessionFolder::path() const
{
    return QDir(m_root.path()).filePath(QStringLiteral("session"));
}

QString SessionFolder::file(const QString &name) const
{
    return QDir(path()).filePath(name);
}

// fill() spells out the same names, so a name changed here must be changed there too, or the
// package will point at a file that was not created.
QStringList SessionFolder::fileNames()
{
    return {QStringLiteral("tessaline_capture.rle"),  QStringLiteral("tessaline_capture_audio.wav"),
            QStringLiteral("input-events.evt"),       QStringLiteral("raw_video_edits.txt"),
            QStringLiteral("waypoints_capture.xml"),  QStringLiteral("waypoints_capture_extra.xml"),
            QStringLiteral("00000001.png"),           QStringLiteral("post-processed.webm"),
            QStringLiteral("post-processed-audio.ogg"), QStringLiteral("waypoints.xml"),
            QStringLiteral("edits.txt"),              QStringLiteral("keyboard_events.json"),
            QStringLiteral("package.zip")};
}

// The single image serves as both the raw and the processed one. The files hold plain text, so the
// 1280 by 800 size is simply declared and not read from the video.
void SessionFolder::fill(UploadPackage &package) const
{
    package.setDirectoryPath(path());
    package.setRawVideoPath(file(QStringLiteral("tessaline_capture.rle")));
    package.setRawAudioPath(file(QStringLiteral("tessaline_capture_audio.wav")));
    package.setRawEventLogPath(file(QStringLiteral("input-events.evt")));
    package.setRawVideoEditsPath(file(QStringLiteral("raw_video_edits.txt")));
    package.setRawWaypointsPath(file(QStringLiteral("waypoints_capture.xml")));
    package.setRawExtraWaypointsPath(file(QStringLiteral("waypoints_capture_extra.xml")));
    package.setRawImageFilePaths({file(QStringLiteral("00000001.png"))});
    package.setImageFilePaths({file(QStringLiteral("00000001.png"))});
    package.setVideoPath(file(QStringLiteral("post-processed.webm")), QSize(1280, 800));
    package.setAudioPath(file(QStringLiteral("post-processed-audio.ogg")));
    package.setWaypointsPath(file(QStringLiteral("waypoints.xml")));
    package.setEditLogPath(file(QStringLiteral("edits.txt")));
    package.setProcessedInputLogPath(file(QStringLiteral("keyboard_events.json")));
    package.setPackagePath(file(QStringLiteral("package.zip")));
}

// Needs a package whose path is already set, as fill() does. The same seed and length give the
// same bytes again. A failed write returns an empty array and leaves the package's size as it was.
QByteArray SessionFolder::writePackageFile(UploadPackage &package, qsizetype bytes, quint32 seed)
{
    QByteArray content(bytes, '\0');
    // bounded(256) yields 0 to 255, so every byte value can occur, zero included.
    QRandomGenerator generator(seed);
    for (char &byte : content)
        byte = char(generator.bounded(256));
    if (!TestSupport::writeFile(package.packagePath(), content))
        return QByteArray();
    package.setPackageSize(content.size());
    return content;
}

bool SessionFolder::remove(const QString &name) const
{
    // Returns false as well when the file was not there.
    return QFile::remove(file(name));
}

bool SessionFolder::write(const QString &name, const QByteArray &bytes) const
{
    return TestSupport::writeFile(file(name), bytes);
}

bool SessionFolder::exists(const QString &name) const
{
    return QFileInfo::exists(file(name));
}
