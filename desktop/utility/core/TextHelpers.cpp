#include "core/TextHelpers.h"

#include <QStringList>

void parseSize(const QString &text, QSize &size)
{
    const QStringList parts = text.split(QLatin1Char('x'), Qt::SkipEmptyParts);
    if (parts.size() != 2) {
        size = QSize(-1, -1);
        return;
    }
    size = QSize(parts[0].toInt(nullptr, 10), parts[1].toInt(nullptr, 10));
}

QString withoutControlCharacters(const QString &text, const QString &kept)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        const bool control = unit < 0x20 || (unit >= 0x7f && unit <= 0x9f) || unit == 0x2028 || unit == 0x2029;
        if (!control || kept.contains(character))
            clean += character;
    }
    return clean;
}
