#include "core/ProductInfoReader.h"

#include "ipc/NivoSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <string>

namespace {

using GetNivoValueFunction = const char16_t *(*)(const char16_t *);
using GetNivoPackageFunction = const char16_t *(*)();

std::optional<std::string> nivoValue(const QString &name)
{
    NivoSettings settings;
    if (!settings.open())
        return std::nullopt;
    return settings.findText(name.toStdString());
}

} // namespace

ProductInfoReader::ProductInfoReader(const QString &path, int helperTimeoutMs)
    : path(path)
    , helperProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/GetNivo64"))
    , helperTimeoutMs(helperTimeoutMs)
{
}

ProductInfoReader::~ProductInfoReader() = default;

void ProductInfoReader::clearValues()
{
    productLineValue.clear();
    releaseValue.clear();
    masterValue.clear();
    buildValue.clear();
}

void ProductInfoReader::setPath(const QString &newPath)
{
    loaded = false;
    reader.clear();
    clearValues();
    path = newPath;
}

void ProductInfoReader::clear()
{
    setPath(QString());
}

QString ProductInfoReader::decodeXml(const QByteArray &xml)
{
    // The bytes themselves first: a byte-order mark, or the zero bytes that
    // the leading "<" has in UTF-16 or UTF-32.
    const auto encoding = QStringConverter::encodingForData(xml, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(xml);
    }
    // 8-bit text whose declaration names an encoding 8-bit text cannot be in
    // (a program that converted a UTF-16 document and kept its declaration):
    // read as UTF-8 when it is, as Latin-1 otherwise. Any other declaration
    // is the XML reader's to apply.
    static const QRegularExpression wideDeclaration(
        QStringLiteral(R"(^\s*<\?xml\s[^>]*?\bencoding\s*=\s*["'](UTF-?16|UTF-?32|UCS-?[24]|ISO-10646-UCS|UNICODE))"),
        QRegularExpression::CaseInsensitiveOption);
    QByteArray head = xml.left(256);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    if (!wideDeclaration.match(QString::fromLatin1(head)).hasMatch())
        return QString();
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(xml);
    return utf8.hasError() ? QString::fromLatin1(xml) : text;
}

void ProductInfoReader::attach(const QByteArray &xml)
{
    const QString text = decodeXml(xml);
    if (text.isNull())
        reader.addData(xml);
    else
        reader.addData(text);
    loaded = true;
}

void ProductInfoReader::attach(const QString &xml)
{
    // Characters already: any encoding the text declares is not applied again.
    reader.addData(xml);
    loaded = true;
}

bool ProductInfoReader::load()
{
    setPath(path);
    return loadFromHelperProgram() || loadFromLibrary() || loadFromFile();
}

bool ProductInfoReader::loadFromHelperProgram()
{
    // The helper is started only for a path that the settings know, with the
    // path as its one argument (no shell in between).
    if (!QFileInfo(helperProgram).isExecutable() || !nivoValue(path))
        return loaded;

    QProcess helper;
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.start(helperProgram, {path}, QIODevice::ReadOnly);
    const QDeadlineTimer deadline(helperTimeoutMs);
    QByteArray output;
    bool finished = false;
    if (helper.waitForStarted(int(deadline.remainingTime()))) {
        for (;;) {
            if (helper.waitForReadyRead(int(deadline.remainingTime()))) {
                output += helper.readAllStandardOutput();
                if (output.size() > maxHelperOutputBytes)
                    break;
            } else if (helper.state() == QProcess::NotRunning) {
                output += helper.readAllStandardOutput();
                finished = output.size() <= maxHelperOutputBytes;
                break;
            } else if (deadline.hasExpired()) {
                break;
            }
        }
    }
    if (helper.state() != QProcess::NotRunning) {
        helper.kill();
        helper.waitForFinished();
    }
    if (finished && !output.isEmpty())
        attach(output);
    return loaded;
}

bool ProductInfoReader::loadFromLibrary()
{
    // The library is taken by its full path from the settings, never by a
    // bare name that the search path or the working folder could resolve.
    const auto libraryPath = nivoValue(QString::fromUtf8(NivoSettings::libraryValueName.data(),
                                                         qsizetype(NivoSettings::libraryValueName.size())));
    if (!libraryPath || !QFileInfo(QString::fromStdString(*libraryPath)).isAbsolute())
        return loaded;
    QLibrary library(QString::fromStdString(*libraryPath));
    if (!library.load())
        return loaded;

    const char16_t *answer = nullptr;
    if (!path.isEmpty()) {
        if (const auto getNivoValue = reinterpret_cast<GetNivoValueFunction>(library.resolve("getNivoValue"))) {
            const std::u16string name = path.toStdU16String();
            answer = getNivoValue(name.c_str());
        }
    } else if (const auto getNivoPackage = reinterpret_cast<GetNivoPackageFunction>(library.resolve("getNivoPackage"))) {
        answer = getNivoPackage();
    }
    // The answer belongs to the library: copy it before the library goes.
    const QString text = answer ? QString::fromUtf16(answer) : QString();
    library.unload();
    if (!text.isEmpty())
        attach(text);
    return loaded;
}

bool ProductInfoReader::loadFromFile()
{
    // A path named by a client: only a regular file of bounded size is read.
    if (path.isEmpty())
        return loaded;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxConfigurationBytes)
        return loaded;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.isSequential())
        return loaded;
    const QByteArray bytes = file.read(maxConfigurationBytes + 1);
    if (bytes.size() > maxConfigurationBytes)
        return loaded;
    attach(bytes);
    return loaded;
}

bool ProductInfoReader::readProduct()
{
    if (!loaded && !load())
        return false;

    bool inRecord = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::Invalid:
            return false;
        case QXmlStreamReader::StartElement: {
            const QStringView name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if ((name == u"nivovalue" && attributes.value(QLatin1String("type")) == u"product") || name == u"NIVO") {
                inRecord = true;
                clearValues();
            } else if (name == u"level") {
                if (!inRecord)
                    break;
                const QStringView level = attributes.value(QLatin1String("name"));
                const QString id = attributes.value(QLatin1String("id")).toString();
                if (level == u"productline")
                    productLineValue = id;
                else if (level == u"release")
                    releaseValue = id;
                else if (level == u"master")
                    masterValue = id;
                else if (level == u"build")
                    buildValue = id;
            } else if (name == u"ProductLine") {
                productLineValue = attributes.value(QLatin1String("value")).toString();
            } else if (name == u"Release") {
                releaseValue = attributes.value(QLatin1String("value")).toString();
            } else if (name == u"Master") {
                masterValue = attributes.value(QLatin1String("value")).toString();
            } else if (name == u"Build") {
                buildValue = attributes.value(QLatin1String("value")).toString();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (inRecord && (reader.name() == u"nivovalue" || reader.name() == u"NIVO"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}
