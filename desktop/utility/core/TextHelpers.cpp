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
