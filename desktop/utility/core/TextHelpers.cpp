#include "core/TextHelpers.h"

#include <QFile>
#include <QStringList>

#include <climits>

#include <algorithm>

void parseSize(const QString &text, QSize &size)
{
    const QStringList parts = text.split(QLatin1Char('x'), Qt::SkipEmptyParts);
    if (parts.size() != 2) {
        size = QSize(-1, -1);
        return;
    }
    size = QSize(parts[0].toInt(nullptr, 10), parts[1].toInt(nullptr, 10));
}

bool isControlCharacter(QChar character)
{
    const char16_t unit = character.unicode();
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == 0x2028 || unit == 0x2029;
}

bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isControlCharacter);
}

QString withoutControlCharacters(const QString &text, const QString &kept)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar character : text) {
        if (!isControlCharacter(character) || kept.contains(character))
            clean += character;
    }
    return clean;
}

QString boundedText(const QString &text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    const qsizetype kept = std::max<qsizetype>(maxCharacters, 2);
    const qsizetype head = kept / 2;
    // A pair of surrogates stays whole on either side of the cut.
    qsizetype start = head;
    if (text.at(start - 1).isHighSurrogate())
        --start;
    qsizetype end = text.size() - (kept - head);
    if (text.at(end).isLowSurrogate())
        ++end;
    // Joined, not filled in: the text may hold "%1" itself.
    return text.left(start) + QStringLiteral("…") + text.mid(end)
        + QStringLiteral(" (%1 characters)").arg(text.size());
}

bool isPathTooLong(const QString &path)
{
    // Each character takes at least one byte: most paths are told apart
    // without encoding them.
    if (path.size() < PATH_MAX / 3)
        return false;
    return path.size() >= PATH_MAX || QFile::encodeName(path).size() >= PATH_MAX;
}
