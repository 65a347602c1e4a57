#pragma once

#include <QList>
#include <QMap>
#include <QString>

// Checks a package file with tools that know nothing of the recorder:
// unzip tests and extracts it, xmllint reads the manifest, md5sum digests
// every file, ffprobe decodes the video and ogginfo reads the audio.
namespace PackageArchiveCheck {

struct ManifestFile
{
    QString md5sum; // empty when the attribute is absent
    bool hasMd5sum = false;
    QString path;
    QString role;
    QString type;
};

struct Result
{
    // Empty when every check passed; otherwise what failed.
    QString failure;
    // The manifest's text elements by name ("title", "duration", "build"...)
    // and the attributes of its empty elements as "element/attribute".
    QMap<QString, QString> values;
    QList<ManifestFile> files;
    // The archive's entry names, in order.
    QStringList entries;
    int videoFrames = -1;
};

// Extracts into workFolder (created when missing).
Result check(const QString &zipPath, const QString &workFolder);

} // namespace PackageArchiveCheck
