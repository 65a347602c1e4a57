/*
 * Answers questions about a parsed request's headers; the asked name is lowered because the parser
 * stores names in lower case.
 */
#include "waypoints/HttpRequest.h"

#include <QStringList>

QString HttpRequest::header(const QString &name) const
{
    return headers.value(name.toLower());
}

bool HttpRequest::hasHeader(const QString &name) const
{
    return headers.contains(name.toLower());
}

bool HttpRequest::wantsClose() const
{
    // "Connection" is a list of tokens, compared without regard to case.
    const QStringList tokens = header(QStringLiteral("Connection")).split(QLatin1Char(','));
    // "keep-alive, Close" counts as close; an absent header gives one empty token and so false.
    for (const QString &token : tokens) {
        if (token.trimmed().compare(QLatin1String("close"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
