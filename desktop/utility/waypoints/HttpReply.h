#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// One reply of the local HTTP interface. Every reply carries Content-Length
// (also an empty one, so that a keep-alive client knows where it ends) and
// "X-Content-Type-Options: nosniff", so that a browser never reads a JSON
// reply as script or markup. Plain data: usable from any thread.
struct HttpReply
{
    int status = 400;
    // Further header lines, in the order written, before the fixed ones.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray content;
    // Adds "Connection: close"; the connection ends after this reply.
    bool close = false;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append({name, value}); }
    // The status line, the header block and the content.
    QByteArray toBytes() const;
    static QByteArray reasonPhrase(int status);
};
