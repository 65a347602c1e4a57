/*
 * Builds edit-list spans and renders them as text; toString relies on kindName, whose table must
 * keep the order of the Kind values.
 */
#include "core/EditInterval.h"

#include <array>

EditInterval::EditInterval(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, Kind kind)
    : EditInterval(start, end, kind, QString())
{
}

EditInterval::EditInterval(const TimeUtils::TimeCode &start, const TimeUtils::TimeCode &end, Kind kind,
                           const QString &text)
    : kind(kind)
    , start(start)
    , end(end)
    , text(text)
{
}

const QString &EditInterval::kindName(Kind kind)
{
    static const std::array<QString, KindCount> names = {
        QStringLiteral("unknown"), QStringLiteral("snip"), QStringLiteral("pause"),
        QStringLiteral("take"),    QStringLiteral("silence"),
    };
    // A value of 5 or more, which the unsigned type can hold, gives "unknown" instead of reading
    // past the table.
    return names[kind < KindCount ? kind : Unknown];
}

QString EditInterval::toString() const
{
    return QStringLiteral("%1 %2 %3 %4").arg(kindName(kind), start.toString(), end.toString(), text);
}
