/*
 * Unpacks a package with external programs and turns what they report into one Result. The checks
 * run in a fixed order, because each relies on the one before: the archive is tested, listed and
 * extracted, then its manifest is validated and parsed, then each file the manifest lists is
 * digested and, by its role, decoded. The first failure sets the failure text and returns, so the
 * other fields then hold just what was gathered up to that point.
 */
#include "PackageArchiveCheck.h"

#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

using PackageArchiveCheck::ManifestFile;
using PackageArchiveCheck::Result;

// Flattens the manifest into result. Nesting is not recorded, and since QMap::insert replaces, the
// later of two elements with the same name wins.
void readManifest(const QByteArray &xml, Result &result)
{
    QXmlStreamReader reader(xml);
    // Holds the name of the element started last, because the character token that follows carries
    // no name: for <title>Demo</title> the text "Demo" is stored under "title".
    QString element;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            element = reader.name().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (element == QLatin1String("file")) {
                ManifestFile file;
                // Kept apart from the value, since value() gives an empty string both for a
                // missing attribute and for an empty one.
                file.hasMd5sum = attributes.hasAttribute(QStringLiteral("md5sum"));
                file.md5sum = attributes.value(QStringLiteral("md5sum")).toString();
                file.path = attributes.value(QStringLiteral("path")).toString();
                file.role = attributes.value(QStringLiteral("role")).toString();
                file.type = attributes.value(QStringLiteral("type")).toString();
                result.files.append(file);
            } else {
                // An element such as <a b="c"/> becomes the entry "a/b" with the value "c".
                for (const QXmlStreamAttribute &attribute : attributes)
                    result.values.insert(element + QLatin1Char('/') + attribute.name().toString(),
                                         attribute.value().toString());
            }
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            result.values.insert(element, reader.text().toString());
        }
    }
    // atEnd() is also true after a parse error, so the loop ends on malformed XML and the error
    // has to be asked for here.
    if (reader.hasError())
        result.failure = QStringLiteral("manifest: ") + reader.errorString();
}

} // namespace

namespace PackageArchiveCheck {

Result check(const QString &zipPath, const QString &workFolder)
{
    Result result;
    QDir().mkpath(workFolder);
    // -t reads every entry and compares its checksum without writing anything.
    if (TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipPath}) != 0) {
        result.failure = QStringLiteral("unzip -t refuses ") + zipPath;
        return result;
    }
    QByteArray listing;
    // -Z1 prints bare entry names, one to a line, which is why splitting at newlines is enough.
    TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zipPath}, &listing);
    result.entries = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // -o overwrites without asking; a prompt would leave the child waiting for an answer when
    // workFolder already holds files.
    if (TestSupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-qo"), zipPath, QStringLiteral("-d"), workFolder})
        != 0) {
        result.failure = QStringLiteral("unzip cannot extract ") + zipPath;
        return result;
    }
    const QString manifest = QDir(workFolder).filePath(QStringLiteral("manifest.xml"));
    if (TestSupport::runProgram(QStringLiteral("xmllint"), {QStringLiteral("--noout"), manifest}) != 0) {
        result.failure = QStringLiteral("xmllint refuses the manifest");
        return result;
    }
    readManifest(TestSupport::readFile(manifest), result);
    // readManifest has no return value and reports a parse error through result.failure alone.
    if (!result.failure.isEmpty())
        return result;
    for (const ManifestFile &file : result.files) {
        const QString path = QDir(workFolder).filePath(file.path);
        QByteArray digest;
        if (TestSupport::runProgram(QStringLiteral("md5sum"), {path}, &digest) != 0) {
            result.failure = QStringLiteral("not in the archive: ") + file.path;
            return result;
        }
        // md5sum prints 32 lowercase hex digits before the file name. The comparison is exact, so
        // an uppercase digest or a missing md5sum attribute fails too.
        if (digest.left(32) != file.md5sum.toLatin1()) {
            result.failure = QStringLiteral("MD5 of %1 is %2, the manifest says %3")
                                 .arg(file.path, QString::fromLatin1(digest.left(32)), file.md5sum);
            return result;
        }
        if (file.role == QLatin1String("video")) {
            QByteArray frames;
            // -count_frames makes ffprobe decode the first video stream, and csv=p=0 prints the
            // bare count, so "48" and a newline become 48. The exit code is not looked at; the
            // parsed number decides.
            TestSupport::runProgram(QStringLiteral("ffprobe"),
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                     QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                                     QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                                    &frames);
            bool isNumber = false;
            result.videoFrames = frames.trimmed().toInt(&isNumber);
            // Empty or non-numeric output leaves isNumber false, which tells it from a count of
            // zero; both fail.
            if (!isNumber || result.videoFrames < 1) {
                result.failure = QStringLiteral("ffprobe decodes no frame of ") + file.path;
                return result;
            }
        }
        // The role is tested first, so ogginfo runs for audio files alone.
        if (file.role == QLatin1String("audio")
            && TestSupport::runProgram(QStringLiteral("ogginfo"), {path}) != 0) {
            result.failure = QStringLiteral("ogginfo refuses ") + file.path;
            return result;
        }
    }
    // failure is empty here; videoFrames is still -1 if no file had the video role.
    return result;
}

} // namespace PackageArchiveCheck
