#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QRegularExpression>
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Quiet: a reader's warnings about the bytes are expected here.
    qputenv("QT_LOGGING_RULES", "*=false");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

QString writeFile(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = QDir(privateFolder().path()).filePath(name);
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

bool settingsHoldOnlyAddressVariants(const QByteArray &bytes)
{
    // Where a value or an element of a list of values begins, after spaces,
    // line continuations and an opening quote: there Qt looks for an "@".
    const QString start = QStringLiteral(R"((?:[=,](?:[ \t]|\\\r?\n)*"?))");
    static const QRegularExpression escapedAt(start + QStringLiteral(R"(\\(?:[xX]0*40(?![0-9a-fA-F])|0*100(?![0-7])))"));
    static const QRegularExpression escapeInWord(start + QStringLiteral(R"(@[A-Za-z]*\\)"));
    static const QRegularExpression otherVariant(
        start + QStringLiteral(R"(@Variant\((?!\\0\\0\\0\\x11(?![0-9a-fA-F])))"));
    const QString text = QString::fromLatin1(bytes);
    return !escapedAt.match(text).hasMatch() && !escapeInWord.match(text).hasMatch()
        && !otherVariant.match(text).hasMatch();
}

} // namespace FuzzSupport
