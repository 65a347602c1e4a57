#include "capture/KeyboardModifierName.h"

QString keyboardModifierName(Qt::KeyboardModifiers modifier)
{
    if (modifier == Qt::ShiftModifier)
        return QStringLiteral("SHIFT");
    if (modifier == Qt::ControlModifier)
        return QStringLiteral("CTRL");
    if (modifier == Qt::AltModifier)
        return QStringLiteral("ALT");
    return QString();
}
