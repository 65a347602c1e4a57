#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// One request of the local HTTP interface, as HttpRequestParser read it.
// Plain data: usable from any thread.
struct HttpRequest
{
    // The request line split at blanks, empty parts kept: method, target, version.
    QString requestLine;
    QString method;
    QString target;
    // Header names in lower case; a later header of the same name replaces
    // an earlier one.
    QMap<QString, QString> headers;
    QByteArray body;

    // The value of a header, by name in any case; empty when absent.
    QString header(const QString &name) const;
    bool hasHeader(const QString &name) const;
    // True when the request asked for "Connection: close".
    bool wantsClose() const;
};
