#include "core/TextHelpers.h"

#include <QStringList>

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
