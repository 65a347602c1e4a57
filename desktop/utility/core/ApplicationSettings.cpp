/*
 * Enters one settings group at construction and leaves it open.
 */
#include "core/ApplicationSettings.h"

ApplicationSettings::ApplicationSettings(QObject *parent) : QSettings(parent)
{
    beginGroup(QStringLiteral("1.0"));
}
